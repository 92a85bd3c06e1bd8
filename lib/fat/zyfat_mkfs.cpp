// zyfat formatting: chooses FAT12/16/32 and the cluster size for a volume and writes the
// boot sector, FSInfo, empty FATs, an empty root directory and, when asked, a partition table.

#include "lib/fat/zyfat_int.h"

namespace {

// One candidate layout. zf_try_layout also fills it for layouts it then turns down, so the fields
// count only after a successful return. Sector positions derived from it are relative to the
// volume; f_mkfs adds b_vol.
struct zf_layout_t {
    uint8_t type;
    uint32_t au;    // sectors per cluster
    uint32_t rsvd;  // reserved sectors
    uint32_t nfats; // FAT copies
    uint32_t fatsz; // sectors per FAT
    uint32_t nroot; // root entries (FAT12/16)
    uint32_t nclst; // clusters
};

// Root directory entries for a FAT12/16 volume: 512, or fewer on a tiny volume so that the
// root takes at most an eighth of it.
uint32_t zf_root_entries(uint32_t sz) {
    // A sector holds 16 entries, so (n / 16) * 8 > sz asks whether the root would exceed an eighth
    // of the volume. With sz = 100, 512 gives 256 and 256 gives 128, both too many; 128 gives 64,
    // so the root gets 128 entries in 8 sectors.
    uint32_t n = 512;
    while (n > 16 && (n / 16) * 8 > sz) {
        n /= 2;
    }
    return n;
}

// Fits one type and cluster size to sz sectors and reports whether the cluster count falls in that
// type's range. Readers tell the FAT type by the count alone, so a count outside the range would
// be read as another type. For 2880 sectors, FAT12 and au 1: 32 root sectors, est 2847, 4274 FAT
// bytes in 9 sectors, 42 sectors of metadata, 2838 clusters.
bool zf_try_layout(uint32_t sz, uint8_t type, uint32_t au, zf_layout_t *L) {
    L->type = type;
    L->au = au;
    L->nfats = 1;
    L->rsvd = type == FS_FAT32 ? 32 : 1;
    L->nroot = type == FS_FAT32 ? 0 : zf_root_entries(sz);
    uint32_t rootsec = L->nroot / 16;
    if (sz <= L->rsvd + rootsec + 2) {
        return false;
    }
    // The estimate leaves out the FATs themselves, so the FAT may come out a little long but never
    // too short for nclst. The + 2 covers the two reserved entries before cluster 2; FAT12 packs
    // two entries into three bytes.
    uint64_t est = (sz - L->rsvd - rootsec) / au; // an upper bound of the cluster count
    uint64_t bytes = type == FS_FAT12   ? ((est + 2) * 3 + 1) / 2
                     : type == FS_FAT16 ? (est + 2) * 2
                                        : (est + 2) * 4;
    L->fatsz = uint32_t((bytes + 511) / 512);
    uint64_t meta = uint64_t(L->rsvd) + uint64_t(L->nfats) * L->fatsz + rootsec;
    // At least one data cluster must remain, which also keeps sz - meta below from wrapping.
    if (meta + au > sz) {
        return false;
    }
    L->nclst = uint32_t((sz - meta) / au);
    switch (type) {
    case FS_FAT12:
        return L->nclst >= 1 && L->nclst <= 4084;
    case FS_FAT16:
        return L->nclst >= 4085 && L->nclst <= 65524;
    default:
        return L->nclst >= 65525 && L->nclst <= 0x0FFFFFF5;
    }
}

uint32_t zf_auto_au32(uint32_t sz) {
    if (sz <= 524288) { // 256 MiB
        return 1;
    }
    if (sz <= 16777216) { // 8 GiB
        return 8;
    }
    if (sz <= 33554432) {
        return 16;
    }
    return sz <= 67108864 ? 32 : 64;
}

// Here au is in sectors, and 0 leaves the cluster size free. A FAT32 layout that does not fit is
// final only when FM_FAT is absent; otherwise the search goes on with FAT12 and FAT16.
FRESULT zf_choose_layout(uint32_t sz, uint8_t opt, uint32_t au, zf_layout_t *L) {
    bool fat = (opt & FM_FAT) != 0, fat32 = (opt & FM_FAT32) != 0;
    // Either type allowed: FAT32 from 64 MiB up, where its cluster count is comfortable.
    if (fat32 && (!fat || sz >= 131072)) {
        if (zf_try_layout(sz, FS_FAT32, au ? au : zf_auto_au32(sz), L)) {
            return FR_OK;
        }
        if (!fat) {
            return FR_MKFS_ABORTED;
        }
    }
    if (au) {
        return (zf_try_layout(sz, FS_FAT12, au, L) || zf_try_layout(sz, FS_FAT16, au, L))
                   ? FR_OK
                   : FR_MKFS_ABORTED;
    }
    // Starts at the smallest cluster size, up to 64, that keeps the count at about 32768 or less,
    // then only grows. For 100000 sectors, 1 and 2 cover too little (32768 and 65536), so it
    // starts at 4: about 25000 clusters, too many for FAT12 but right for FAT16.
    uint32_t a = 1;
    while (a < 64 && a * 32768 < sz) {
        a *= 2;
    }
    for (; a <= 64; a *= 2) {
        if (zf_try_layout(sz, FS_FAT12, a, L) || zf_try_layout(sz, FS_FAT16, a, L)) {
            return FR_OK;
        }
    }
    return FR_MKFS_ABORTED;
}

FRESULT zf_write(zyfat_vol_t *fs, const uint8_t *buf, uint32_t sect) {
    return zf_disk_write(fs, buf, sect, 1);
}

} // namespace

FRESULT f_mkfs(zyfat_vol_t *fs, uint8_t opt, uint32_t au, void *work, uint32_t len) {
    if (!fs) {
        return FR_INVALID_OBJECT;
    }
    if (!fs->disk || !fs->disk->write) {
        return FR_NOT_ENABLED;
    }
    fs->fs_type = 0;
    fs->wflag = 0;
    fs->winsect = NO_SECTOR;
    uint8_t st = zf_disk_status(fs, true);
    if (st & (STA_NOINIT | STA_NODISK)) {
        return FR_NOT_READY;
    }
    if (st & STA_PROTECT) {
        return FR_WRITE_PROTECTED;
    }
    if ((opt & (FM_FAT | FM_FAT32)) == 0 || fs->part > 4) {
        return FR_INVALID_PARAMETER;
    }
    if (au != 0) {
        if (au < 512 || au > 65536 || (au & (au - 1)) != 0) {
            return FR_INVALID_PARAMETER;
        }
        au /= 512;
    }
    uint8_t *buf = (work && len >= 512) ? static_cast<uint8_t *>(work) : fs->win;
    uint32_t nbuf = (work && len >= 512) ? len / 512 : 1;

    uint32_t sz_disk = 0;
    if (fs->disk->sector_count) {
        if (fs->disk->sector_count(fs->drv, &sz_disk) != RES_OK) {
            sz_disk = 0;
        }
    } else if (!fs->disk->ioctl || fs->disk->ioctl(fs->drv, GET_SECTOR_COUNT, &sz_disk) != RES_OK) {
        sz_disk = 0;
    }
    if (sz_disk == 0) {
        return FR_DISK_ERR;
    }
    uint32_t b_vol, sz_vol;
    bool make_mbr = false;
    if (fs->part != 0) {
        // Format inside an existing partition.
        FRESULT res = zf_disk_read(fs, buf, 0, 1);
        if (res != FR_OK) {
            return res;
        }
        const uint8_t *pe = buf + MBR_TABLE + 16 * (fs->part - 1);
        if (ld16(buf + BS_SIG) != 0xAA55 || pe[4] == 0) {
            return FR_MKFS_ABORTED;
        }
        b_vol = ld32(pe + 8);
        sz_vol = ld32(pe + 12);
        if (b_vol == 0 || sz_vol == 0 || b_vol > sz_disk || sz_vol > sz_disk - b_vol) {
            return FR_MKFS_ABORTED;
        }
    } else if (opt & FM_SFD) {
        b_vol = 0;
        sz_vol = sz_disk;
    } else {
        b_vol = sz_disk >= 131072 ? 2048 : sz_disk >= 4096 ? 63 : 1;
        if (sz_disk <= b_vol) {
            return FR_MKFS_ABORTED;
        }
        sz_vol = sz_disk - b_vol;
        make_mbr = true;
    }
    if (sz_vol < 32) {
        return FR_MKFS_ABORTED;
    }
    zf_layout_t L;
    FRESULT res = zf_choose_layout(sz_vol, opt, au, &L);
    if (res != FR_OK) {
        return res;
    }
    bool f32 = L.type == FS_FAT32;
    uint32_t rootsec = L.nroot / 16;
    uint32_t fatbase = b_vol + L.rsvd;
    uint32_t meta_end = fatbase + L.nfats * L.fatsz + rootsec + (f32 ? L.au : 0);

    // Clear everything the volume's structures occupy: reserved area, FATs and root.
    memset(buf, 0, nbuf * 512);
    for (uint32_t s = b_vol; s < meta_end;) {
        uint32_t n = meta_end - s < nbuf ? meta_end - s : nbuf;
        res = zf_disk_write(fs, buf, s, n);
        if (res != FR_OK) {
            return res;
        }
        s += n;
    }

    // The first sector of each FAT: media entry, reserved entry, and FAT32's root cluster.
    // Written before the boot sector, so that a format cut short leaves no boot sector that
    // names FATs still blank: the next start sees no volume and formats again.
    memset(buf, 0, 512);
    if (L.type == FS_FAT12) {
        st32(buf, 0x00FFFFF8);
    } else if (L.type == FS_FAT16) {
        st32(buf, 0xFFFFFFF8);
    } else {
        st32(buf + 0, 0x0FFFFFF8);
        st32(buf + 4, 0x0FFFFFFF);
        st32(buf + 8, 0x0FFFFFFF);
    }
    for (uint32_t i = 0; i < L.nfats; i++) {
        res = zf_write(fs, buf, fatbase + i * L.fatsz);
        if (res != FR_OK) {
            return res;
        }
    }

    // Boot sector.
    memset(buf, 0, 512);
    static constexpr uint8_t jmp16[3] = {0xEB, 0x3C, 0x90}, jmp32[3] = {0xEB, 0x58, 0x90};
    memcpy(buf + BS_JMP, f32 ? jmp32 : jmp16, 3);
    memcpy(buf + BS_OEM, "ZARNIC  ", 8);
    st16(buf + BPB_BYTSEC, 512);
    buf[BPB_SECCLUS] = uint8_t(L.au);
    st16(buf + BPB_RSVD, uint16_t(L.rsvd));
    buf[BPB_NFATS] = uint8_t(L.nfats);
    st16(buf + BPB_ROOTENT, uint16_t(L.nroot));
    if (sz_vol < 0x10000 && !f32) {
        st16(buf + BPB_TOTSEC16, uint16_t(sz_vol));
    } else {
        st32(buf + BPB_TOTSEC32, sz_vol);
    }
    buf[BPB_MEDIA] = 0xF8;
    st16(buf + BPB_SECTRK, 63);
    st16(buf + BPB_HEADS, 255);
    st32(buf + BPB_HIDDEN, b_vol);
    uint32_t vsn = make_volid();
    if (f32) {
        st32(buf + BPB_FATSZ32, L.fatsz);
        st32(buf + BPB_ROOTCLUS, 2);
        st16(buf + BPB_FSINFO, 1);
        st16(buf + BPB_BKBOOT, 6);
        buf[BS_DRVNUM32] = 0x80;
        buf[BS_BOOTSIG32] = 0x29;
        st32(buf + BS_VOLID32, vsn);
        memcpy(buf + BS_VOLLAB32, "NO NAME    FAT32   ", 19);
    } else {
        st16(buf + BPB_FATSZ16, uint16_t(L.fatsz));
        buf[BS_DRVNUM] = 0x80;
        buf[BS_BOOTSIG] = 0x29;
        st32(buf + BS_VOLID, vsn);
        memcpy(buf + BS_VOLLAB, L.type == FS_FAT12 ? "NO NAME    FAT12   " : "NO NAME    FAT16   ",
               19);
    }
    st16(buf + BS_SIG, 0xAA55);
    res = zf_write(fs, buf, b_vol);
    if (res == FR_OK && f32) {
        res = zf_write(fs, buf, b_vol + 6);
    }
    if (res != FR_OK) {
        return res;
    }
    if (f32) {
        memset(buf, 0, 512);
        st32(buf + FSI_LEADSIG, 0x41615252);
        st32(buf + FSI_STRUCSIG, 0x61417272);
        st32(buf + FSI_FREE, L.nclst - 1);
        st32(buf + FSI_NXTFREE, 2);
        st32(buf + FSI_TRAILSIG, 0xAA550000);
        res = zf_write(fs, buf, b_vol + 1);
        if (res == FR_OK) {
            res = zf_write(fs, buf, b_vol + 7);
        }
        if (res != FR_OK) {
            return res;
        }
    }

    if (make_mbr) {
        memset(buf, 0, 512);
        uint8_t *pe = buf + MBR_TABLE;
        pe[0] = 0x00;
        pe[1] = pe[2] = pe[3] = 0xFF; // addresses are given as LBA only
        pe[4] = L.type == FS_FAT12   ? 0x01
                : L.type == FS_FAT16 ? (sz_vol < 0x10000 ? 0x04 : 0x06)
                                     : 0x0C;
        pe[5] = pe[6] = pe[7] = 0xFF;
        st32(pe + 8, b_vol);
        st32(pe + 12, sz_vol);
        st16(buf + BS_SIG, 0xAA55);
        res = zf_write(fs, buf, 0);
        if (res != FR_OK) {
            return res;
        }
    }
    if (buf == fs->win) {
        fs->winsect = NO_SECTOR;
    }
    if (fs->disk->sync) {
        return fs->disk->sync(fs->drv) == RES_OK ? FR_OK : FR_DISK_ERR;
    }
    if (fs->disk->ioctl) {
        DRESULT r = fs->disk->ioctl(fs->drv, CTRL_SYNC, nullptr);
        return (r == RES_OK || r == RES_PARERR) ? FR_OK : FR_DISK_ERR;
    }
    return FR_OK;
}
