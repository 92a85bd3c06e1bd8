// The internal drive's block device: the 257-block view over the 256 flash blocks (a made-up
// partition table in block 0), its control calls, and the dirty tracking of writes.

#include "supervisor/shared/flash.h"

#include <cstring>

#include "extmod/vfs_fat.h"
#include "supervisor/shared/tick.h"

namespace {

// Blocks have been written since the last flush; while set, the supervisor tick stays on.
bool filesystem_dirty;

void mark_dirty() {
    if (!filesystem_dirty) {
        supervisor_enable_tick();
        filesystem_dirty = true;
    }
}

void put_le32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// Drive block 0: a master boot record with one FAT partition covering the whole flash region.
// The addresses are given as LBA only (CHS fields 0xFF).
void build_partition_table(uint8_t *buf) {
    memset(buf, 0, FILESYSTEM_BLOCK_SIZE);
    uint8_t *entry = buf + 446;
    entry[0] = 0x00; // not bootable
    entry[1] = entry[2] = entry[3] = 0xFF;
    entry[4] = 0x06; // FAT16 or larger; the volume itself says which FAT it is
    entry[5] = entry[6] = entry[7] = 0xFF;
    put_le32(entry + 8, 1);
    put_le32(entry + 12, supervisor_flash_get_block_count());
    buf[510] = 0x55;
    buf[511] = 0xAA;
}

int flash_read_blocks(void *dev, uint8_t *buf, uint32_t block, uint32_t num_blocks) {
    (void)dev;
    if (num_blocks == 0) {
        return 0;
    }
    if (block == 0) {
        build_partition_table(buf);
        if (num_blocks == 1) {
            return 0;
        }
        return (int)supervisor_flash_read_blocks(buf + FILESYSTEM_BLOCK_SIZE, 0, num_blocks - 1);
    }
    return (int)supervisor_flash_read_blocks(buf, block - 1, num_blocks);
}

int flash_write_blocks(void *dev, uint8_t *buf, uint32_t block, uint32_t num_blocks) {
    (void)dev;
    if (block == 0) {
        // The partition table is made up on every read: rewriting it alone is accepted and
        // ignored; a transfer that also carries real blocks cannot be split here.
        return num_blocks > 1 ? 1 : 0;
    }
    uint32_t result = supervisor_flash_write_blocks(buf, block - 1, num_blocks);
    mark_dirty();
    return (int)result;
}

bool flash_ioctl(void *dev, uint32_t cmd, uint32_t arg, uint32_t *out) {
    (void)arg;
    *out = 0;
    switch (cmd) {
    case ZY_BLOCKDEV_IOCTL_INIT:
        supervisor_flash_init();
        return true;
    case ZY_BLOCKDEV_IOCTL_DEINIT:
    case ZY_BLOCKDEV_IOCTL_SYNC:
        supervisor_flash_flush();
        return true;
    case ZY_BLOCKDEV_IOCTL_BLOCK_COUNT:
        *out = supervisor_flash_get_block_count() + 1; // + the partition table
        return true;
    case ZY_BLOCKDEV_IOCTL_BLOCK_SIZE:
        *out = (uint32_t) static_cast<zy_vfs_blockdev_t *>(dev)->block_size;
        return true;
    default:
        return false;
    }
}

} // namespace

void supervisor_flash_init_vfs(fs_user_mount_t *vfs) {
    fat_vfs_init_native(vfs, 1, &vfs->blockdev, flash_read_blocks, flash_write_blocks, flash_ioctl);
}

void supervisor_flash_flush() {
    if (filesystem_dirty) {
        filesystem_dirty = false;
        supervisor_disable_tick();
    }
    port_internal_flash_flush();
}

void supervisor_flash_release_cache() {
    supervisor_flash_flush();
}
