#pragma once
// zyfat: the FAT12/16/32 filesystem library behind VfsFat and the zarnic-drive tool.
// Every call takes the volume object; the block device is reached through a small driver
// table (zyfat_diskio_t) with a context pointer, so any storage can sit underneath.
//
// Design note. A volume owns exactly one 512-byte sector window: FAT sectors, directory
// sectors and partial data sectors all pass through it, and whole data sectors go straight
// between the caller's buffer and the device. Nothing is allocated: every buffer lives in
// the volume, the file or directory object, or the caller's memory. Everything read from the
// device is outside input: cluster numbers are range-checked on every step, every chain walk
// is bounded by the cluster count and every directory walk by the largest legal directory,
// so a hostile image yields FR_INT_ERR or FR_NO_FILESYSTEM, never a fault or a hang.
// Names at the API are UTF-8; on disk long names are UTF-16 and short names code page 437.

#include <cstddef>
#include <cstdint>

// ---- results (the numbers are part of the interface: callers index tables by them) ----
enum FRESULT : uint8_t {
    FR_OK = 0,                   // succeeded
    FR_DISK_ERR = 1,             // the device reported an error
    FR_INT_ERR = 2,              // inconsistent filesystem structure
    FR_NOT_READY = 3,            // the device is not ready
    FR_NO_FILE = 4,              // no such file
    FR_NO_PATH = 5,              // a directory on the way does not exist
    FR_INVALID_NAME = 6,         // the path is not a valid name
    FR_DENIED = 7,               // not allowed (read-only entry, non-empty directory, full)
    FR_EXIST = 8,                // the name is already taken
    FR_INVALID_OBJECT = 9,       // the file or directory object is not open / stale
    FR_WRITE_PROTECTED = 10,     // the device is write-protected
    FR_INVALID_DRIVE = 11,       // no such partition
    FR_NOT_ENABLED = 12,         // the volume has no driver
    FR_NO_FILESYSTEM = 13,       // no valid FAT volume found
    FR_MKFS_ABORTED = 14,        // the requested format does not fit the volume
    FR_TIMEOUT = 15,             // (not produced: no file-sharing locks)
    FR_LOCKED = 16,              // (not produced: no file-sharing locks)
    FR_NOT_ENOUGH_CORE = 17,     // a caller-supplied buffer is too small
    FR_TOO_MANY_OPEN_FILES = 18, // (not produced)
    FR_INVALID_PARAMETER = 19,   // a bad argument
};
static constexpr int ZYFAT_RESULT_COUNT = 20;

// Words for a result, for messages in tools and tests ("no such file").
const char *zyfat_result_text(FRESULT res);

// ---- driver interface ----
enum DRESULT : uint8_t { RES_OK = 0, RES_ERROR = 1, RES_WRPRT = 2, RES_NOTRDY = 3, RES_PARERR = 4 };

// Device status bits returned by IOCTL_INIT and IOCTL_STATUS.
static constexpr uint8_t STA_NOINIT = 0x01;
static constexpr uint8_t STA_NODISK = 0x02;
static constexpr uint8_t STA_PROTECT = 0x04;

// ioctl commands. CTRL_SYNC takes no buffer; GET_SECTOR_COUNT stores a uint32_t; GET_SECTOR_SIZE
// a uint16_t; GET_BLOCK_SIZE a uint32_t (erase block in sectors); IOCTL_INIT and IOCTL_STATUS
// store a uint8_t of STA_* bits. A driver answers what it can and RES_PARERR to the rest.
enum : uint8_t {
    CTRL_SYNC = 0,
    GET_SECTOR_COUNT = 1,
    GET_SECTOR_SIZE = 2,
    GET_BLOCK_SIZE = 3,
    CTRL_TRIM = 4,
    IOCTL_INIT = 5,
    IOCTL_STATUS = 6,
};

// The block device. `read` and `write` move whole 512-byte sectors; `ioctl` is optional
// (null: always ready and writable, no sync, unknown size). `sync` and `sector_count` are
// optional shortcuts; when null the library asks `ioctl` (CTRL_SYNC, GET_SECTOR_COUNT).
struct zyfat_diskio_t {
    DRESULT (*read)(void *drv, uint8_t *buff, uint32_t sector, uint32_t count);
    DRESULT (*write)(void *drv, const uint8_t *buff, uint32_t sector, uint32_t count);
    DRESULT (*ioctl)(void *drv, uint8_t cmd, void *buff);
    DRESULT (*sync)(void *drv);
    DRESULT (*sector_count)(void *drv, uint32_t *count);
};

// Hooks: the time stamp for new and modified entries ((year-1980)<<25 | month<<21 | day<<16 |
// hour<<11 | minute<<5 | second/2) and the serial number of a new volume. The library holds
// weak defaults (2000-01-01 00:00:00; a simple counter); a program overrides them by defining
// its own, or at run time with zyfat_set_hooks.
uint32_t get_fattime(void);
uint32_t make_volid(void);
void zyfat_set_hooks(uint32_t (*fattime)(void), uint32_t (*volid)(void));

// ---- sizes and flags ----
static constexpr uint32_t ZYFAT_SECTOR_SIZE = 512;
static constexpr int ZYFAT_LFN_MAX = 255;  // UTF-16 units of a long name
static constexpr int ZYFAT_NAME_BUF = 768; // UTF-8 bytes of the longest name + NUL
static constexpr int ZYFAT_LABEL_BUF = 34; // UTF-8 bytes of the longest label + NUL

// FAT sub-types (zyfat_vol_t::fs_type; 0 means not mounted).
enum : uint8_t { FS_FAT12 = 1, FS_FAT16 = 2, FS_FAT32 = 3 };

// Open modes.
enum : uint8_t {
    FA_READ = 0x01,
    FA_WRITE = 0x02,
    FA_OPEN_EXISTING = 0x00,
    FA_CREATE_NEW = 0x04,
    FA_CREATE_ALWAYS = 0x08,
    FA_OPEN_ALWAYS = 0x10,
    FA_OPEN_APPEND = 0x30,
};

// Entry attributes.
enum : uint8_t {
    AM_RDO = 0x01,
    AM_HID = 0x02,
    AM_SYS = 0x04,
    AM_VOL = 0x08,
    AM_DIR = 0x10,
    AM_ARC = 0x20,
};

// mkfs options: FM_FAT (FAT12/16), FM_FAT32, FM_ANY (either; the library chooses by size),
// FM_SFD (the volume starts at sector 0, no partition table). FM_EXFAT is accepted in FM_ANY
// and otherwise ignored.
enum : uint8_t { FM_FAT = 0x01, FM_FAT32 = 0x02, FM_EXFAT = 0x04, FM_ANY = 0x07, FM_SFD = 0x08 };

// f_lseek offset that builds the fast-seek map into zyfat_file_t::cltbl.
static constexpr uint32_t CREATE_LINKMAP = 0xFFFFFFFFu;

// ---- objects ----
// The volume. Before the first call set `disk`, `drv` and `part` (0: the whole device, or the
// first FAT partition when sector 0 is a partition table; 1-4: that MBR partition). The rest
// is the library's. Plain data: zero-initialise it (or memset) once.
struct zyfat_vol_t {
    const zyfat_diskio_t *disk; // driver table
    void *drv;                  // driver context, passed to every driver call
    uint8_t part;               // partition selector (see above)
    uint8_t fs_type;            // FS_FAT12/16/32, 0 = not mounted
    uint8_t n_fats;             // number of FAT copies
    uint8_t wflag;              // the window holds unwritten changes
    uint8_t fsi_flag;           // FAT32 FSInfo needs writing
    uint16_t id;                // mount sequence: objects of an older mount are stale
    uint16_t csize;             // sectors per cluster
    uint16_t n_rootdir;         // root entries (FAT12/16)
    uint32_t n_fatent;          // clusters + 2 (valid cluster numbers are 2 .. n_fatent-1)
    uint32_t fsize;             // sectors per FAT
    uint32_t volbase;           // first sector of the volume
    uint32_t fatbase;           // first FAT sector
    uint32_t dirbase;           // root directory: first sector (FAT12/16) or cluster (FAT32)
    uint32_t database;          // first sector of cluster 2
    uint32_t volsize;           // sectors in the volume
    uint32_t fsi_sector;        // FSInfo sector (FAT32), 0 for none
    uint32_t last_clst;         // last allocated cluster (search hint), 0xFFFFFFFF unknown
    uint32_t free_clst;         // free clusters, 0xFFFFFFFF unknown
    uint32_t cdir;              // current directory cluster, 0 = root
    uint32_t winsect;           // sector held in win, 0xFFFFFFFF none
    uint16_t lfn_in[ZYFAT_LFN_MAX + 1];  // the name being looked up or created
    uint16_t lfn_ent[ZYFAT_LFN_MAX + 1]; // the long name of the entry just read
    uint8_t win[ZYFAT_SECTOR_SIZE];      // the sector window
};

// An open file. `cltbl` (optional) points at a caller-owned fast-seek map: word 0 holds its
// size in words; f_lseek(fp, CREATE_LINKMAP) fills it (or, when too small, stores the needed
// size in word 0 and returns FR_NOT_ENOUGH_CORE). Fast seek is used only while the file is
// not open for writing.
struct zyfat_file_t {
    zyfat_vol_t *fs;
    uint16_t id;
    uint8_t flag;      // FA_READ / FA_WRITE plus internal bits
    uint8_t err;       // sticky error: a failed transfer stops the object
    uint32_t sclust;   // first cluster, 0 for an empty file
    uint32_t fsize;    // size in bytes
    uint32_t fptr;     // position
    uint32_t clust;    // cluster holding byte fptr-1 (0 when fptr is 0)
    uint32_t dir_sect; // sector of the directory entry
    uint16_t dir_ofs;  // byte offset of the entry in that sector
    uint32_t *cltbl;   // fast-seek map or null
};

// An open directory (also the library's cursor for path lookups).
struct zyfat_dir_t {
    zyfat_vol_t *fs;
    uint16_t id;
    uint32_t sclust;  // first cluster, 0 for the fixed FAT12/16 root
    uint32_t clust;   // current cluster
    uint32_t sect;    // current sector
    uint32_t dptr;    // byte offset of the current entry
    uint32_t blk_ofs; // offset of the first entry (long-name part) of the current object
    uint8_t fn[12];   // short name being looked up or created, plus flags
};

// What f_stat and f_readdir report. fname is UTF-8 ("" at the end of a directory); altname
// is the short name.
struct zyfat_info_t {
    uint32_t fsize;
    uint16_t fdate; // (year-1980)<<9 | month<<5 | day
    uint16_t ftime; // hour<<11 | minute<<5 | second/2
    uint8_t fattrib;
    char altname[13];
    char fname[ZYFAT_NAME_BUF];
};

// ---- volume ----
FRESULT f_mount(zyfat_vol_t *fs);  // mount now (also done on demand by every call)
FRESULT f_umount(zyfat_vol_t *fs); // forget the mount (open objects become stale)
FRESULT f_mkfs(zyfat_vol_t *fs, uint8_t opt, uint32_t au, void *work, uint32_t len);
FRESULT f_getfree(zyfat_vol_t *fs, uint32_t *nclst);
FRESULT f_getlabel(zyfat_vol_t *fs, char *label, uint32_t *vsn); // label: ZYFAT_LABEL_BUF bytes
FRESULT f_setlabel(zyfat_vol_t *fs, const char *label);
FRESULT f_chdir(zyfat_vol_t *fs, const char *path);
FRESULT f_getcwd(zyfat_vol_t *fs, char *buff, uint32_t len);

// ---- files ----
FRESULT f_open(zyfat_vol_t *fs, zyfat_file_t *fp, const char *path, uint8_t mode);
FRESULT f_close(zyfat_file_t *fp);
FRESULT f_read(zyfat_file_t *fp, void *buff, uint32_t btr, uint32_t *br);
// A full volume ends the write early: FR_OK with *bw < btw.
FRESULT f_write(zyfat_file_t *fp, const void *buff, uint32_t btw, uint32_t *bw);
// Beyond the end, a file open for writing grows (the gap reads as zeros); one open for reading
// stops at its end.
FRESULT f_lseek(zyfat_file_t *fp, uint32_t ofs);
FRESULT f_truncate(zyfat_file_t *fp); // cut the file at the current position
FRESULT f_sync(zyfat_file_t *fp);
inline uint32_t f_size(const zyfat_file_t *fp) {
    return fp->fsize;
}
inline uint32_t f_tell(const zyfat_file_t *fp) {
    return fp->fptr;
}
inline bool f_eof(const zyfat_file_t *fp) {
    return fp->fptr >= fp->fsize;
}

// ---- directories and names ----
FRESULT f_opendir(zyfat_vol_t *fs, zyfat_dir_t *dp, const char *path);
FRESULT f_closedir(zyfat_dir_t *dp);
FRESULT f_readdir(zyfat_dir_t *dp, zyfat_info_t *fno); // fno null rewinds
FRESULT f_stat(zyfat_vol_t *fs, const char *path, zyfat_info_t *fno);
FRESULT f_unlink(zyfat_vol_t *fs, const char *path); // file or empty directory
FRESULT f_rename(zyfat_vol_t *fs, const char *path_old, const char *path_new);
FRESULT f_mkdir(zyfat_vol_t *fs, const char *path);
FRESULT f_utime(zyfat_vol_t *fs, const char *path, const zyfat_info_t *fno); // fdate, ftime
FRESULT f_chmod(zyfat_vol_t *fs, const char *path, uint8_t attr, uint8_t mask);
