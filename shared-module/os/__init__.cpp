// The os module's operations: the current directory, absolute paths, and the forwarding of each
// path operation to the mounted volume that serves the path.

#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/gc.h"
#include "py/objseq.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "py/zystate.h"
#include "shared-bindings/os/__init__.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/settings.h"

namespace {

// Bytes of the first buffer a settings value is read into.
constexpr size_t GETENV_FIRST_BUFFER = 64;

const char *cwd_text() {
    return reinterpret_cast<const char *>(ZY_STATE_VM(cwd_path));
}

void cwd_store(const char *path) {
    ZY_STATE_VM(cwd_path) = reinterpret_cast<zy_obj_t>(path);
}

zy_vfs_mount_t *first_root_mount() {
    for (zy_vfs_mount_t *m = ZY_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        if (m->len == 1) {
            return m;
        }
    }
    return nullptr;
}

char *heap_copy(const char *text, size_t len) {
    char *copy = static_cast<char *>(m_malloc_without_collect(len + 1));
    memcpy(copy, text, len);
    copy[len] = '\0';
    return copy;
}

// The current directory, made when none is set yet: the current mount's own directory when the
// current mount is "/" (the host volume of direct mode starts in the host's working directory;
// the board's drive in its root), else "/".
const char *cwd_or_default() {
    const char *cwd = cwd_text();
    if (cwd != nullptr) {
        return cwd;
    }
    zy_vfs_mount_t *cur = ZY_STATE_VM(vfs_cur);
    if (cur != nullptr && cur->len == 1) {
        zy_obj_t meth[2];
        zy_load_method_maybe(cur->obj, ZY_QSTR_getcwd, meth);
        if (meth[0] != ZY_OBJ_NULL) {
            size_t len;
            const char *dir = zy_obj_str_get_data(zy_call_method_n_kw(0, 0, meth), &len);
            if (len > 0 && dir[0] == '/') {
                char *copy = heap_copy(dir, len);
                cwd_store(copy);
                return copy;
            }
        }
    }
    char *root = heap_copy("/", 1);
    cwd_store(root);
    return root;
}

// True when text holds a ".." component (a "/.." followed by "/" or the end).
bool has_dotdot(const char *text) {
    for (const char *p = text; (p = strstr(p, "/..")) != nullptr; p++) {
        if (p[3] == '/' || p[3] == '\0') {
            return true;
        }
    }
    return false;
}

// Resolves "." and ".." components in place. Each component is written as "/" + name; `ends`
// holds the output length after each kept component, with the root (length 0) at the bottom,
// so ".." can return to where the previous component began and never leaves the root.
void normalise(char *text) {
    size_t n_slash = 0;
    for (const char *p = text; *p != '\0'; p++) {
        n_slash += *p == '/';
    }
    size_t *ends = static_cast<size_t *>(m_malloc_without_collect((n_slash + 1) * sizeof(size_t)));
    size_t depth = 1;
    ends[0] = 0;
    size_t out = 0;
    const char *in = text;
    while (*in == '/') {
        const char *name = in + 1;
        const char *stop = name;
        while (*stop != '\0' && *stop != '/') {
            stop++;
        }
        size_t len = (size_t)(stop - name);
        if (len == 1 && name[0] == '.') {
            out = ends[depth - 1];
        } else if (len == 2 && name[0] == '.' && name[1] == '.') {
            if (depth > 1) {
                depth--;
            }
            out = ends[depth - 1];
        } else {
            // The output never runs ahead of the input, so moving within the text is safe.
            memmove(text + out + 1, name, len);
            text[out] = '/';
            out += len + 1;
            ends[depth++] = out;
        }
        in = stop;
    }
    if (out == 0) {
        text[out++] = '/';
    }
    text[out] = '\0';
    m_free(ends);
}

// The sub-path of an absolute path as a str, with the mount that serves it (ZY_VFS_ROOT or
// ZY_VFS_NONE when none does; *sub is then null). A directory lookup also drops trailing
// slashes, keeping a lone "/".
zy_vfs_mount_t *lookup(const char *abs, zy_obj_t *sub, bool dir) {
    const char *sub_text;
    zy_vfs_mount_t *vfs = zy_vfs_lookup_path(abs, &sub_text);
    if (vfs == ZY_VFS_ROOT || vfs == ZY_VFS_NONE) {
        *sub = ZY_OBJ_NULL;
        return vfs;
    }
    size_t len = strlen(sub_text);
    if (dir) {
        while (len > 1 && sub_text[len - 1] == '/') {
            len--;
        }
    }
    *sub = zy_obj_new_str(sub_text, len);
    return vfs;
}

zy_obj_t call1(zy_vfs_mount_t *vfs, qstr meth, zy_obj_t arg) {
    return zy_vfs_proxy_call(vfs, meth, 1, &arg);
}

bool is_root_sub(zy_obj_t sub) {
    size_t len;
    const char *text = zy_obj_str_get_data(sub, &len);
    return len == 1 && text[0] == '/';
}

} // namespace

const char *common_hal_os_path_abspath(const char *path) {
    const char *base = path[0] == '/' ? "" : cwd_or_default();
    size_t base_len = strlen(base);
    size_t path_len = strlen(path);
    char *buf = static_cast<char *>(m_malloc_without_collect(base_len + path_len + 2));
    memcpy(buf, base, base_len);
    size_t len = base_len;
    if (base_len > 0 && base[base_len - 1] != '/') {
        buf[len++] = '/';
    }
    memcpy(buf + len, path, path_len + 1);
    if (has_dotdot(buf)) {
        normalise(buf);
    }
    return buf;
}

void common_hal_os_chdir(const char *path) {
    const char *abs = common_hal_os_path_abspath(path);
    zy_obj_t sub;
    zy_vfs_mount_t *vfs = lookup(abs, &sub, true);
    if (vfs == ZY_VFS_ROOT) {
        vfs = first_root_mount();
        if (vfs != nullptr) {
            call1(vfs, ZY_QSTR_chdir, ZY_OBJ_NEW_QSTR(ZY_QSTR__slash_));
        }
    } else {
        call1(vfs, ZY_QSTR_chdir, sub);
    }
    cwd_store(abs);
    ZY_STATE_VM(vfs_cur) = vfs;
}

zy_obj_t common_hal_os_getcwd() {
    const char *cwd = cwd_text();
    if (cwd == nullptr) {
        cwd = cwd_or_default();
    }
    return zy_obj_new_str(cwd, strlen(cwd));
}

zy_obj_t common_hal_os_listdir(const char *path) {
    const char *abs = common_hal_os_path_abspath(path);
    zy_obj_t sub;
    zy_vfs_mount_t *vfs = lookup(abs, &sub, true);
    if (vfs == ZY_VFS_ROOT) {
        vfs = first_root_mount();
        sub = ZY_OBJ_NEW_QSTR(ZY_QSTR__slash_);
        if (vfs == nullptr) {
            vfs = ZY_VFS_ROOT;
        }
    }
    zy_obj_t iter = call1(vfs, ZY_QSTR_ilistdir, sub);
    zy_obj_t list = zy_obj_new_list(0, nullptr);
    for (zy_obj_t entry; (entry = zy_iternext(iter)) != ZY_OBJ_STOP_ITERATION;) {
        zy_obj_t *items;
        zy_obj_get_array_fixed_n(entry, 4, &items);
        zy_obj_list_append(list, items[0]);
        background_callback_run_all();
    }
    return list;
}

void common_hal_os_mkdir(const char *path) {
    const char *abs = common_hal_os_path_abspath(path);
    zy_obj_t sub;
    zy_vfs_mount_t *vfs = lookup(abs, &sub, true);
    if (vfs == ZY_VFS_ROOT || (vfs != ZY_VFS_NONE && is_root_sub(sub))) {
        // The root, or a mount point: they exist already.
        zy_raise_OSError(ZY_EEXIST);
    }
    call1(vfs, ZY_QSTR_mkdir, sub);
}

void common_hal_os_remove(const char *path) {
    zy_obj_t sub;
    zy_vfs_mount_t *vfs = lookup(common_hal_os_path_abspath(path), &sub, false);
    call1(vfs, ZY_QSTR_remove, sub);
}

void common_hal_os_rmdir(const char *path) {
    zy_obj_t sub;
    zy_vfs_mount_t *vfs = lookup(common_hal_os_path_abspath(path), &sub, true);
    call1(vfs, ZY_QSTR_rmdir, sub);
}

void common_hal_os_rename(const char *old_path, const char *new_path) {
    // The paths go to the lookup as given: relative ones belong to the current mount.
    const char *old_sub_text;
    const char *new_sub_text;
    zy_vfs_mount_t *old_vfs = zy_vfs_lookup_path(old_path, &old_sub_text);
    zy_vfs_mount_t *new_vfs = zy_vfs_lookup_path(new_path, &new_sub_text);
    if (old_vfs != new_vfs) {
        zy_raise_OSError(ZY_EPERM);
    }
    zy_obj_t args[2] = {ZY_OBJ_NULL, ZY_OBJ_NULL};
    if (old_vfs != ZY_VFS_ROOT && old_vfs != ZY_VFS_NONE) {
        args[0] = zy_obj_new_str(old_sub_text, strlen(old_sub_text));
        args[1] = zy_obj_new_str(new_sub_text, strlen(new_sub_text));
    }
    zy_vfs_proxy_call(old_vfs, ZY_QSTR_rename, 2, args);
}

zy_obj_t common_hal_os_stat(const char *path) {
    zy_obj_t sub;
    zy_vfs_mount_t *vfs = lookup(common_hal_os_path_abspath(path), &sub, false);
    if (vfs == ZY_VFS_ROOT) {
        zy_obj_t items[10];
        items[0] = ZY_OBJ_NEW_SMALL_INT(ZY_S_IFDIR);
        for (size_t i = 1; i < 10; i++) {
            items[i] = ZY_OBJ_NEW_SMALL_INT(0);
        }
        return zy_obj_new_tuple(10, items);
    }
    return call1(vfs, ZY_QSTR_stat, sub);
}

zy_obj_t common_hal_os_statvfs(const char *path) {
    zy_obj_t sub;
    zy_vfs_mount_t *vfs = lookup(common_hal_os_path_abspath(path), &sub, false);
    if (vfs == ZY_VFS_ROOT) {
        vfs = first_root_mount();
        if (vfs == nullptr) {
            zy_obj_t items[10];
            for (size_t i = 0; i < 9; i++) {
                items[i] = ZY_OBJ_NEW_SMALL_INT(0);
            }
            items[9] = ZY_OBJ_NEW_SMALL_INT(96);
            return zy_obj_new_tuple(10, items);
        }
        sub = ZY_OBJ_NEW_QSTR(ZY_QSTR__slash_);
    }
    return call1(vfs, ZY_QSTR_statvfs, sub);
}

void common_hal_os_utime(const char *path, zy_obj_t times) {
    zy_obj_t args[2];
    zy_vfs_mount_t *vfs = lookup(common_hal_os_path_abspath(path), &args[0], false);
    args[1] = times;
    zy_vfs_proxy_call(vfs, ZY_QSTR_utime, 2, args);
}

zy_obj_t common_hal_os_getenv(const char *key, zy_obj_t default_val) {
    vstr_t value;
    vstr_init(&value, GETENV_FIRST_BUFFER);
    if (settings_get_raw_vstr(key, &value) != SETTINGS_OK) {
        vstr_clear(&value);
        return default_val;
    }
    // A value that is not UTF-8 is as unusable as a malformed one.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zy_obj_t text = zy_obj_new_str_from_vstr(&value);
        nlr_pop();
        return text;
    }
    zy_obj_t exc = ZY_OBJ_FROM_PTR(nlr.ret_val);
    if (!zy_obj_exception_match(exc, &zy_type_UnicodeError)) {
        nlr_jump(nlr.ret_val);
    }
    return default_val;
}

// os.sync: the disk-control sync of every mounted FAT volume.
void common_hal_os_sync() {
    for (zy_vfs_mount_t *m = ZY_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        if (zy_obj_is_fat_vfs(m->obj)) {
            fat_vfs_sync(ZY_OBJ_TO_PTR<fs_user_mount_t>(m->obj));
        }
    }
}
