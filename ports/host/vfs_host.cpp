// The host volume (type VfsHost): serves the host's filesystem through the methods the virtual
// file system layer calls, with files that are streams over POSIX descriptors. Paths arrive as
// the layer hands them over: absolute ones with their leading slash, relative ones unchanged,
// which the process's working directory resolves.

#include "ports/host/vfs_host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "extmod/vfs.h"
#include "py/mpprint.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/zystate.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// Gives Python code the host's files through one volume object mounted at "/". The file system
// layer reaches its methods through the type's dictionary and its import check through the
// protocol struct. Opening a path creates a file object around a descriptor, and reading, writing,
// seeking and closing then go through three stream functions shared by the binary and text types.
// Failed host calls raise OSError by jumping out of the function, so objects are allocated before
// a descriptor is opened, or a handler closes what is open. The volume holds no state: the working
// directory is the process's own.
struct host_vfs_obj_t {
    zy_obj_base_t base;
};

// An open file. The descriptor is also -1 between allocation and a successful open, so the
// finaliser can run on a file that never opened.
struct host_file_obj_t {
    zy_obj_base_t base;
    int fd; // -1 once closed
};

// Reads errno as it stands, so it has to be called directly after the failing call, before
// anything else can change it.
ZY_NORETURN void raise_errno() {
    zy_raise_OSError(errno);
}

// Raises TypeError for anything but str or bytes, so callers can hand the result straight to a
// host call.
const char *path_arg(zy_obj_t path) {
    if (!zy_obj_is_str_or_bytes(path)) {
        zy_raise_TypeError_varg(ZY_MSG(cant_convert_s_to_str_implicitly),
                                zy_obj_get_type_str(path));
    }
    return zy_obj_str_get_str(path);
}

// ---- files ----

zy_uint_t host_file_read(zy_obj_t self_in, void *buf, zy_uint_t size, int *errcode) {
    // The stream functions do not raise: they store an error number in *errcode and return
    // ZY_STREAM_ERROR. A closed file reports ZY_EINVAL.
    host_file_obj_t *self = ZY_OBJ_TO_PTR<host_file_obj_t>(self_in);
    if (self->fd < 0) {
        *errcode = ZY_EINVAL;
        return ZY_STREAM_ERROR;
    }
    ssize_t n;
    // A signal such as Ctrl-C may interrupt the call before any data moves; that is no failure, so
    // it is repeated.
    do {
        n = read(self->fd, buf, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        *errcode = errno;
        return ZY_STREAM_ERROR;
    }
    // This may be fewer bytes than asked for, and 0 means end of file.
    return (zy_uint_t)n;
}

zy_uint_t host_file_write(zy_obj_t self_in, const void *buf, zy_uint_t size, int *errcode) {
    host_file_obj_t *self = ZY_OBJ_TO_PTR<host_file_obj_t>(self_in);
    if (self->fd < 0) {
        *errcode = ZY_EINVAL;
        return ZY_STREAM_ERROR;
    }
    ssize_t n;
    do {
        n = write(self->fd, buf, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        *errcode = errno;
        return ZY_STREAM_ERROR;
    }
    // The bytes that did go out stay in the file: if 60 of 100 are taken, the caller gets an error
    // although the file has grown by 60 and the position has moved.
    if ((zy_uint_t)n < size) {
        *errcode = ZY_ENOSPC; // as a full drive reports a short write
        return ZY_STREAM_ERROR;
    }
    return (zy_uint_t)n;
}

zy_uint_t host_file_ioctl(zy_obj_t self_in, zy_uint_t request, uintptr_t arg, int *errcode) {
    host_file_obj_t *self = ZY_OBJ_TO_PTR<host_file_obj_t>(self_in);
    // Closing is handled ahead of the closed-file check, so closing twice succeeds and does
    // nothing the second time.
    if (request == ZY_STREAM_CLOSE) {
        if (self->fd >= 0) {
            int fd = self->fd;
            // The field is cleared before close, so a failed close is never repeated. Linux
            // releases the descriptor even then, and its number may already belong to another
            // file.
            self->fd = -1;
            if (close(fd) != 0 && errno != EINTR) {
                *errcode = errno;
                return ZY_STREAM_ERROR;
            }
        }
        return 0;
    }
    if (self->fd < 0) {
        *errcode = ZY_EINVAL;
        return ZY_STREAM_ERROR;
    }
    switch (request) {
    case ZY_STREAM_SEEK: {
        // arg carries a pointer to a struct used both ways: offset and whence go in, and the
        // resulting absolute position comes back in offset. An offset of 0 from the current
        // position therefore just reports where the file stands.
        zy_stream_seek_t *s = reinterpret_cast<zy_stream_seek_t *>(arg);
        off_t pos = lseek(self->fd, (off_t)s->offset, s->whence);
        if (pos < 0) {
            *errcode = errno;
            return ZY_STREAM_ERROR;
        }
        s->offset = (zy_int_t)pos;
        return 0;
    }
    case ZY_STREAM_FLUSH:
        return 0; // writes go straight to the host
    case ZY_STREAM_GET_FILENO:
        return (zy_uint_t)self->fd;
    default:
        // No preferred buffer size either: readers use the board's default, so imports read
        // the same way on both.
        *errcode = ZY_EINVAL;
        return ZY_STREAM_ERROR;
    }
}

void host_file_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    (void)kind;
    // The type's own name fills in %q, so one printer shows both <io.FileIO ...> and
    // <io.TextIOWrapper ...>.
    zy_printf(print, "<io.%q %p>", (qstr)zy_obj_get_type(self_in)->name,
              ZY_OBJ_TO_PTR<void>(self_in));
}

zy_obj_t host_file___del__(zy_obj_t self_in) {
    int errcode;
    // A close error is dropped here, since a finaliser has no caller to report it to. A file
    // already closed passes straight through.
    host_file_ioctl(self_in, ZY_STREAM_CLOSE, 0, &errcode);
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_1(host_file___del___obj, host_file___del__);

// Returning the object itself is what makes "with open(...) as f" bind f to the file.
ZY_DEFINE_CONST_FUN_OBJ_1(host_file___enter___obj, zy_identity);

// Both file types share this table. The line readers are the unbuffered ones because the object
// holds nothing but a descriptor and has no place to keep bytes read ahead.
const zy_rom_map_elem_t host_file_locals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_read), ZY_ROM_PTR(&zy_stream_read_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_readinto), ZY_ROM_PTR(&zy_stream_readinto_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_readline), ZY_ROM_PTR(&zy_stream_unbuffered_readline_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_readlines), ZY_ROM_PTR(&zy_stream_unbuffered_readlines_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_write), ZY_ROM_PTR(&zy_stream_write_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_flush), ZY_ROM_PTR(&zy_stream_flush_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_close), ZY_ROM_PTR(&zy_stream_close_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_seek), ZY_ROM_PTR(&zy_stream_seek_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_tell), ZY_ROM_PTR(&zy_stream_tell_obj)},
    {ZY_ROM_QSTR(ZY_QSTR___del__), ZY_ROM_PTR(&host_file___del___obj)},
    {ZY_ROM_QSTR(ZY_QSTR___enter__), ZY_ROM_PTR(&host_file___enter___obj)},
    {ZY_ROM_QSTR(ZY_QSTR___exit__), ZY_ROM_PTR(&zy_stream___exit___obj)},
};
ZY_DEFINE_CONST_DICT(host_file_locals_dict, host_file_locals_table);

// The two stream structs differ only in the fifth value, 0 for the binary type and 1 for the text
// type; the descriptor work is the same.
const zy_stream_p_t host_fileio_stream_p = {
    ZY_PROTOCOL_STREAM, host_file_read, host_file_write, host_file_ioctl, 0, 0, 0, 0};
const zy_stream_p_t host_textio_stream_p = {
    ZY_PROTOCOL_STREAM, host_file_read, host_file_write, host_file_ioctl, 1, 0, 0, 0};

ZY_DEFINE_CONST_OBJ_TYPE(host_type_fileio, ZY_QSTR_FileIO, ZY_TYPE_FLAG_ITER_IS_STREAM, print,
                         host_file_print, iternext, zy_stream_unbuffered_iter, protocol,
                         &host_fileio_stream_p, locals_dict, &host_file_locals_dict);
ZY_DEFINE_CONST_OBJ_TYPE(host_type_textio, ZY_QSTR_TextIOWrapper, ZY_TYPE_FLAG_ITER_IS_STREAM,
                         print, host_file_print, iternext, zy_stream_unbuffered_iter, protocol,
                         &host_textio_stream_p, locals_dict, &host_file_locals_dict);

// The mode rules of the board's files: exactly one of r, w, x, a; at most one +; at most one
// of b and t; nothing else.
int parse_mode(zy_obj_t mode_in, bool *binary) {
    size_t len;
    const char *mode =
        zy_obj_str_get_data(zy_arg_validate_type_string(mode_in, ZY_QSTR_mode), &len);
    int kind = 0, plus = 0, bt = 0;
    int flags = 0;
    *binary = false;
    for (size_t i = 0; i < len; i++) {
        switch (mode[i]) {
        case 'r':
            kind++;
            flags = O_RDONLY;
            break;
        case 'w':
            kind++;
            flags = O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case 'x':
            kind++;
            flags = O_WRONLY | O_CREAT | O_EXCL;
            break;
        case 'a':
            kind++;
            // O_APPEND is not set; host_vfs_open moves to the end once after opening, so a later
            // seek changes where writes land.
            flags = O_WRONLY | O_CREAT;
            break;
        case '+':
            plus++;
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
    // "rb+" passes with one of each; "rw" fails with two kinds, and "b" or an empty mode fails
    // with none.
    if (kind != 1 || plus > 1 || bt > 1) {
        zy_arg_error_invalid(ZY_QSTR_mode);
    }
    if (plus) {
        // Only the access part is swapped, and creation flags survive: "w+" still creates and
        // truncates, while "r+" still needs an existing file.
        flags = (flags & ~(O_RDONLY | O_WRONLY)) | O_RDWR;
    }
    return flags;
}

zy_obj_t host_vfs_open(zy_obj_t self_in, zy_obj_t path_in, zy_obj_t mode_in) {
    (void)self_in;
    bool binary;
    int flags = parse_mode(mode_in, &binary);
    // The flags do not show append mode, so the letter is looked up again; parse_mode has already
    // rejected a mode that is not a valid string.
    bool append = memchr(zy_obj_str_get_str(mode_in), 'a', strlen(zy_obj_str_get_str(mode_in)));
    const char *path = path_arg(path_in);
    // Allocated first, so that no descriptor is left open if the heap is full.
    host_file_obj_t *file = zy_obj_malloc_with_finaliser<host_file_obj_t>(
        binary ? &host_type_fileio : &host_type_textio);
    // Set before open is tried: if the open fails and raises, the finaliser later finds -1 and
    // closes nothing.
    file->fd = -1;
    int fd;
    do {
        fd = open(path, flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    // Saved at once, because the fstat and close below may overwrite errno.
    int err = errno;
    struct stat st;
    // Linux lets a directory be opened for reading, so the check has to come after open. Modes
    // that write already fail there by themselves.
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        // The board cannot open a directory as a file; neither can the host volume.
        close(fd);
        fd = -1;
        err = EISDIR;
    }
    if (fd < 0) {
        zy_raise_OSError_errno_str(err, path_in);
    }
    file->fd = fd;
    if (append) {
        lseek(fd, 0, SEEK_END);
    }
    return ZY_OBJ_FROM_PTR(file);
}
ZY_DEFINE_CONST_FUN_OBJ_3(host_vfs_open_obj, host_vfs_open);

// ---- the volume ----

zy_import_stat_t host_vfs_import_stat(zy_obj_t self_in, const char *path) {
    (void)self_in;
    struct stat st;
    // Any failure, a permission error included, counts as not existing. stat follows symbolic
    // links, so a link to a folder is reported as a folder.
    if (stat(path, &st) != 0) {
        return ZY_IMPORT_STAT_NO_EXIST;
    }
    return S_ISDIR(st.st_mode) ? ZY_IMPORT_STAT_DIR : ZY_IMPORT_STAT_FILE;
}

zy_obj_t host_vfs_stat(zy_obj_t self_in, zy_obj_t path_in) {
    (void)self_in;
    struct stat st;
    if (stat(path_arg(path_in), &st) != 0) {
        raise_errno();
    }
    // The modification time stands in for the access and change times as well.
    zy_obj_t t = zy_obj_new_int_from_ll((long long)st.st_mtime);
    // The order is that of os.stat: mode, inode, device, links, uid, gid, size and three times.
    // The mode carries only the file type, without permission bits, and a 5-byte file has 5 at
    // index 6.
    zy_obj_t items[10] = {
        ZY_OBJ_NEW_SMALL_INT(S_ISDIR(st.st_mode) ? ZY_S_IFDIR : ZY_S_IFREG),
        ZY_OBJ_NEW_SMALL_INT(0),
        ZY_OBJ_NEW_SMALL_INT(0),
        ZY_OBJ_NEW_SMALL_INT(0),
        ZY_OBJ_NEW_SMALL_INT(0),
        ZY_OBJ_NEW_SMALL_INT(0),
        zy_obj_new_int_from_ll((long long)st.st_size),
        t,
        t,
        t,
    };
    return zy_obj_new_tuple(10, items);
}
ZY_DEFINE_CONST_FUN_OBJ_2(host_vfs_stat_obj, host_vfs_stat);

zy_obj_t host_vfs_statvfs(zy_obj_t self_in, zy_obj_t path_in) {
    (void)self_in;
    struct statvfs sv;
    if (statvfs(path_arg(path_in), &sv) != 0) {
        raise_errno();
    }
    // The order is that of os.statvfs, with the inode counts and mount flags given as 0. Space
    // open to ordinary users is item 1 times item 4.
    zy_obj_t items[10] = {
        zy_obj_new_int_from_uint(sv.f_bsize),
        zy_obj_new_int_from_uint(sv.f_frsize),
        zy_obj_new_int_from_ll(sv.f_blocks),
        zy_obj_new_int_from_ll(sv.f_bfree),
        zy_obj_new_int_from_ll(sv.f_bavail),
        ZY_OBJ_NEW_SMALL_INT(0),
        ZY_OBJ_NEW_SMALL_INT(0),
        ZY_OBJ_NEW_SMALL_INT(0),
        ZY_OBJ_NEW_SMALL_INT(0),
        zy_obj_new_int_from_uint(sv.f_namemax),
    };
    return zy_obj_new_tuple(10, items);
}
ZY_DEFINE_CONST_FUN_OBJ_2(host_vfs_statvfs_obj, host_vfs_statvfs);

// Entries as (name, type, 0, size), names as bytes when the path is bytes.
zy_obj_t host_vfs_ilistdir(size_t n_args, const zy_obj_t *args) {
    // args[0] is the volume itself, so a path is present only when n_args is 2.
    zy_obj_t path_in = n_args > 1 ? args[1] : ZY_OBJ_NEW_QSTR(ZY_QSTR_);
    const char *path = path_arg(path_in);
    bool is_str = zy_obj_is_str(path_in);
    // opendir fails on an empty string, so that is turned into the working directory.
    DIR *dir = opendir(*path == '\0' ? "." : path);
    if (dir == nullptr) {
        raise_errno();
    }
    // Read everything first so that no directory handle can leak past an exception.
    zy_obj_t list = ZY_OBJ_NULL;
    nlr_buf_t nlr;
    // Building strings, tuples and the list can each run out of memory; the jump then lands in the
    // else branch, where the handle is still known and can be closed.
    if (nlr_push(&nlr) == 0) {
        list = zy_obj_new_list(0, nullptr);
        for (struct dirent *de; (de = readdir(dir)) != nullptr;) {
            if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0) {
                continue;
            }
            size_t nlen = strlen(de->d_name);
            struct stat st;
            bool is_dir = false;
            long long size = 0;
            // Looking the name up relative to the open directory avoids joining paths. Links are
            // followed, and when the lookup fails, as for a dangling link, the entry is still
            // listed as a file of size 0.
            if (fstatat(dirfd(dir), de->d_name, &st, 0) == 0) {
                is_dir = S_ISDIR(st.st_mode);
                size = is_dir ? 0 : (long long)st.st_size;
            }
            zy_obj_t item[4] = {
                is_str ? zy_obj_new_str(de->d_name, nlen)
                       : zy_obj_new_bytes(reinterpret_cast<const uint8_t *>(de->d_name), nlen),
                ZY_OBJ_NEW_SMALL_INT(is_dir ? ZY_S_IFDIR : ZY_S_IFREG),
                ZY_OBJ_NEW_SMALL_INT(0),
                zy_obj_new_int_from_ll(size),
            };
            zy_obj_list_append(list, zy_obj_new_tuple(4, item));
        }
        nlr_pop();
        closedir(dir);
    } else {
        closedir(dir);
        // The same exception goes on to the next handler once the handle is closed.
        nlr_jump(nlr.ret_val);
    }
    // The iterator runs over the finished list, so files created or removed during the loop do not
    // show up in it.
    return zy_getiter(list, nullptr);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(host_vfs_ilistdir_obj, 1, 2, host_vfs_ilistdir);

zy_obj_t host_vfs_mkdir(zy_obj_t self_in, zy_obj_t path_in) {
    (void)self_in;
    // The process's umask is taken off these permission bits.
    if (mkdir(path_arg(path_in), 0777) != 0) {
        raise_errno();
    }
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_2(host_vfs_mkdir_obj, host_vfs_mkdir);

zy_obj_t host_vfs_rmdir(zy_obj_t self_in, zy_obj_t path_in) {
    (void)self_in;
    // The host refuses a directory that still has entries, and that error is raised unchanged.
    if (rmdir(path_arg(path_in)) != 0) {
        raise_errno();
    }
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_2(host_vfs_rmdir_obj, host_vfs_rmdir);

zy_obj_t host_vfs_remove(zy_obj_t self_in, zy_obj_t path_in) {
    (void)self_in;
    const char *path = path_arg(path_in);
    struct stat st;
    // Directories get a fixed EISDIR and are left to rmdir. When stat fails, unlink still runs and
    // its own error is the one reported, so a dangling link can be removed.
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        zy_raise_OSError(EISDIR);
    }
    if (unlink(path) != 0) {
        raise_errno();
    }
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_2(host_vfs_remove_obj, host_vfs_remove);

zy_obj_t host_vfs_rename(zy_obj_t self_in, zy_obj_t old_in, zy_obj_t new_in) {
    (void)self_in;
    // An existing file at the new path is replaced, as POSIX rename does.
    if (rename(path_arg(old_in), path_arg(new_in)) != 0) {
        raise_errno();
    }
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_3(host_vfs_rename_obj, host_vfs_rename);

zy_obj_t host_vfs_chdir(zy_obj_t self_in, zy_obj_t path_in) {
    (void)self_in;
    // This moves the whole process, so every later relative path, including those of import checks
    // and open, resolves from the new folder.
    if (chdir(path_arg(path_in)) != 0) {
        raise_errno();
    }
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_2(host_vfs_chdir_obj, host_vfs_chdir);

zy_obj_t host_vfs_getcwd(zy_obj_t self_in) {
    (void)self_in;
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof(buf)) == nullptr) {
        raise_errno();
    }
    return zy_obj_new_str(buf, strlen(buf));
}
ZY_DEFINE_CONST_FUN_OBJ_1(host_vfs_getcwd_obj, host_vfs_getcwd);

// The host's filesystem is already there, so mounting has nothing to prepare and both arguments
// are ignored: mkfs formats nothing.
zy_obj_t host_vfs_mount(zy_obj_t self_in, zy_obj_t readonly, zy_obj_t mkfs) {
    (void)self_in;
    (void)readonly;
    (void)mkfs;
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_3(host_vfs_mount_obj, host_vfs_mount);

// There is no volume state to release; files already open keep their descriptors.
zy_obj_t host_vfs_umount(zy_obj_t self_in) {
    (void)self_in;
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_1(host_vfs_umount_obj, host_vfs_umount);

const zy_rom_map_elem_t host_vfs_locals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_open), ZY_ROM_PTR(&host_vfs_open_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_ilistdir), ZY_ROM_PTR(&host_vfs_ilistdir_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_mkdir), ZY_ROM_PTR(&host_vfs_mkdir_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_rmdir), ZY_ROM_PTR(&host_vfs_rmdir_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_chdir), ZY_ROM_PTR(&host_vfs_chdir_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_getcwd), ZY_ROM_PTR(&host_vfs_getcwd_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_remove), ZY_ROM_PTR(&host_vfs_remove_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_rename), ZY_ROM_PTR(&host_vfs_rename_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_stat), ZY_ROM_PTR(&host_vfs_stat_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_statvfs), ZY_ROM_PTR(&host_vfs_statvfs_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_mount), ZY_ROM_PTR(&host_vfs_mount_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_umount), ZY_ROM_PTR(&host_vfs_umount_obj)},
};
ZY_DEFINE_CONST_DICT(host_vfs_locals_dict, host_vfs_locals_table);

// Import checks enter here with a plain C path and get a status back instead of an exception,
// unlike the methods in the table above.
const zy_vfs_proto_t host_vfs_proto = {ZY_QSTR_protocol_vfs, host_vfs_import_stat};

ZY_DEFINE_CONST_OBJ_TYPE(host_type_vfs, ZY_QSTR_VfsHost, ZY_TYPE_FLAG_NONE, protocol,
                         &host_vfs_proto, locals_dict, &host_vfs_locals_dict);

// A constant object outside the collected heap can serve one interpreter after another, since it
// holds nothing that belongs to a run.
const host_vfs_obj_t host_vfs_root_obj = {{&host_type_vfs}};

} // namespace

void zarnic_host_vfs_mount_root() {
    // Making the new mount current sends relative paths to this volume as well. It writes
    // interpreter state, so the interpreter must already be started.
    ZY_STATE_VM(vfs_cur) = zy_vfs_mount_add("/", 1, ZY_OBJ_FROM_PTR(&host_vfs_root_obj));
}
