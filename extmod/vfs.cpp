// The mount table, path lookup, method forwarding to mounted filesystems, open() and the
// importer's stat.

#include "extmod/vfs.h"

#include <cstring>

#include "py/runtime.h"
#include "py/zystate.h"
#include "supervisor/shared/translate/translate.h"

// ---- path lookup ----

zy_vfs_mount_t *zy_vfs_lookup_path(const char *path, const char **path_out) {
    // The table walk compares names without the leading slash, so p steps past it while path keeps
    // the original text for the results that hand it on unchanged.
    const char *p = path;
    if (*p == '/') {
        p++;
    } else if (ZY_STATE_VM(vfs_cur) != nullptr) {
        // The current mount resolves relative paths against its own current directory.
        *path_out = path;
        return ZY_STATE_VM(vfs_cur);
    }
    // Reached by "/" and also by an empty path when there is no current mount. *path_out is left
    // unset here and for ZY_VFS_NONE, so callers must test the result before reading it.
    if (*p == '\0') {
        return ZY_VFS_ROOT;
    }
    size_t rest_len = strlen(p);
    // The first match wins, not the longest: with "/sd" mounted after "/sd/x", the path "/sd/x/f"
    // goes to "/sd" as "/x/f".
    for (zy_vfs_mount_t *m = ZY_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        if (m->len == 1) {
            // The root mount takes every path: absolute ones keep their leading slash, relative
            // ones (no current mount) go as they are.
            *path_out = path;
            return m;
        }
        // For a mount at "/sd" n is 2. "sd/a.txt" matches with '/' at p[2] and yields "/a.txt";
        // "sdcard" passes memcmp but has 'c' there, so the walk goes on. The length test keeps
        // both reads inside the string.
        size_t n = m->len - 1;
        if (rest_len >= n && memcmp(p, m->str + 1, n) == 0) {
            if (p[n] == '/') {
                *path_out = p + n;
                return m;
            }
            // The path names the mount point itself, so the filesystem is asked for its own root.
            if (p[n] == '\0') {
                *path_out = "/";
                return m;
            }
        }
    }
    return ZY_VFS_NONE;
}

static const char *vfs_path_text(zy_obj_t path, size_t *len) {
    if (!zy_obj_is_str_or_bytes(path)) {
        zy_raise_TypeError_varg(ZY_MSG(cant_convert_s_to_str_implicitly),
                                zy_obj_get_type_str(path));
    }
    return zy_obj_str_get_data(path, len);
}

zy_vfs_mount_t *zy_vfs_lookup_path_obj(zy_obj_t path, zy_obj_t *path_out) {
    size_t len;
    const char *p = vfs_path_text(path, &len);
    const char *sub;
    zy_vfs_mount_t *vfs = zy_vfs_lookup_path(p, &sub);
    if (vfs == ZY_VFS_ROOT || vfs == ZY_VFS_NONE) {
        *path_out = ZY_OBJ_NULL;
        return vfs;
    }
    size_t sub_len = strlen(sub);
    if (zy_obj_is_str(path)) {
        *path_out = zy_obj_new_str(sub, sub_len);
    } else {
        *path_out = zy_obj_new_bytes(reinterpret_cast<const uint8_t *>(sub), sub_len);
    }
    return vfs;
}

zy_obj_t zy_vfs_proxy_call(zy_vfs_mount_t *vfs, qstr meth_name, size_t n_args,
                           const zy_obj_t *args) {
    // Neither sentinel points at a record, so both must be turned into errors before vfs->obj is
    // touched.
    if (vfs == ZY_VFS_NONE) {
        zy_raise_OSError(ZY_ENODEV);
    }
    if (vfs == ZY_VFS_ROOT) {
        zy_raise_OSError(ZY_EPERM);
    }
    constexpr size_t MAX_ARGS = 4;
    zy_assert(n_args <= MAX_ARGS);
    // zy_load_method fills slots 0 and 1 with the method and its self; the arguments follow from
    // slot 2.
    zy_obj_t meth[2 + MAX_ARGS];
    zy_load_method(vfs->obj, meth_name, meth);
    for (size_t i = 0; i < n_args; i++) {
        meth[2 + i] = args[i];
    }
    return zy_call_method_n_kw(n_args, 0, meth);
}

// ---- mounting ----

zy_vfs_mount_t *zy_vfs_mount_add(const char *path, size_t len, zy_obj_t fs) {
    // The text is copied in every case, so the record does not depend on the caller's buffer.
    char *copy = m_new<char>(len + 1);
    memcpy(copy, path, len);
    copy[len] = '\0';
    zy_vfs_mount_t *m = m_new<zy_vfs_mount_t>(1);
    m->str = copy;
    m->len = len;
    m->obj = fs;
    // The record is linked last, with its other fields already filled in. Duplicate paths are not
    // refused: the newer mount hides the older one until it is unmounted.
    m->next = ZY_STATE_VM(vfs_mount_table);
    ZY_STATE_VM(vfs_mount_table) = m;
    return m;
}

// A str must equal the stored path exactly, so "/sd/" does not find "/sd"; any other argument is
// compared by identity with the mounted object.
void zy_vfs_umount(zy_obj_t mnt) {
    const char *name = nullptr;
    size_t name_len = 0;
    if (zy_obj_is_str(mnt)) {
        name = zy_obj_str_get_data(mnt, &name_len);
    }
    // link is the address of the pointer leading to the record, either the table head or a next
    // field, so removing the first record needs no special case.
    zy_vfs_mount_t **link = &ZY_STATE_VM(vfs_mount_table);
    for (; *link != nullptr; link = &(*link)->next) {
        zy_vfs_mount_t *m = *link;
        if (name != nullptr ? (m->len == name_len && memcmp(m->str, name, name_len) == 0)
                            : m->obj == mnt) {
            break;
        }
    }
    zy_vfs_mount_t *m = *link;
    if (m == nullptr) {
        zy_raise_OSError(ZY_EINVAL);
    }
    *link = m->next;
    // Otherwise relative paths would still be sent to the removed mount.
    if (ZY_STATE_VM(vfs_cur) == m) {
        ZY_STATE_VM(vfs_cur) = nullptr;
    }
    // The record is already out of the table, so an exception from umount() does not bring the
    // mount back.
    zy_obj_t meth[2];
    zy_load_method(m->obj, ZY_QSTR_umount, meth);
    zy_call_method_n_kw(0, 0, meth);
}

// ---- open ----

zy_obj_t zy_vfs_open(size_t n_args, const zy_obj_t *args, zy_map_t *kw_args) {
    enum { ARG_file, ARG_mode, ARG_buffering, ARG_encoding };
    static const zy_arg_t allowed[] = {
        {ZY_QSTR_file, ZY_ARG_OBJ | ZY_ARG_REQUIRED, {.u_rom_obj = ZY_OBJ_NULL}},
        {ZY_QSTR_mode, ZY_ARG_OBJ, {.u_rom_obj = ZY_ROM_QSTR(ZY_QSTR_r)}},
        {ZY_QSTR_buffering, ZY_ARG_INT, {.u_int = -1}},
        {ZY_QSTR_encoding, ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
    };
    zy_arg_val_t vals[ZY_ARRAY_SIZE(allowed)];
    zy_arg_parse_all(n_args, args, kw_args, ZY_ARRAY_SIZE(allowed), allowed, vals);
    // buffering and encoding are accepted for compatibility; files are unbuffered UTF-8.
    zy_obj_t call_args[2];
    // With no mount call_args[0] is ZY_OBJ_NULL, but zy_vfs_proxy_call raises before it uses the
    // arguments.
    zy_vfs_mount_t *vfs = zy_vfs_lookup_path_obj(vals[ARG_file].u_obj, &call_args[0]);
    call_args[1] = vals[ARG_mode].u_obj;
    return zy_vfs_proxy_call(vfs, ZY_QSTR_open, 2, call_args);
}
ZY_DEFINE_CONST_FUN_OBJ_KW(zy_vfs_open_obj, 1, zy_vfs_open);

// ---- the importer's stat ----

zy_import_stat_t zy_vfs_import_stat(const char *path) {
    const char *sub;
    zy_vfs_mount_t *vfs = zy_vfs_lookup_path(path, &sub);
    if (vfs == ZY_VFS_ROOT || vfs == ZY_VFS_NONE) {
        return ZY_IMPORT_STAT_NO_EXIST;
    }
    const zy_obj_type_t *type = zy_obj_get_type(vfs->obj);
    const void *proto = ZY_OBJ_TYPE_GET_SLOT_OR_NULL(type, protocol);
    if (proto != nullptr) {
        const zy_vfs_proto_t *vp = static_cast<const zy_vfs_proto_t *>(proto);
        // The slot is an untyped pointer, so the name must match before import_stat may be called;
        // other types fall through to stat().
        if (vp->name == ZY_QSTR_protocol_vfs) {
            return vp->import_stat(vfs->obj, sub);
        }
    }
    // A filesystem written in Python: ask its stat(), treating any failure as "not there".
    volatile zy_import_stat_t result = ZY_IMPORT_STAT_NO_EXIST;
    nlr_buf_t nlr;
    // A jump out of the calls below returns here with a nonzero value and skips the block. result
    // is volatile so that its value survives that jump.
    if (nlr_push(&nlr) == 0) {
        zy_obj_t meth[3];
        zy_load_method(vfs->obj, ZY_QSTR_stat, meth);
        meth[2] = zy_obj_new_str(sub, strlen(sub));
        zy_obj_t st = zy_call_method_n_kw(1, 0, meth);
        zy_obj_t items[10];
        zy_unpack_sequence(st, 10, items); // items[9] is the first field
        zy_int_t mode = zy_obj_get_int(items[9]);
        // Only the directory bit decides: a mode without it counts as a file, whatever its other
        // bits.
        result = (mode & ZY_S_IFDIR) ? ZY_IMPORT_STAT_DIR : ZY_IMPORT_STAT_FILE;
        nlr_pop();
    }
    return result;
}
