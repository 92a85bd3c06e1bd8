// The block-device adaptor: turns a Python object with readblocks/writeblocks/ioctl (or a record
// of native functions) into the fixed-size block calls that a filesystem driver makes.

#include "extmod/vfs.h"
#include "py/objarray.h"
#include "py/runtime.h"

void zy_vfs_blockdev_init(zy_vfs_blockdev_t *bdev, zy_obj_t obj) {
    zy_load_method(obj, ZY_QSTR_readblocks, bdev->readblocks);
    zy_load_method_maybe(obj, ZY_QSTR_writeblocks, bdev->writeblocks);
    zy_load_method_maybe(obj, ZY_QSTR_ioctl, bdev->u.ioctl);
    if (bdev->u.ioctl[0] != ZY_OBJ_NULL) {
        bdev->flags |= ZY_BLOCKDEV_FLAG_HAVE_IOCTL;
    } else {
        zy_load_method_maybe(obj, ZY_QSTR_sync, bdev->u.old.sync);
        zy_load_method(obj, ZY_QSTR_count, bdev->u.old.count);
    }
}

// Calls readblocks or writeblocks of a Python device; the device's answer or exception becomes
// an error number so that the filesystem driver above never sees a jump.
static int blockdev_call_py(zy_obj_t *meth, size_t block_num, size_t len, uint8_t *buf) {
    // A view over the caller's buffer, on the machine stack for the duration of the call, so
    // a block transfer allocates nothing.
    zy_obj_array_t view = {{&zy_type_memoryview}, 'B' | ZY_OBJ_ARRAY_TYPECODE_FLAG_RW, 0, len, buf};
    meth[2] = zy_obj_new_int_from_uint(block_num);
    meth[3] = ZY_OBJ_FROM_PTR(&view);
    volatile int result = -ZY_EIO;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zy_obj_t ret = zy_call_method_n_kw(2, 0, meth);
        if (ret == zy_const_none) {
            result = 0;
        } else {
            zy_int_t v = zy_obj_get_int(ret);
            result = v <= 0 ? (int)v : -ZY_EINVAL;
        }
        nlr_pop();
    }
    // The view lives in this frame: drop the argument words that point at it.
    meth[3] = ZY_OBJ_NULL;
    return result;
}

int zy_vfs_blockdev_read(zy_vfs_blockdev_t *bdev, size_t block_num, size_t num_blocks,
                         uint8_t *buf) {
    if (bdev->flags & ZY_BLOCKDEV_FLAG_NATIVE) {
        zy_blockdev_native_rw_t f = reinterpret_cast<zy_blockdev_native_rw_t>(bdev->readblocks[2]);
        return f(reinterpret_cast<void *>(bdev->readblocks[1]), buf, (uint32_t)block_num,
                 (uint32_t)num_blocks);
    }
    return blockdev_call_py(bdev->readblocks, block_num, num_blocks * bdev->block_size, buf);
}

int zy_vfs_blockdev_write(zy_vfs_blockdev_t *bdev, size_t block_num, size_t num_blocks,
                          const uint8_t *buf) {
    if (bdev->writeblocks[0] == ZY_OBJ_NULL) {
        return -ZY_EROFS;
    }
    // The device only reads the buffer; the view is marked writable because devices share one
    // buffer type for both directions.
    uint8_t *data = const_cast<uint8_t *>(buf);
    if (bdev->flags & ZY_BLOCKDEV_FLAG_NATIVE) {
        zy_blockdev_native_rw_t f = reinterpret_cast<zy_blockdev_native_rw_t>(bdev->writeblocks[2]);
        return f(reinterpret_cast<void *>(bdev->writeblocks[1]), data, (uint32_t)block_num,
                 (uint32_t)num_blocks);
    }
    return blockdev_call_py(bdev->writeblocks, block_num, num_blocks * bdev->block_size, data);
}

zy_obj_t zy_vfs_blockdev_ioctl(zy_vfs_blockdev_t *bdev, uintptr_t cmd, uintptr_t arg) {
    if (bdev->flags & ZY_BLOCKDEV_FLAG_HAVE_IOCTL) {
        if (bdev->flags & ZY_BLOCKDEV_FLAG_NATIVE) {
            zy_blockdev_native_ioctl_t f =
                reinterpret_cast<zy_blockdev_native_ioctl_t>(bdev->u.ioctl[2]);
            uint32_t out = 0;
            if (f(reinterpret_cast<void *>(bdev->u.ioctl[1]), (uint32_t)cmd, (uint32_t)arg, &out)) {
                return ZY_OBJ_NEW_SMALL_INT(out);
            }
            return zy_const_none;
        }
        bdev->u.ioctl[2] = ZY_OBJ_NEW_SMALL_INT(cmd);
        bdev->u.ioctl[3] = ZY_OBJ_NEW_SMALL_INT(arg);
        return zy_call_method_n_kw(2, 0, bdev->u.ioctl);
    }
    // A device of the older interface: sync() and count() only.
    switch (cmd) {
    case ZY_BLOCKDEV_IOCTL_SYNC:
        if (bdev->u.old.sync[0] != ZY_OBJ_NULL) {
            zy_call_method_n_kw(0, 0, bdev->u.old.sync);
        }
        return zy_const_none;
    case ZY_BLOCKDEV_IOCTL_BLOCK_COUNT:
        return zy_call_method_n_kw(0, 0, bdev->u.old.count);
    default:
        return zy_const_none;
    }
}
