#pragma once
// The virtual file system layer: maps paths to mounted filesystem objects and forwards file
// operations to them as ordinary method calls, so any object with the right methods can be
// mounted. It also answers the importer's file-or-directory question, implements open(), gives
// the lexer and the .zyc loader a byte reader over a file, and adapts block devices.
//
// Design note. The mount table is a singly linked list headed by vm.vfs_mount_table (a
// collector root), newest mount first; the record for "/" matches every path, so anything
// behind it is never reached. A record's path is absolute and has no trailing slash (except
// "/" itself). vm.vfs_cur is the mount that receives relative paths unchanged, or null.

#include "py/obj.h"
#include "py/reader.h"

// What the importer learns about a path.
enum zy_import_stat_t : uint8_t {
    ZY_IMPORT_STAT_NO_EXIST = 0,
    ZY_IMPORT_STAT_DIR = 1,
    ZY_IMPORT_STAT_FILE = 2,
};

// File-mode bits of stat results.
enum : uint32_t {
    ZY_S_IFDIR = 0x4000,
    ZY_S_IFREG = 0x8000,
};

// Filesystem protocol, in the protocol slot of a filesystem type. A filesystem type without it
// is asked through its Python-level stat method instead.
struct zy_vfs_proto_t {
    uint16_t name; // ZY_QSTR_protocol_vfs
    zy_import_stat_t (*import_stat)(zy_obj_t self, const char *path);
};

struct zy_vfs_mount_t {
    const char *str; // mount path, absolute
    size_t len;
    zy_obj_t obj; // the filesystem object
    zy_vfs_mount_t *next;
};

// Lookup results besides a mount record.
#define ZY_VFS_ROOT (static_cast<zy_vfs_mount_t *>(nullptr)) // the bare root "/"
#define ZY_VFS_NONE (reinterpret_cast<zy_vfs_mount_t *>(1))  // no mount matches

// The mount for path, ZY_VFS_ROOT or ZY_VFS_NONE; *path_out is the sub-path handed to the
// filesystem (points into path, or at the constant "/").
zy_vfs_mount_t *zy_vfs_lookup_path(const char *path, const char **path_out);
// The same for a str or bytes object; *path_out becomes an object of the argument's type, or
// ZY_OBJ_NULL when no mount was found.
zy_vfs_mount_t *zy_vfs_lookup_path_obj(zy_obj_t path, zy_obj_t *path_out);
// Calls method meth_name of the mount's filesystem object. OSError ENODEV for ZY_VFS_NONE,
// EPERM for ZY_VFS_ROOT.
zy_obj_t zy_vfs_proxy_call(zy_vfs_mount_t *vfs, qstr meth_name, size_t n_args,
                           const zy_obj_t *args);

// Inserts a mount record at the head of the table (path must stay valid; it is copied to the
// heap when it is not an interned string's text). Returns the record.
zy_vfs_mount_t *zy_vfs_mount_add(const char *path, size_t len, zy_obj_t fs);
// Removes the mount named by a path string or identified by its filesystem object, then calls
// the object's umount(). OSError EINVAL when there is no such mount.
void zy_vfs_umount(zy_obj_t mnt);

// open(file, mode="r", buffering=-1, encoding=None): the built-in open and io.open.
zy_obj_t zy_vfs_open(size_t n_args, const zy_obj_t *args, zy_map_t *kw_args);
extern const zy_obj_fun_builtin_var_t zy_vfs_open_obj;

// Import status of a path; never raises for a missing path.
zy_import_stat_t zy_vfs_import_stat(const char *path);

// ---- block devices ----

enum : uint16_t {
    ZY_BLOCKDEV_FLAG_NATIVE = 0x0001,
    ZY_BLOCKDEV_FLAG_FREE_OBJ = 0x0002,
    ZY_BLOCKDEV_FLAG_HAVE_IOCTL = 0x0004,
    ZY_BLOCKDEV_FLAG_NO_FILESYSTEM = 0x0008,
    ZY_BLOCKDEV_FLAG_USB_WRITABLE = 0x0010,
    ZY_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED = 0x0020,
    ZY_BLOCKDEV_FLAG_LOCKED = 0x0040,
    ZY_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION = 0x0080,
};

enum : uint8_t {
    ZY_BLOCKDEV_IOCTL_INIT = 1,
    ZY_BLOCKDEV_IOCTL_DEINIT = 2,
    ZY_BLOCKDEV_IOCTL_SYNC = 3,
    ZY_BLOCKDEV_IOCTL_BLOCK_COUNT = 4,
    ZY_BLOCKDEV_IOCTL_BLOCK_SIZE = 5,
    ZY_BLOCKDEV_IOCTL_BLOCK_ERASE = 6,
};

// Native device functions (ZY_BLOCKDEV_FLAG_NATIVE): word 1 of readblocks/writeblocks/ioctl is
// the device pointer, word 2 the function, cast to one of these.
typedef int (*zy_blockdev_native_rw_t)(void *dev, uint8_t *buf, uint32_t block_num,
                                       uint32_t num_blocks);
typedef bool (*zy_blockdev_native_ioctl_t)(void *dev, uint32_t cmd, uint32_t arg, uint32_t *out);

// For a Python device the words are a loaded method (method, self) and room for the call's
// arguments, so a call needs no allocation.
struct zy_vfs_blockdev_t {
    uint16_t flags;
    size_t block_size;
    zy_obj_t readblocks[5];
    zy_obj_t writeblocks[5]; // [0] null when the device cannot write
    union {
        zy_obj_t ioctl[4];
        struct {
            zy_obj_t sync[2]; // may be null
            zy_obj_t count[2];
        } old;
    } u;
};

// Loads the device's methods (readblocks is required: AttributeError without it).
void zy_vfs_blockdev_init(zy_vfs_blockdev_t *bdev, zy_obj_t obj);
// 0 or a negative error number; never raise for the device's own failures.
int zy_vfs_blockdev_read(zy_vfs_blockdev_t *bdev, size_t block_num, size_t num_blocks,
                         uint8_t *buf);
int zy_vfs_blockdev_write(zy_vfs_blockdev_t *bdev, size_t block_num, size_t num_blocks,
                          const uint8_t *buf);
zy_obj_t zy_vfs_blockdev_ioctl(zy_vfs_blockdev_t *bdev, uintptr_t cmd, uintptr_t arg);

// ---- the file reader ----

// Reader capacities: two and one heap blocks less the record's header.
#define ZY_READER_VFS_DEFAULT_BUFSIZE (25)
#define ZY_READER_VFS_MIN_BUFSIZE     (9)
#define ZY_READER_VFS_MAX_BUFSIZE     (255)

struct zy_reader_vfs_t {
    zy_obj_t file;
    uint8_t bufpos;
    uint8_t buflen;
    uint8_t bufsize;
    uint8_t buf[];
};
