#pragma once
// The internal drive's block device: the flash region as the FAT library and the USB host see
// it, and the port's flash layer beneath it.
//
// Design note. The flash region holds 256 blocks of 512 bytes. The drive shows 257: block 0
// is a master boot record made up on every read (one FAT partition, type 0x06, starting at
// block 1 and 256 blocks long), and drive block n >= 1 is flash block n - 1. Writing block 0
// alone succeeds and changes nothing, so formatting tools may rewrite the table freely.
// Writes reach the flash at once, one erase and one whole-page program per 16 KiB page
// touched; flushing only deals with the instruction caches.

#include <cstddef>
#include <cstdint>

struct fs_user_mount_t;

constexpr uint32_t FILESYSTEM_BLOCK_SIZE = 512;

// ---- the drive view (portable) ----

// Sets the volume up over the flash: VfsFat type, native device with control calls, 512-byte
// blocks, the library volume on partition 1. Neither raises nor allocates.
void supervisor_flash_init_vfs(fs_user_mount_t *vfs);
// Ends a burst of writes: the dirty tick is released and the caches see the new contents.
void supervisor_flash_flush();
void supervisor_flash_release_cache();

// ---- the port's flash layer ----

void supervisor_flash_init();
uint32_t supervisor_flash_get_block_size();
uint32_t supervisor_flash_get_block_count();
// 0 on success; 1 for a block past the region; 2 when the block's page cannot be found.
uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t num_blocks);
// 0 on success; 1 when blocks remained at the end of the region. A page that cannot be
// erased or programmed resets the board into safe mode (flash write failure).
uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t num_blocks);
// Makes instruction fetches through the caches see the new flash contents.
void port_internal_flash_flush();
// Whether the region can hold a drive at all: always on the board; on the simulated board only
// while a drive file of the right size backs it.
bool port_internal_flash_available();
