#pragma once
// zyfat internals shared by the library's source files: on-disk field offsets, the window,
// FAT access, cluster chains, name parsing and directory walking. Not for users of the library.

#include "lib/fat/zyfat.h"

#include <cstring>

// ---- little-endian field access ----
inline uint16_t ld16(const uint8_t *p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t ld32(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void st16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void st32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// ---- boot sector fields ----
enum : uint16_t {
    BS_JMP = 0,
    BS_OEM = 3,
    BPB_BYTSEC = 11,
    BPB_SECCLUS = 13,
    BPB_RSVD = 14,
    BPB_NFATS = 16,
    BPB_ROOTENT = 17,
    BPB_TOTSEC16 = 19,
    BPB_MEDIA = 21,
    BPB_FATSZ16 = 22,
    BPB_SECTRK = 24,
    BPB_HEADS = 26,
    BPB_HIDDEN = 28,
    BPB_TOTSEC32 = 32,
    BS_DRVNUM = 36, // FAT12/16 extended fields
    BS_BOOTSIG = 38,
    BS_VOLID = 39,
    BS_VOLLAB = 43,
    BS_FSTYPE = 54,
    BPB_FATSZ32 = 36, // FAT32 fields
    BPB_EXTFLAGS = 40,
    BPB_FSVER = 42,
    BPB_ROOTCLUS = 44,
    BPB_FSINFO = 48,
    BPB_BKBOOT = 50,
    BS_DRVNUM32 = 64,
    BS_BOOTSIG32 = 66,
    BS_VOLID32 = 67,
    BS_VOLLAB32 = 71,
    BS_FSTYPE32 = 82,
    BS_SIG = 510,
    MBR_TABLE = 446,
    FSI_LEADSIG = 0,
    FSI_STRUCSIG = 484,
    FSI_FREE = 488,
    FSI_NXTFREE = 492,
    FSI_TRAILSIG = 508,
};

// ---- directory entry fields ----
enum : uint8_t {
    DIR_NAME = 0,
    DIR_ATTR = 11,
    DIR_NTRES = 12,
    DIR_CRTTIME10 = 13,
    DIR_CRTTIME = 14,
    DIR_CRTDATE = 16,
    DIR_ACCDATE = 18,
    DIR_CLUSHI = 20,
    DIR_WRTTIME = 22,
    DIR_WRTDATE = 24,
    DIR_CLUSLO = 26,
    DIR_SIZE = 28,
    LDIR_ORD = 0,
    LDIR_CHKSUM = 13,
};
static constexpr uint32_t SZDIRE = 32;
static constexpr uint8_t AM_LFN = 0x0F;       // attribute value of a long-name entry
static constexpr uint8_t AM_MASK = 0x3F;      // attribute bits that mean something
static constexpr uint8_t DDEM = 0xE5;         // deleted-entry mark
static constexpr uint8_t LLEF = 0x40;         // last long-name entry flag
static constexpr uint32_t MAX_DIR = 0x200000; // largest directory in bytes (65536 entries)
static constexpr uint8_t NT_BODY_LOWER = 0x08;
static constexpr uint8_t NT_EXT_LOWER = 0x10;

// zyfat_dir_t::fn[11] flags (NSFLAG): what parsing the last path segment found.
static constexpr int NSFLAG = 11;
enum : uint8_t {
    NS_LOSS = 0x01,   // the short name is not the name: needs a numeric tail
    NS_LFN = 0x02,    // a long-name entry is needed
    NS_LAST = 0x04,   // this is the last segment of the path
    NS_BODY = 0x08,   // short-name body is all lower case (stored as NT flag)
    NS_EXT = 0x10,    // short-name extension is all lower case
    NS_DOT = 0x20,    // "." or ".."
    NS_NONAME = 0x80, // the path names the start directory itself
};

// Internal zyfat_file_t::flag bits above the FA_* access bits.
static constexpr uint8_t FA_MODIFIED = 0x40;

static constexpr uint32_t NO_SECTOR = 0xFFFFFFFFu;
static constexpr uint32_t UNKNOWN = 0xFFFFFFFFu;

// ---- volume and window (zyfat_vol.cpp) ----
FRESULT zf_disk_read(zyfat_vol_t *fs, uint8_t *buf, uint32_t sect, uint32_t count);
FRESULT zf_disk_write(zyfat_vol_t *fs, const uint8_t *buf, uint32_t sect, uint32_t count);
FRESULT zf_sync_window(zyfat_vol_t *fs);
FRESULT zf_move_window(zyfat_vol_t *fs, uint32_t sect);
FRESULT zf_sync_fs(zyfat_vol_t *fs);
uint8_t zf_disk_status(zyfat_vol_t *fs, bool init);
// Mounts when needed; with `write` also checks that the device is writable.
FRESULT zf_find_volume(zyfat_vol_t *fs, bool write);
uint32_t zf_clst2sect(const zyfat_vol_t *fs, uint32_t clst); // 0 for an invalid cluster
inline bool zf_valid_clst(const zyfat_vol_t *fs, uint32_t c) {
    return c >= 2 && c < fs->n_fatent;
}
inline uint32_t zf_eoc(const zyfat_vol_t *fs) {
    return fs->fs_type == FS_FAT12 ? 0xFF8u : fs->fs_type == FS_FAT16 ? 0xFFF8u : 0x0FFFFFF8u;
}
inline uint32_t zf_cluster_bytes(const zyfat_vol_t *fs) {
    return uint32_t(fs->csize) * 512u;
}

// FAT access. zf_get_fat returns the entry (0 free, >= zf_eoc end of chain), 1 on a structure
// error (bad cluster argument) and 0xFFFFFFFF on a disk error.
uint32_t zf_get_fat(zyfat_vol_t *fs, uint32_t clst);
FRESULT zf_put_fat(zyfat_vol_t *fs, uint32_t clst, uint32_t val);
// Follows one link: FR_OK with *next a valid cluster, FR_NO_FILE at the end of the chain,
// FR_INT_ERR / FR_DISK_ERR otherwise.
FRESULT zf_next_clst(zyfat_vol_t *fs, uint32_t clst, uint32_t *next);
// Frees the chain from `clst`; when `pclst` is a cluster, it becomes the end of its chain.
FRESULT zf_remove_chain(zyfat_vol_t *fs, uint32_t clst, uint32_t pclst);
// Extends the chain ending at `clst` (0: starts a new chain). Returns the new cluster,
// 0 when the volume is full, 1 on a structure error, 0xFFFFFFFF on a disk error. When `clst`
// already has a successor, returns that one.
uint32_t zf_create_chain(zyfat_vol_t *fs, uint32_t clst);
FRESULT zf_clear_cluster(zyfat_vol_t *fs, uint32_t clst);

// ---- names (zyfat_name.cpp) ----
// Parses the next path segment from *path into fs->lfn_in and dp->fn; advances *path.
FRESULT zf_create_name(zyfat_dir_t *dp, const char **path);
uint8_t zf_sfn_sum(const uint8_t *sfn);
uint16_t zf_cp437_to_uni(uint8_t c);
// UTF-16 (NUL-terminated) to UTF-8; returns false when it does not fit.
bool zf_utf16_to_utf8(const uint16_t *src, char *dst, uint32_t cap);
// Short name (11 bytes + NT flags) to display form; into UTF-16 or UTF-8.
void zf_sfn_to_utf16(const uint8_t *sfn, uint8_t ntres, uint16_t *dst);
void zf_sfn_to_ascii(const uint8_t *sfn, char *dst); // raw "NAME.EXT", CP437 bytes as-is
// Makes numbered short name `seq` (NAME~seq) into dst from src.
void zf_gen_numname(uint8_t *dst, const uint8_t *src, const uint16_t *lfn, uint32_t seq);
bool zf_name_equal(const uint16_t *a, const uint16_t *b); // ASCII case-insensitive

// ---- directories (zyfat_dir.cpp) ----
uint32_t zf_ld_clust(const zyfat_vol_t *fs, const uint8_t *dir);
void zf_st_clust(const zyfat_vol_t *fs, uint8_t *dir, uint32_t cl);
uint32_t zf_dir_start(const zyfat_vol_t *fs, uint32_t clst); // 0 (root) -> real start
FRESULT zf_dir_sdi(zyfat_dir_t *dp, uint32_t ofs);
FRESULT zf_dir_next(zyfat_dir_t *dp, bool stretch);
uint8_t *zf_dir_entry(zyfat_dir_t *dp); // the current entry in the window (after move_window)
// Reads the next object (skipping deleted, dot and, unless vol, label entries); the long name
// goes to fs->lfn_ent ("" when none). FR_NO_FILE at the end.
FRESULT zf_dir_read(zyfat_dir_t *dp, bool vol);
FRESULT zf_dir_find(zyfat_dir_t *dp);
FRESULT zf_dir_register(zyfat_dir_t *dp);
// Finds n free entries in a row (growing the directory when needed); dp ends on the last.
// FR_DENIED when the directory or the volume is full.
FRESULT zf_dir_alloc(zyfat_dir_t *dp, int n);
FRESULT zf_dir_remove(zyfat_dir_t *dp);
FRESULT zf_follow_path(zyfat_dir_t *dp, const char *path);
void zf_get_fileinfo(zyfat_dir_t *dp, zyfat_info_t *fno);
