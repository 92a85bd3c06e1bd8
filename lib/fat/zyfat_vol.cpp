// zyfat volume layer: device access, the sector window, mounting, FAT entries and chains.

#include "lib/fat/zyfat_int.h"

namespace {

// Bumped on every mount so objects opened on an earlier mount are recognised as stale.
uint16_t zf_mount_seq;

// Entries are looked up by the numeric result code, so their order must match the values of
// FRESULT. The explicit size turns a surplus entry into a compile error, but a forgotten one would
// leave a null pointer at the end.
constexpr const char *const zf_result_texts[ZYFAT_RESULT_COUNT] = {
    "ok",
    "disk error",
    "corrupt filesystem",
    "device not ready",
    "no such file",
    "no such directory",
    "invalid name",
    "access denied (read-only, not empty or full)",
    "already exists",
    "invalid object",
    "write protected",
    "no such drive or partition",
    "volume not enabled",
    "no FAT filesystem",
    "volume does not fit the format",
    "timeout",
    "locked",
    "buffer too small",
    "too many open files",
    "invalid parameter",
};

} // namespace

// The cast to unsigned makes a negative code a huge number, so one comparison rejects values on
// both sides of the table.
const char *zyfat_result_text(FRESULT res) {
    return unsigned(res) < unsigned(ZYFAT_RESULT_COUNT) ? zf_result_texts[res] : "unknown error";
}

// ---- device ----

FRESULT zf_disk_read(zyfat_vol_t *fs, uint8_t *buf, uint32_t sect, uint32_t count) {
    // The driver table and each of its entries are optional, so both pointers are tested before
    // the call.
    if (!fs->disk || !fs->disk->read) {
        return FR_NOT_ENABLED;
    }
    return fs->disk->read(fs->drv, buf, sect, count) == RES_OK ? FR_OK : FR_DISK_ERR;
}

FRESULT zf_disk_write(zyfat_vol_t *fs, const uint8_t *buf, uint32_t sect, uint32_t count) {
    if (!fs->disk || !fs->disk->write) {
        return FR_NOT_ENABLED;
    }
    return fs->disk->write(fs->drv, buf, sect, count) == RES_OK ? FR_OK : FR_DISK_ERR;
}

static DRESULT zf_disk_ioctl(zyfat_vol_t *fs, uint8_t cmd, void *buf) {
    if (!fs->disk || !fs->disk->ioctl) {
        return RES_PARERR;
    }
    return fs->disk->ioctl(fs->drv, cmd, buf);
}

static FRESULT zf_disk_sync(zyfat_vol_t *fs) {
    if (fs->disk && fs->disk->sync) {
        return fs->disk->sync(fs->drv) == RES_OK ? FR_OK : FR_DISK_ERR;
    }
    // Without a sync entry the request goes through ioctl. RES_PARERR counts as success here
    // because zf_disk_ioctl returns it when the driver has no ioctl, and such a driver must not
    // make every sync fail.
    DRESULT r = zf_disk_ioctl(fs, CTRL_SYNC, nullptr);
    return (r == RES_OK || r == RES_PARERR) ? FR_OK : FR_DISK_ERR;
}

// Sector count of the device, 0 when the driver cannot tell.
static uint32_t zf_disk_sectors(zyfat_vol_t *fs) {
    uint32_t n = 0;
    if (fs->disk && fs->disk->sector_count) {
        return fs->disk->sector_count(fs->drv, &n) == RES_OK ? n : 0;
    }
    return zf_disk_ioctl(fs, GET_SECTOR_COUNT, &n) == RES_OK ? n : 0;
}

// Device status bits; a driver that cannot report status counts as ready and writable.
uint8_t zf_disk_status(zyfat_vol_t *fs, bool init) {
    uint8_t st = 0;
    if (zf_disk_ioctl(fs, init ? IOCTL_INIT : IOCTL_STATUS, &st) != RES_OK) {
        return 0;
    }
    return st;
}

// ---- window ----

FRESULT zf_sync_window(zyfat_vol_t *fs) {
    // wflag means the window holds changes not yet on the device. With the flag clear this costs
    // nothing, so callers can sync freely.
    if (!fs->wflag) {
        return FR_OK;
    }
    uint32_t s = fs->winsect;
    FRESULT res = zf_disk_write(fs, fs->win, s, 1);
    if (res != FR_OK) {
        return res;
    }
    fs->wflag = 0;
    // A FAT sector is mirrored into every further FAT copy.
    if (s >= fs->fatbase && s - fs->fatbase < fs->fsize) {
        // The same offset in each further copy lies fsize sectors on. With fatbase 32, fsize 100
        // and two FATs, a change to sector 40 is also written to sector 140.
        for (uint32_t i = 1; i < fs->n_fats; i++) {
            s += fs->fsize;
            res = zf_disk_write(fs, fs->win, s, 1);
            if (res != FR_OK) {
                return res;
            }
        }
    }
    return FR_OK;
}

// Makes the window hold the given sector. The one buffer is shared by FAT access, mounting and
// FSInfo, so pointers into fs->win and values not yet copied out are lost when the sector changes.
FRESULT zf_move_window(zyfat_vol_t *fs, uint32_t sect) {
    if (sect == fs->winsect) {
        return FR_OK;
    }
    // A changed sector has to reach the device before the read below overwrites the buffer; if
    // that write fails, the old sector stays in the window.
    FRESULT res = zf_sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    res = zf_disk_read(fs, fs->win, sect, 1);
    if (res != FR_OK) {
        // After a failed read the buffer contents are unknown. Forgetting the sector number forces
        // a real read next time instead of a false hit.
        fs->winsect = NO_SECTOR;
        return res;
    }
    fs->winsect = sect;
    return FR_OK;
}

// Writes in order: the pending window, then the FSInfo sector if its values changed, then the
// driver's own flush. The window must go first because its buffer is reused to build FSInfo.
FRESULT zf_sync_fs(zyfat_vol_t *fs) {
    FRESULT res = zf_sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    if (fs->fs_type == FS_FAT32 && fs->fsi_flag && fs->fsi_sector != 0) {
        memset(fs->win, 0, sizeof fs->win);
        st32(fs->win + FSI_LEADSIG, 0x41615252);
        st32(fs->win + FSI_STRUCSIG, 0x61417272);
        st32(fs->win + FSI_FREE, fs->free_clst);
        st32(fs->win + FSI_NXTFREE, fs->last_clst);
        st32(fs->win + FSI_TRAILSIG, 0xAA550000);
        // The buffer now holds the FSInfo image, so winsect must say so, or a later move to the
        // earlier sector would return this data as a hit.
        fs->winsect = fs->fsi_sector;
        res = zf_disk_write(fs, fs->win, fs->winsect, 1);
        if (res != FR_OK) {
            fs->winsect = NO_SECTOR;
            return res;
        }
        // Cleared after the write succeeded, so a failed attempt is repeated by the next sync.
        fs->fsi_flag = 0;
    }
    return zf_disk_sync(fs);
}

// ---- mounting ----

// 0: a FAT boot sector; 1: a valid sector that is not a FAT boot sector (maybe a partition
// table); 2: no boot signature; 3: disk error.
static int zf_check_fs(zyfat_vol_t *fs, uint32_t sect) {
    // Drops pending changes and the remembered sector, so the read really goes to the device even
    // if the same sector number was loaded before.
    fs->wflag = 0;
    fs->winsect = NO_SECTOR;
    if (zf_move_window(fs, sect) != FR_OK) {
        return 3;
    }
    const uint8_t *b = fs->win;
    if (ld16(b + BS_SIG) != 0xAA55) {
        return 2;
    }
    uint8_t j = b[BS_JMP];
    if (j != 0xEB && j != 0xE9 && j != 0xE8) {
        return 1;
    }
    // Only 512-byte sectors are accepted, since the window and all offset arithmetic use that
    // size. The test spc & (spc - 1) is zero just for powers of two: 8 & 7 is 0, but 6 & 5 is 4.
    uint8_t spc = b[BPB_SECCLUS];
    if (ld16(b + BPB_BYTSEC) != 512 || spc == 0 || (spc & (spc - 1)) != 0 ||
        ld16(b + BPB_RSVD) == 0 || (b[BPB_NFATS] != 1 && b[BPB_NFATS] != 2)) {
        return 1;
    }
    return 0;
}

// Finds and validates the volume; fills the geometry of fs.
static FRESULT zf_mount_volume(zyfat_vol_t *fs) {
    // Stays 0 until the last step, so a failure anywhere below leaves the volume unmounted and
    // zf_find_volume tries again on the next call.
    fs->fs_type = 0;
    if (!fs->disk || !fs->disk->read) {
        return FR_NOT_ENABLED;
    }
    uint8_t st = zf_disk_status(fs, true);
    if (st & (STA_NOINIT | STA_NODISK)) {
        return FR_NOT_READY;
    }
    if (fs->part > 4) {
        return FR_INVALID_DRIVE;
    }
    uint32_t bsect = 0;
    int fmt = zf_check_fs(fs, 0);
    if (fmt == 3) {
        return FR_DISK_ERR;
    }
    if (fs->part != 0 || fmt != 0) {
        // Sector 0 should be a partition table: take the chosen partition, or with part 0
        // the first one that holds a FAT volume.
        if (fmt != 1) {
            return FR_NO_FILESYSTEM; // no signature, or a plain volume when a partition was asked
        }
        // The start sectors are copied out first because zf_check_fs loads each candidate into the
        // window and so overwrites the partition table. A start of 0 marks an unused entry.
        uint32_t starts[4];
        for (int i = 0; i < 4; i++) {
            const uint8_t *pe = fs->win + MBR_TABLE + 16 * i;
            starts[i] = (pe[4] != 0 && ld32(pe + 12) != 0) ? ld32(pe + 8) : 0;
        }
        // Preset to a failure value, so a table with no usable entry ends in FR_NO_FILESYSTEM.
        fmt = 2;
        for (int i = 0; i < 4; i++) {
            // part counts from 1 and the table from 0, so part 2 selects entry 1.
            if (fs->part != 0 && i != fs->part - 1) {
                continue;
            }
            if (starts[i] == 0) {
                continue;
            }
            bsect = starts[i];
            fmt = zf_check_fs(fs, bsect);
            if (fmt == 0 || fmt == 3) {
                break;
            }
        }
        if (fmt == 3) {
            return FR_DISK_ERR;
        }
        if (fmt != 0) {
            return FR_NO_FILESYSTEM;
        }
    }

    const uint8_t *b = fs->win;
    // The 16-bit FAT size and total sector count are 0 when the value is held in the 32-bit field
    // instead.
    uint32_t fasize = ld16(b + BPB_FATSZ16);
    if (fasize == 0) {
        fasize = ld32(b + BPB_FATSZ32);
    }
    uint32_t nfats = b[BPB_NFATS];
    uint32_t csize = b[BPB_SECCLUS];
    uint32_t nrsv = ld16(b + BPB_RSVD);
    uint32_t nroot = ld16(b + BPB_ROOTENT);
    uint32_t tsect = ld16(b + BPB_TOTSEC16);
    if (tsect == 0) {
        tsect = ld32(b + BPB_TOTSEC32);
    }
    if (fasize == 0 || nroot % (512 / SZDIRE) != 0) {
        return FR_NO_FILESYSTEM;
    }
    // Summed in 64 bits so that a huge FAT size from a damaged boot sector cannot wrap and pass
    // the next check.
    uint64_t sysect = uint64_t(nrsv) + uint64_t(fasize) * nfats + nroot / (512 / SZDIRE);
    if (uint64_t(tsect) <= sysect) {
        return FR_NO_FILESYSTEM;
    }
    // With 2880 sectors, 1 reserved, two FATs of 9 and 14 root directory sectors, 33 sectors are
    // overhead and 2847 clusters of one sector remain, which makes the volume FAT12.
    uint32_t nclst = uint32_t((tsect - sysect) / csize);
    if (nclst == 0 || nclst > 0x0FFFFFF5) {
        return FR_NO_FILESYSTEM;
    }
    // The cluster count alone decides the type; the fields that differ between types are checked
    // against it further down.
    uint8_t type = nclst < 4085 ? FS_FAT12 : nclst < 65525 ? FS_FAT16 : FS_FAT32;
    uint32_t devsz = zf_disk_sectors(fs);
    // bsect is compared first so that devsz - bsect cannot go below zero. A device size of 0 means
    // unknown and skips the check.
    if (devsz != 0 && (bsect > devsz || tsect > devsz - bsect)) {
        return FR_NO_FILESYSTEM; // the volume claims more sectors than the device has
    }

    // Clusters are numbered from 2, because FAT entries 0 and 1 are reserved; n_fatent is
    // therefore one past the highest cluster number.
    fs->n_fatent = nclst + 2;
    fs->volbase = bsect;
    fs->volsize = tsect;
    fs->fatbase = bsect + nrsv;
    fs->database = bsect + uint32_t(sysect);
    fs->csize = uint16_t(csize);
    fs->n_fats = uint8_t(nfats);
    fs->fsize = fasize;
    fs->n_rootdir = uint16_t(nroot);
    fs->fsi_sector = 0;
    uint64_t need; // bytes of FAT needed for every entry
    if (type == FS_FAT32) {
        if (ld16(b + BPB_FSVER) != 0 || nroot != 0 || ld16(b + BPB_FATSZ16) != 0) {
            return FR_NO_FILESYSTEM;
        }
        // On FAT32 dirbase is the first cluster of the root directory; on FAT12 and FAT16, below,
        // it is a sector number.
        fs->dirbase = ld32(b + BPB_ROOTCLUS);
        if (!zf_valid_clst(fs, fs->dirbase)) {
            return FR_NO_FILESYSTEM;
        }
        need = uint64_t(fs->n_fatent) * 4;
        uint32_t fsi = ld16(b + BPB_FSINFO);
        if (fsi != 0 && fsi < nrsv) {
            fs->fsi_sector = bsect + fsi;
        }
    } else {
        if (nroot == 0) {
            return FR_NO_FILESYSTEM;
        }
        fs->dirbase = fs->fatbase + fasize * nfats;
        // A FAT12 entry takes one and a half bytes, rounded up: the 2849 entries for 2847 clusters
        // need 4274 bytes, which fit in 9 sectors (4608 bytes).
        need = type == FS_FAT16 ? uint64_t(fs->n_fatent) * 2 : (uint64_t(fs->n_fatent) * 3 + 1) / 2;
    }
    if (need > uint64_t(fasize) * 512) {
        return FR_NO_FILESYSTEM; // the FAT cannot describe every cluster
    }
    fs->free_clst = UNKNOWN;
    fs->last_clst = UNKNOWN;
    fs->fsi_flag = 0;
    // FSInfo only supplies hints. An unreadable sector, a wrong signature or an out-of-range value
    // leaves them UNKNOWN and does not fail the mount.
    if (fs->fsi_sector != 0 && zf_move_window(fs, fs->fsi_sector) == FR_OK &&
        ld32(fs->win + FSI_LEADSIG) == 0x41615252 && ld32(fs->win + FSI_STRUCSIG) == 0x61417272 &&
        ld32(fs->win + FSI_TRAILSIG) == 0xAA550000) {
        uint32_t fr = ld32(fs->win + FSI_FREE);
        uint32_t nx = ld32(fs->win + FSI_NXTFREE);
        if (fr <= nclst) {
            fs->free_clst = fr;
        }
        if (zf_valid_clst(fs, nx)) {
            fs->last_clst = nx;
        }
    }
    fs->cdir = 0;
    fs->id = ++zf_mount_seq;
    // The counter wraps after 65535; 0 is skipped so that no mount gets it as its id.
    if (fs->id == 0) {
        fs->id = ++zf_mount_seq;
    }
    fs->fs_type = type;
    return FR_OK;
}

// Entry check for volume operations: keeps an existing mount while the drive reports itself
// initialised, and otherwise mounts again, which gives the volume a new id.
FRESULT zf_find_volume(zyfat_vol_t *fs, bool write) {
    if (!fs) {
        return FR_INVALID_OBJECT;
    }
    if (fs->fs_type != 0) {
        uint8_t st = zf_disk_status(fs, false);
        if (!(st & STA_NOINIT)) {
            return (write && (st & STA_PROTECT)) ? FR_WRITE_PROTECTED : FR_OK;
        }
    }
    FRESULT res = zf_mount_volume(fs);
    if (res != FR_OK) {
        return res;
    }
    // The mount itself succeeded, so the volume stays usable for reading even when this write
    // request is refused.
    if (write && (zf_disk_status(fs, false) & STA_PROTECT)) {
        return FR_WRITE_PROTECTED;
    }
    return FR_OK;
}

FRESULT f_mount(zyfat_vol_t *fs) {
    if (!fs) {
        return FR_INVALID_OBJECT;
    }
    fs->wflag = 0;
    fs->winsect = NO_SECTOR;
    return zf_mount_volume(fs);
}

FRESULT f_umount(zyfat_vol_t *fs) {
    if (!fs) {
        return FR_INVALID_OBJECT;
    }
    // With fs_type 0 the next zf_find_volume mounts from scratch.
    fs->fs_type = 0;
    fs->wflag = 0;
    fs->winsect = NO_SECTOR;
    return FR_OK;
}

// ---- clusters and the FAT ----

uint32_t zf_clst2sect(const zyfat_vol_t *fs, uint32_t clst) {
    // 0 can serve as the error value because the data area starts after at least one reserved
    // sector.
    if (!zf_valid_clst(fs, clst)) {
        return 0;
    }
    return fs->database + (clst - 2) * fs->csize;
}

// Returns the entry's value, 1 for an invalid cluster or type, or 0xFFFFFFFF for a disk error. A
// FAT32 entry is masked to 28 bits, so it cannot be mistaken for the disk error.
uint32_t zf_get_fat(zyfat_vol_t *fs, uint32_t clst) {
    if (!zf_valid_clst(fs, clst)) {
        return 1;
    }
    switch (fs->fs_type) {
    case FS_FAT12: {
        uint32_t bc = clst + clst / 2;
        if (zf_move_window(fs, fs->fatbase + bc / 512) != FR_OK) {
            return 0xFFFFFFFF;
        }
        uint32_t w = fs->win[bc % 512];
        // The two bytes of an entry may lie in different sectors: cluster 341 starts at byte 511,
        // so its second byte is the first of the next sector. Hence the window is moved for each
        // byte.
        bc++;
        if (zf_move_window(fs, fs->fatbase + bc / 512) != FR_OK) {
            return 0xFFFFFFFF;
        }
        w |= uint32_t(fs->win[bc % 512]) << 8;
        // Two entries share three bytes. An odd cluster owns the upper 12 bits of the pair read,
        // an even one the lower 12.
        return (clst & 1) ? (w >> 4) : (w & 0xFFF);
    }
    case FS_FAT16:
        if (zf_move_window(fs, fs->fatbase + clst / 256) != FR_OK) {
            return 0xFFFFFFFF;
        }
        return ld16(fs->win + (clst % 256) * 2);
    case FS_FAT32:
        if (zf_move_window(fs, fs->fatbase + clst / 128) != FR_OK) {
            return 0xFFFFFFFF;
        }
        return ld32(fs->win + (clst % 128) * 4) & 0x0FFFFFFF;
    default:
        return 1;
    }
}

FRESULT zf_put_fat(zyfat_vol_t *fs, uint32_t clst, uint32_t val) {
    if (!zf_valid_clst(fs, clst)) {
        return FR_INT_ERR;
    }
    FRESULT res;
    switch (fs->fs_type) {
    case FS_FAT12: {
        // Only the entry's own nibbles change. Writing 0xABC for cluster 3 puts C in the high
        // nibble of byte 4 and 0xAB in byte 5.
        uint32_t bc = clst + clst / 2;
        res = zf_move_window(fs, fs->fatbase + bc / 512);
        if (res != FR_OK) {
            return res;
        }
        uint8_t *p = fs->win + bc % 512;
        *p = (clst & 1) ? uint8_t((*p & 0x0F) | ((val & 0x0F) << 4)) : uint8_t(val);
        // Set before the second move, so that if the entry crosses a sector boundary the first
        // half is written out.
        fs->wflag = 1;
        bc++;
        res = zf_move_window(fs, fs->fatbase + bc / 512);
        if (res != FR_OK) {
            return res;
        }
        p = fs->win + bc % 512;
        *p = (clst & 1) ? uint8_t(val >> 4) : uint8_t((*p & 0xF0) | ((val >> 8) & 0x0F));
        fs->wflag = 1;
        return FR_OK;
    }
    case FS_FAT16:
        res = zf_move_window(fs, fs->fatbase + clst / 256);
        if (res != FR_OK) {
            return res;
        }
        st16(fs->win + (clst % 256) * 2, uint16_t(val));
        fs->wflag = 1;
        return FR_OK;
    case FS_FAT32: {
        res = zf_move_window(fs, fs->fatbase + clst / 128);
        if (res != FR_OK) {
            return res;
        }
        uint8_t *p = fs->win + (clst % 128) * 4;
        // The top four bits are reserved and kept as found.
        st32(p, (val & 0x0FFFFFFF) | (ld32(p) & 0xF0000000));
        fs->wflag = 1;
        return FR_OK;
    }
    default:
        return FR_INT_ERR;
    }
}

// FR_NO_FILE reports the normal end of the chain; next is written only on FR_OK.
FRESULT zf_next_clst(zyfat_vol_t *fs, uint32_t clst, uint32_t *next) {
    uint32_t v = zf_get_fat(fs, clst);
    if (v == 0xFFFFFFFF) {
        return FR_DISK_ERR;
    }
    if (v >= zf_eoc(fs)) {
        return FR_NO_FILE;
    }
    if (!zf_valid_clst(fs, v)) {
        return FR_INT_ERR; // free, reserved or bad cluster inside a chain
    }
    *next = v;
    return FR_OK;
}

static void zf_note_free(zyfat_vol_t *fs, int delta) {
    if (fs->free_clst == UNKNOWN) {
        return;
    }
    // Adding -1 as unsigned wraps, so decrementing a count of 0 gives a huge value. Like a count
    // above the number of clusters, it shows the hint was wrong and resets it to UNKNOWN.
    uint32_t nv = fs->free_clst + uint32_t(delta);
    fs->free_clst = nv <= fs->n_fatent - 2 ? nv : UNKNOWN;
    fs->fsi_flag = 1;
}

FRESULT zf_remove_chain(zyfat_vol_t *fs, uint32_t clst, uint32_t pclst) {
    if (!zf_valid_clst(fs, clst)) {
        return FR_INT_ERR;
    }
    FRESULT res;
    // A valid pclst becomes the new end of the chain, before anything is freed, so the kept part
    // does not point at free clusters. Otherwise the whole chain from clst is removed.
    if (zf_valid_clst(fs, pclst)) {
        res = zf_put_fat(fs, pclst, 0x0FFFFFFF);
        if (res != FR_OK) {
            return res;
        }
    }
    // Each step frees one cluster, so a loop in the chain meets a free entry; the count bound
    // is only a second guard.
    for (uint32_t n = 0; n < fs->n_fatent; n++) {
        // The link must be read before the entry is zeroed, or the rest of the chain would be
        // lost.
        uint32_t nxt = zf_get_fat(fs, clst);
        if (nxt == 0) {
            break; // already free: nothing more to follow
        }
        if (nxt == 1) {
            return FR_INT_ERR;
        }
        if (nxt == 0xFFFFFFFF) {
            return FR_DISK_ERR;
        }
        res = zf_put_fat(fs, clst, 0);
        if (res != FR_OK) {
            return res;
        }
        zf_note_free(fs, 1);
        if (nxt >= zf_eoc(fs)) {
            break;
        }
        if (!zf_valid_clst(fs, nxt)) {
            return FR_INT_ERR;
        }
        clst = nxt;
    }
    return FR_OK;
}

// With clst 0 starts a new chain, otherwise extends the one ending at clst. Returns the new or
// already linked cluster, 0 when the volume is full, 1 for a bad chain or 0xFFFFFFFF for a disk
// error.
uint32_t zf_create_chain(zyfat_vol_t *fs, uint32_t clst) {
    uint32_t scl;
    if (clst == 0) {
        scl = fs->last_clst;
        if (!zf_valid_clst(fs, scl)) {
            scl = 1;
        }
    } else {
        uint32_t cs = zf_get_fat(fs, clst);
        if (cs < 2) {
            return 1;
        }
        // Must precede the range tests: this value is above zf_eoc and would pass as an
        // end-of-chain mark.
        if (cs == 0xFFFFFFFF) {
            return cs;
        }
        if (cs < fs->n_fatent) {
            return cs; // already followed by a cluster
        }
        if (cs < zf_eoc(fs)) {
            return 1; // out-of-range link
        }
        scl = clst;
    }
    if (fs->free_clst == 0) {
        return 0;
    }
    // The search starts just after scl and wraps to 2. With n_fatent 10 and scl 8 it tries 9, then
    // 2 to 8, which is all eight clusters.
    uint32_t ncl = scl;
    for (uint32_t n = 0;; n++) {
        if (n >= fs->n_fatent - 2) {
            return 0; // searched every cluster
        }
        ncl++;
        if (ncl >= fs->n_fatent) {
            ncl = 2;
        }
        uint32_t cs = zf_get_fat(fs, ncl);
        if (cs == 0) {
            break;
        }
        if (cs == 0xFFFFFFFF || cs == 1) {
            return cs;
        }
    }
    // The new cluster is marked as an end before it is linked, so if the second update fails the
    // old chain does not lead into a free entry.
    if (zf_put_fat(fs, ncl, 0x0FFFFFFF) != FR_OK) {
        return 0xFFFFFFFF;
    }
    if (clst != 0 && zf_put_fat(fs, clst, ncl) != FR_OK) {
        return 0xFFFFFFFF;
    }
    fs->last_clst = ncl;
    zf_note_free(fs, -1);
    // Needed besides zf_note_free, which returns early when the count is unknown although
    // last_clst has changed.
    fs->fsi_flag = 1;
    return ncl;
}

FRESULT zf_clear_cluster(zyfat_vol_t *fs, uint32_t clst) {
    // The window is about to serve as the zero buffer, so its pending change is saved first.
    FRESULT res = zf_sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    uint32_t sect = zf_clst2sect(fs, clst);
    if (sect == 0) {
        return FR_INT_ERR;
    }
    memset(fs->win, 0, sizeof fs->win);
    for (uint32_t i = 0; i < fs->csize; i++) {
        // Keeps the sector number in step with the buffer; after the loop the window validly holds
        // the cluster's last sector, all zeros.
        fs->winsect = sect + i;
        res = zf_disk_write(fs, fs->win, sect + i, 1);
        if (res != FR_OK) {
            fs->winsect = NO_SECTOR;
            return res;
        }
    }
    return FR_OK;
}

FRESULT f_getfree(zyfat_vol_t *fs, uint32_t *nclst) {
    FRESULT res = zf_find_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    // Without a plausible count every FAT entry is read once, which can be slow on a large volume.
    // The result is cached and flagged for the next FSInfo write.
    if (fs->free_clst > fs->n_fatent - 2) {
        uint32_t nfree = 0;
        for (uint32_t c = 2; c < fs->n_fatent; c++) {
            uint32_t v = zf_get_fat(fs, c);
            if (v == 0xFFFFFFFF) {
                return FR_DISK_ERR;
            }
            if (v == 0) {
                nfree++;
            }
        }
        fs->free_clst = nfree;
        fs->fsi_flag = 1;
    }
    if (nclst) {
        *nclst = fs->free_clst;
    }
    return FR_OK;
}

// ---- hooks ----

namespace {
uint32_t (*zf_time_hook)(void);
uint32_t (*zf_volid_hook)(void);
uint32_t zf_volid_counter;
} // namespace

void zyfat_set_hooks(uint32_t (*fattime)(void), uint32_t (*volid)(void)) {
    zf_time_hook = fattime;
    zf_volid_hook = volid;
}

// Being weak, this gives way to a strong definition elsewhere in the program. Without a hook it
// returns 1 January 2000 in packed FAT form: 20 years after 1980 at bit 25, month at 21, day at
// 16, giving 0x28210000.
__attribute__((weak)) uint32_t get_fattime(void) {
    if (zf_time_hook) {
        return zf_time_hook();
    }
    return (uint32_t(2000 - 1980) << 25) | (1u << 21) | (1u << 16);
}

__attribute__((weak)) uint32_t make_volid(void) {
    if (zf_volid_hook) {
        return zf_volid_hook();
    }
    // The counter step makes successive ids differ even when the clock stands still. From a start
    // of 0 the first step gives 12345, which is then mixed with the time.
    zf_volid_counter = zf_volid_counter * 1103515245u + 12345u;
    return zf_volid_counter ^ get_fattime();
}
