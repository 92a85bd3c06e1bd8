// Files on FAT volumes: the objects VfsFat.open returns (FileIO for binary modes,
// TextIOWrapper for text), streams over the FAT library's file calls. A handle open for
// writing on a concurrent-write protected volume holds the volume's write lock until closed;
// the finaliser closes handles that a program left open.

#include <cstring>

#include "extmod/vfs_fat.h"
#include "py/mpprint.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "supervisor/shared/translate/translate.h"

namespace {

struct pyb_file_obj_t {
    zy_obj_base_t base;
    zyfat_file_t fp;      // fp.fs is null once closed; fp.cltbl the fast-seek map or null
    bool holds_lock;      // this handle took the volume's write lock
    fs_user_mount_t *vfs; // keeps a heap volume alive while the file is open
};

bool file_is_open(const pyb_file_obj_t *self) {
    return self->fp.fs != nullptr;
}

zy_uint_t file_read(zy_obj_t self_in, void *buf, zy_uint_t size, int *errcode) {
    pyb_file_obj_t *self = ZY_OBJ_TO_PTR<pyb_file_obj_t>(self_in);
    uint32_t n;
    FRESULT res = f_read(&self->fp, buf, (uint32_t)size, &n);
    if (res != FR_OK) {
        *errcode = fat_vfs_fresult_to_errno(res);
        return ZY_STREAM_ERROR;
    }
    return n;
}

zy_uint_t file_write(zy_obj_t self_in, const void *buf, zy_uint_t size, int *errcode) {
    pyb_file_obj_t *self = ZY_OBJ_TO_PTR<pyb_file_obj_t>(self_in);
    uint32_t n;
    FRESULT res = f_write(&self->fp, buf, (uint32_t)size, &n);
    if (res != FR_OK) {
        *errcode = fat_vfs_fresult_to_errno(res);
        return ZY_STREAM_ERROR;
    }
    if (n != size) {
        // The volume is full.
        *errcode = ZY_ENOSPC;
        return ZY_STREAM_ERROR;
    }
    return n;
}

// Closes the library's file and gives back the write lock. The handle counts as closed even
// when the last sync fails, so that the lock is never kept by a handle nobody can close again.
int file_close(pyb_file_obj_t *self) {
    if (!file_is_open(self)) {
        return 0;
    }
    FRESULT res = f_close(&self->fp);
    self->fp.fs = nullptr;
    self->fp.cltbl = nullptr;
    if (self->holds_lock) {
        self->holds_lock = false;
        filesystem_unlock(self->vfs);
    }
    return fat_vfs_fresult_to_errno(res);
}

zy_uint_t file_ioctl(zy_obj_t self_in, zy_uint_t request, uintptr_t arg, int *errcode) {
    pyb_file_obj_t *self = ZY_OBJ_TO_PTR<pyb_file_obj_t>(self_in);
    switch (request) {
    case ZY_STREAM_SEEK: {
        zy_stream_seek_t *s = reinterpret_cast<zy_stream_seek_t *>(arg);
        if (!file_is_open(self)) {
            *errcode = ZY_EINVAL;
            return ZY_STREAM_ERROR;
        }
        // The offset is a 32-bit signed value; the target is worked out in 64 bits.
        int64_t target = (int64_t)(int32_t)s->offset;
        if (s->whence == 1) {
            target += f_tell(&self->fp);
        } else if (s->whence == 2) {
            target += f_size(&self->fp);
        }
        if (target < 0) {
            // A position before the start of the file: nothing moves. (The library would take
            // it as an offset near 4 GiB and, for a file open for writing, grow the file
            // towards it until the volume is full.)
            *errcode = ZY_EINVAL;
            return ZY_STREAM_ERROR;
        }
        if (target > 0xFFFFFFFELL) {
            target = 0xFFFFFFFELL; // a FAT file ends below 4 GiB
        }
        f_lseek(&self->fp, (uint32_t)target);
        s->offset = (zy_int_t)f_tell(&self->fp);
        return 0;
    }
    case ZY_STREAM_FLUSH: {
        FRESULT res = f_sync(&self->fp);
        if (res != FR_OK) {
            *errcode = fat_vfs_fresult_to_errno(res);
            return ZY_STREAM_ERROR;
        }
        return 0;
    }
    case ZY_STREAM_CLOSE: {
        int err = file_close(self);
        if (err != 0) {
            *errcode = err;
            return ZY_STREAM_ERROR;
        }
        return 0;
    }
    default:
        *errcode = ZY_EINVAL;
        return ZY_STREAM_ERROR;
    }
}

void file_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    (void)kind;
    zy_printf(print, "<io.%q %p>", (qstr)zy_obj_get_type(self_in)->name,
              ZY_OBJ_TO_PTR<void>(self_in));
}

zy_obj_t file___del__(zy_obj_t self_in) {
    file_close(ZY_OBJ_TO_PTR<pyb_file_obj_t>(self_in));
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_1(file___del___obj, file___del__);

ZY_DEFINE_CONST_FUN_OBJ_1(file___enter___obj, zy_identity);

const zy_rom_map_elem_t file_locals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_read), ZY_ROM_PTR(&zy_stream_read_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_readinto), ZY_ROM_PTR(&zy_stream_readinto_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_readline), ZY_ROM_PTR(&zy_stream_unbuffered_readline_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_readlines), ZY_ROM_PTR(&zy_stream_unbuffered_readlines_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_write), ZY_ROM_PTR(&zy_stream_write_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_flush), ZY_ROM_PTR(&zy_stream_flush_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_close), ZY_ROM_PTR(&zy_stream_close_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_seek), ZY_ROM_PTR(&zy_stream_seek_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_tell), ZY_ROM_PTR(&zy_stream_tell_obj)},
    {ZY_ROM_QSTR(ZY_QSTR___del__), ZY_ROM_PTR(&file___del___obj)},
    {ZY_ROM_QSTR(ZY_QSTR___enter__), ZY_ROM_PTR(&file___enter___obj)},
    {ZY_ROM_QSTR(ZY_QSTR___exit__), ZY_ROM_PTR(&zy_stream___exit___obj)},
};
ZY_DEFINE_CONST_DICT(file_locals_dict, file_locals_table);

const zy_stream_p_t fileio_stream_p = {
    .read = file_read, .write = file_write, .ioctl = file_ioctl, .is_text = 0};
const zy_stream_p_t textio_stream_p = {
    .read = file_read, .write = file_write, .ioctl = file_ioctl, .is_text = 1};

// The mode text as library flags: exactly one of r, w, x, a; at most one +; at most one of b
// and t; nothing else.
uint8_t parse_mode(zy_obj_t mode_in, bool *binary, bool *append) {
    size_t len;
    const char *mode =
        zy_obj_str_get_data(zy_arg_validate_type_string(mode_in, ZY_QSTR_mode), &len);
    int kind = 0, plus = 0, bt = 0;
    uint8_t flags = 0;
    *binary = false;
    *append = false;
    for (size_t i = 0; i < len; i++) {
        switch (mode[i]) {
        case 'r':
            kind++;
            flags |= FA_READ;
            break;
        case 'w':
            kind++;
            flags |= FA_WRITE | FA_CREATE_ALWAYS;
            break;
        case 'x':
            kind++;
            flags |= FA_WRITE | FA_CREATE_NEW;
            break;
        case 'a':
            kind++;
            flags |= FA_WRITE | FA_OPEN_ALWAYS;
            *append = true;
            break;
        case '+':
            plus++;
            flags |= FA_READ | FA_WRITE;
            break;
        case 'b':
            bt++;
            *binary = true;
            break;
        case 't':
            bt++;
            break;
        default:
            zy_arg_error_invalid(ZY_QSTR_mode);
        }
    }
    if (kind != 1 || plus > 1 || bt > 1) {
        zy_arg_error_invalid(ZY_QSTR_mode);
    }
    return flags;
}

// Builds the fast-seek map of a file open for reading only. Without the memory for it, or when
// the chain cannot be mapped, the file simply runs without one.
void build_fast_seek_map(pyb_file_obj_t *file) {
    uint32_t probe[2] = {2, 0};
    file->fp.cltbl = probe;
    f_lseek(&file->fp, CREATE_LINKMAP); // stores the size it needs in probe[0]
    file->fp.cltbl = nullptr;
    uint32_t words = (probe[0] + 1) * 2;
    uint32_t *map = static_cast<uint32_t *>(m_malloc_maybe(words * sizeof(uint32_t)));
    if (map == nullptr) {
        return;
    }
    map[0] = words;
    file->fp.cltbl = map;
    if (f_lseek(&file->fp, CREATE_LINKMAP) != FR_OK) {
        file->fp.cltbl = nullptr;
        m_free(map);
    }
}

} // namespace

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_vfs_fat_fileio, ZY_QSTR_FileIO, ZY_TYPE_FLAG_ITER_IS_STREAM, print,
                         file_print, iternext, zy_stream_unbuffered_iter, protocol,
                         &fileio_stream_p, locals_dict, &file_locals_dict);
ZY_DEFINE_CONST_OBJ_TYPE(zy_type_vfs_fat_textio, ZY_QSTR_TextIOWrapper, ZY_TYPE_FLAG_ITER_IS_STREAM,
                         print, file_print, iternext, zy_stream_unbuffered_iter, protocol,
                         &textio_stream_p, locals_dict, &file_locals_dict);

zy_obj_t fat_vfs_open(zy_obj_t self_in, zy_obj_t path_in, zy_obj_t mode_in) {
    fs_user_mount_t *vfs = ZY_OBJ_TO_PTR<fs_user_mount_t>(self_in);
    bool binary, append;
    uint8_t flags = parse_mode(mode_in, &binary, &append);
    if (!zy_obj_is_str_or_bytes(path_in)) {
        zy_raise_TypeError_varg(ZY_MSG(cant_convert_s_to_str_implicitly),
                                zy_obj_get_type_str(path_in));
    }
    const char *path = zy_obj_str_get_str(path_in);
    bool writes = (flags & FA_WRITE) != 0;
    if (writes && !filesystem_is_writable_by_python(vfs)) {
        zy_raise_OSError(ZY_EROFS);
    }
    pyb_file_obj_t *file = zy_obj_malloc_with_finaliser<pyb_file_obj_t>(
        binary ? &zy_type_vfs_fat_fileio : &zy_type_vfs_fat_textio);
    memset(&file->fp, 0, sizeof(file->fp));
    file->holds_lock = false;
    file->vfs = vfs;
    if (writes && (vfs->blockdev.flags & ZY_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED)) {
        if (!filesystem_lock(vfs)) {
            m_free(file);
            zy_raise_OSError(ZY_EROFS);
        }
        file->holds_lock = true;
    }
    FRESULT res = f_open(&vfs->fatfs, &file->fp, path, flags);
    if (res != FR_OK) {
        file->fp.fs = nullptr;
        if (file->holds_lock) {
            file->holds_lock = false;
            filesystem_unlock(vfs);
        }
        m_free(file);
        zy_raise_OSError_errno_str(fat_vfs_fresult_to_errno(res), path_in);
    }
    if (flags == FA_READ) {
        build_fast_seek_map(file);
    } else if (append) {
        f_lseek(&file->fp, f_size(&file->fp));
    }
    return ZY_OBJ_FROM_PTR(file);
}
ZY_DEFINE_CONST_FUN_OBJ_3(fat_vfs_open_obj, fat_vfs_open);
