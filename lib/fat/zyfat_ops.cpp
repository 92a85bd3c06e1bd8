// zyfat namespace operations: directories, stat, unlink, rename, mkdir, the current
// directory, time stamps, attributes and the volume label.

#include "lib/fat/zyfat_int.h"

namespace {

// An open directory is usable only while its id equals the volume's, so a change of the volume's
// id makes objects opened earlier invalid. A closed or failed one has a null fs and is refused
// here as well.
FRESULT zf_validate_dir(zyfat_dir_t *dp) {
    if (!dp || !dp->fs || dp->fs->fs_type == 0 || dp->id != dp->fs->id) {
        return FR_INVALID_OBJECT;
    }
    return FR_OK;
}

// Looks up `path` for an operation on an existing named entry (not the root, ".", "..").
FRESULT zf_find_entry(zyfat_vol_t *fs, zyfat_dir_t *dj, const char *path, bool write) {
    if (!path) {
        return FR_INVALID_PARAMETER;
    }
    FRESULT res = zf_find_volume(fs, write);
    if (res != FR_OK) {
        return res;
    }
    dj->fs = fs;
    res = zf_follow_path(dj, path);
    if (res == FR_OK && (dj->fn[NSFLAG] & (NS_NONAME | NS_DOT))) {
        res = FR_INVALID_NAME;
    }
    return res;
}

// The parent directory of directory `cl` (real start cluster) from its ".." entry.
FRESULT zf_parent_of(zyfat_vol_t *fs, uint32_t cl, uint32_t *parent) {
    zyfat_dir_t dj;
    dj.fs = fs;
    dj.sclust = cl;
    FRESULT res = zf_dir_sdi(&dj, SZDIRE);
    if (res == FR_OK) {
        res = zf_move_window(fs, dj.sect);
    }
    if (res != FR_OK) {
        return res;
    }
    const uint8_t *d = zf_dir_entry(&dj);
    if (d[0] != '.' || d[1] != '.' || !(d[DIR_ATTR] & AM_DIR)) {
        return FR_INT_ERR;
    }
    *parent = zf_dir_start(fs, zf_ld_clust(fs, d));
    return FR_OK;
}

// The 11-byte, space-padded form of a label. Labels are upper-case ASCII: the bytes of a
// label are shown by other systems in their own code page, and checkers reject the rest.
// False when invalid.
bool zf_make_label(const char *label, uint8_t *out) {
    memset(out, ' ', 11);
    int n = 0;
    for (const uint8_t *s = reinterpret_cast<const uint8_t *>(label); *s; s++) {
        uint8_t c = *s;
        if (c >= 'a' && c <= 'z') {
            c = uint8_t(c - 32);
        }
        if (c < 0x20 || c >= 0x7F || strchr("\"*+,./:;<=>?[\\]|", c) || n >= 11) {
            return false;
        }
        out[n++] = c;
    }
    return true;
}

bool zf_label_blank(const uint8_t *lab) {
    for (int i = 0; i < 11; i++) {
        if (lab[i] != ' ') {
            return false;
        }
    }
    return true;
}

} // namespace

// On each failure after the argument check, dp->fs is cleared so that later calls refuse the
// object. The id is copied last, once the directory is positioned on its first entry.
FRESULT f_opendir(zyfat_vol_t *fs, zyfat_dir_t *dp, const char *path) {
    if (!dp || !path) {
        return FR_INVALID_OBJECT;
    }
    FRESULT res = zf_find_volume(fs, false);
    if (res != FR_OK) {
        dp->fs = nullptr;
        return res;
    }
    dp->fs = fs;
    res = zf_follow_path(dp, path);
    if (res == FR_OK) {
        // With NS_NONAME the path named the starting directory itself, so there is no entry to
        // read and dp->sclust is already right.
        if (!(dp->fn[NSFLAG] & NS_NONAME)) {
            const uint8_t *d = zf_dir_entry(dp);
            if (!(d[DIR_ATTR] & AM_DIR)) {
                res = FR_NO_PATH;
            } else {
                dp->sclust = zf_dir_start(fs, zf_ld_clust(fs, d));
            }
        }
        if (res == FR_OK) {
            res = zf_dir_sdi(dp, 0);
        }
    } else if (res == FR_NO_FILE) {
        res = FR_NO_PATH;
    }
    if (res != FR_OK) {
        dp->fs = nullptr;
        return res;
    }
    dp->id = fs->id;
    return FR_OK;
}

FRESULT f_closedir(zyfat_dir_t *dp) {
    FRESULT res = zf_validate_dir(dp);
    if (res == FR_OK) {
        dp->fs = nullptr;
    }
    return res;
}

// Gives one entry per call and reports the end as FR_OK with an empty fname. A null fno rewinds to
// the first entry.
FRESULT f_readdir(zyfat_dir_t *dp, zyfat_info_t *fno) {
    FRESULT res = zf_validate_dir(dp);
    if (res != FR_OK) {
        return res;
    }
    if (!fno) {
        return zf_dir_sdi(dp, 0);
    }
    fno->fname[0] = 0;
    fno->altname[0] = 0;
    fno->fsize = 0;
    fno->fattrib = 0;
    if (dp->sect == 0) {
        return FR_OK; // already at the end
    }
    res = zf_dir_read(dp, false);
    if (res == FR_OK) {
        zf_get_fileinfo(dp, fno);
        // Moves on ahead of the next call. If this was the last entry, dp->sect becomes 0 to mark
        // the end, while fno keeps the entry just read; the next call then returns the empty name.
        res = zf_dir_next(dp, false);
    }
    if (res == FR_NO_FILE) {
        dp->sect = 0;
        res = FR_OK;
    }
    return res;
}

FRESULT f_stat(zyfat_vol_t *fs, const char *path, zyfat_info_t *fno) {
    zyfat_dir_t dj;
    FRESULT res = zf_find_entry(fs, &dj, path, false);
    // With a null fno the call is a plain test for existence.
    if (res == FR_OK && fno) {
        zf_get_fileinfo(&dj, fno);
    }
    return res;
}

FRESULT f_unlink(zyfat_vol_t *fs, const char *path) {
    zyfat_dir_t dj;
    FRESULT res = zf_find_entry(fs, &dj, path, true);
    if (res != FR_OK) {
        return res;
    }
    // The attribute and cluster are copied out now, because the emptiness check below can load
    // another sector into the window that d points into.
    const uint8_t *d = zf_dir_entry(&dj);
    uint8_t attr = d[DIR_ATTR];
    uint32_t dclst = zf_ld_clust(fs, d);
    if (attr & AM_RDO) {
        return FR_DENIED;
    }
    if (attr & AM_DIR) {
        if (zf_dir_start(fs, dclst) == zf_dir_start(fs, 0)) {
            return FR_INT_ERR; // an entry that claims to be the root
        }
        if (dclst == fs->cdir) {
            return FR_DENIED; // the current directory stays
        }
        zyfat_dir_t sdj;
        sdj.fs = fs;
        sdj.sclust = dclst;
        res = zf_dir_sdi(&sdj, 0);
        if (res == FR_OK) {
            // FR_NO_FILE is the wanted answer here: it means the directory has no entries left to
            // list.
            res = zf_dir_read(&sdj, false);
            if (res == FR_OK) {
                return FR_DENIED; // not empty
            }
            if (res == FR_NO_FILE) {
                res = FR_OK;
            }
        }
        if (res != FR_OK) {
            return res;
        }
    }
    // The entry goes before its clusters. Stopping in between leaves clusters that no entry uses;
    // the other order could leave an entry pointing at clusters already given to another file.
    res = zf_dir_remove(&dj);
    // An empty file has start cluster 0 and no chain to free.
    if (res == FR_OK && dclst != 0) {
        res = zf_remove_chain(fs, dclst, 0);
    }
    if (res == FR_OK) {
        res = zf_sync_fs(fs);
    }
    return res;
}

FRESULT f_mkdir(zyfat_vol_t *fs, const char *path) {
    if (!path) {
        return FR_INVALID_PARAMETER;
    }
    FRESULT res = zf_find_volume(fs, true);
    if (res != FR_OK) {
        return res;
    }
    zyfat_dir_t dj;
    dj.fs = fs;
    res = zf_follow_path(&dj, path);
    if (res == FR_OK) {
        return FR_EXIST;
    }
    // Only FR_NO_FILE, where the parent exists and the last name does not, lets the work go on.
    // dj.sclust is then the parent directory.
    if (res != FR_NO_FILE) {
        return res;
    }
    // The results 0, 1 and 0xFFFFFFFF are not clusters but stand for no space, a damaged FAT and a
    // disk error.
    uint32_t dcl = zf_create_chain(fs, 0);
    if (dcl == 0) {
        return FR_DENIED;
    }
    if (dcl == 1) {
        return FR_INT_ERR;
    }
    if (dcl == 0xFFFFFFFF) {
        return FR_DISK_ERR;
    }
    uint32_t tm = get_fattime();
    // By FAT convention ".." holds 0 when the parent is the root, even on FAT32 where the root has
    // a real cluster.
    uint32_t pcl = dj.sclust == zf_dir_start(fs, 0) ? 0 : dj.sclust;
    // The new cluster is cleared and given its dot entries before zf_dir_register makes it
    // reachable, so the parent never points at old data. The zero bytes after the two entries also
    // mark the end of the directory.
    res = zf_clear_cluster(fs, dcl);
    if (res == FR_OK) {
        res = zf_move_window(fs, zf_clst2sect(fs, dcl));
    }
    if (res == FR_OK) {
        uint8_t *d = fs->win;
        for (int i = 0; i < 2; i++, d += SZDIRE) {
            memset(d, ' ', 11);
            d[0] = '.';
            if (i == 1) {
                d[1] = '.';
            }
            d[DIR_ATTR] = AM_DIR;
            st32(d + DIR_CRTTIME, tm);
            st32(d + DIR_WRTTIME, tm);
            st16(d + DIR_ACCDATE, uint16_t(tm >> 16));
            zf_st_clust(fs, d, i == 0 ? dcl : pcl);
        }
        // Marks the window as changed before zf_dir_register, which needs it for the parent's
        // sectors; without this the dot entries would be lost.
        fs->wflag = 1;
        res = zf_dir_register(&dj);
    }
    if (res == FR_OK) {
        uint8_t *d = zf_dir_entry(&dj);
        d[DIR_ATTR] = AM_DIR;
        st32(d + DIR_CRTTIME, tm);
        st32(d + DIR_WRTTIME, tm);
        st16(d + DIR_ACCDATE, uint16_t(tm >> 16));
        zf_st_clust(fs, d, dcl);
        fs->wflag = 1;
        res = zf_sync_fs(fs);
    } else {
        // Without a parent entry nothing would ever refer to the new cluster, so it is given back.
        // The original error is returned whatever comes of this.
        zf_remove_chain(fs, dcl, 0);
        zf_sync_fs(fs);
    }
    return res;
}

FRESULT f_rename(zyfat_vol_t *fs, const char *path_old, const char *path_new) {
    zyfat_dir_t djo;
    FRESULT res = zf_find_entry(fs, &djo, path_old, true);
    if (res != FR_OK) {
        return res;
    }
    if (!path_new) {
        return FR_INVALID_PARAMETER;
    }
    uint8_t buf[SZDIRE];
    memcpy(buf, zf_dir_entry(&djo), SZDIRE);
    bool is_dir = (buf[DIR_ATTR] & AM_DIR) != 0;
    uint32_t ocl = zf_ld_clust(fs, buf);

    zyfat_dir_t djn;
    djn.fs = fs;
    res = zf_follow_path(&djn, path_new);
    if (res == FR_OK) {
        if (djn.fn[NSFLAG] & (NS_NONAME | NS_DOT)) {
            return FR_INVALID_NAME;
        }
        // The same entry under another spelling (a change of case) is a plain rename.
        res = (djn.sclust == djo.sclust && djn.dptr == djo.dptr) ? FR_NO_FILE : FR_EXIST;
    }
    if (res != FR_NO_FILE) {
        return res;
    }
    if (djn.fn[NSFLAG] & NS_DOT) {
        return FR_INVALID_NAME;
    }
    uint32_t root = zf_dir_start(fs, 0);
    if (is_dir && djn.sclust != djo.sclust) {
        // A directory must not move into its own subtree: it would vanish into a loop.
        uint32_t cl = djn.sclust;
        for (uint32_t n = 0; cl != root; n++) {
            if (n >= fs->n_fatent || cl == zf_dir_start(fs, ocl)) {
                return FR_INVALID_NAME;
            }
            res = zf_parent_of(fs, cl, &cl);
            if (res != FR_OK) {
                return res;
            }
        }
    }
    res = zf_dir_register(&djn);
    if (res != FR_OK) {
        return res;
    }
    uint8_t *d = zf_dir_entry(&djn);
    memcpy(d + DIR_CRTTIME10, buf + DIR_CRTTIME10, SZDIRE - DIR_CRTTIME10);
    d[DIR_ATTR] = uint8_t(buf[DIR_ATTR] | (is_dir ? 0 : AM_ARC));
    // A file's new entry is written empty first and takes over the clusters only once the old
    // entry is gone, so that the two entries (often in different sectors) never point at one
    // chain together: a power cut in between leaves lost clusters at worst.
    bool hand_over = !is_dir && ocl != 0;
    uint32_t new_sect = djn.sect;
    if (hand_over) {
        zf_st_clust(fs, d, 0);
        st32(d + DIR_SIZE, 0);
    }
    fs->wflag = 1;
    if (is_dir && djn.sclust != djo.sclust && zf_valid_clst(fs, ocl)) {
        res = zf_move_window(fs, zf_clst2sect(fs, ocl));
        if (res != FR_OK) {
            return res;
        }
        uint8_t *dd = fs->win + SZDIRE;
        if (dd[0] == '.' && dd[1] == '.') {
            zf_st_clust(fs, dd, djn.sclust == root ? 0 : djn.sclust);
            fs->wflag = 1;
        }
    }
    res = zf_dir_remove(&djo);
    if (res == FR_OK && hand_over) {
        res = zf_move_window(fs, new_sect);
        if (res == FR_OK) {
            d = zf_dir_entry(&djn);
            zf_st_clust(fs, d, ocl);
            memcpy(d + DIR_SIZE, buf + DIR_SIZE, 4);
            fs->wflag = 1;
        }
    }
    if (res == FR_OK) {
        res = zf_sync_fs(fs);
    }
    return res;
}

// Keeps the start cluster and not the path, so renaming or moving the current directory leaves it
// current. A cdir of 0 stands for the root.
FRESULT f_chdir(zyfat_vol_t *fs, const char *path) {
    if (!path) {
        return FR_INVALID_PARAMETER;
    }
    FRESULT res = zf_find_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    zyfat_dir_t dj;
    dj.fs = fs;
    res = zf_follow_path(&dj, path);
    if (res == FR_NO_FILE) {
        return FR_NO_PATH;
    }
    if (res != FR_OK) {
        return res;
    }
    uint32_t cl = dj.sclust;
    if (!(dj.fn[NSFLAG] & NS_NONAME)) {
        const uint8_t *d = zf_dir_entry(&dj);
        if (!(d[DIR_ATTR] & AM_DIR)) {
            return FR_NO_PATH;
        }
        cl = zf_dir_start(fs, zf_ld_clust(fs, d));
    }
    fs->cdir = cl == zf_dir_start(fs, 0) ? 0 : cl;
    return FR_OK;
}

// Climbs from the current directory to the root and looks up each name by searching the parent for
// the entry with the child's cluster, since a directory does not store its own name. Cost
// therefore grows with depth and with the size of each parent.
FRESULT f_getcwd(zyfat_vol_t *fs, char *buff, uint32_t len) {
    if (!buff || len < 2) {
        return FR_NOT_ENOUGH_CORE;
    }
    buff[0] = 0;
    FRESULT res = zf_find_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    uint32_t root = zf_dir_start(fs, 0);
    // With len 10 and "/a/bc": "bc" moves to 7 and its slash to 6, "a" to 5 and its slash to 4,
    // then six bytes from 4, NUL included, move to the front.
    uint32_t i = len - 1; // the path is built backwards from the end of buff
    buff[i] = 0;
    uint32_t cl = zf_dir_start(fs, fs->cdir);
    for (uint32_t depth = 0; cl != root; depth++) {
        if (depth >= fs->n_fatent) {
            return FR_INT_ERR;
        }
        uint32_t pcl;
        res = zf_parent_of(fs, cl, &pcl);
        if (res != FR_OK) {
            return res;
        }
        zyfat_dir_t dj;
        dj.fs = fs;
        dj.sclust = pcl;
        res = zf_dir_sdi(&dj, 0);
        while (res == FR_OK) {
            res = zf_dir_read(&dj, false);
            if (res != FR_OK) {
                break;
            }
            const uint8_t *d = zf_dir_entry(&dj);
            if ((d[DIR_ATTR] & AM_DIR) && zf_dir_start(fs, zf_ld_clust(fs, d)) == cl) {
                break;
            }
            res = zf_dir_next(&dj, false);
        }
        if (res == FR_NO_FILE) {
            return FR_NO_PATH; // not reachable from its parent
        }
        if (res != FR_OK) {
            return res;
        }
        // Convert the name into the free front of buff, then move it before the tail.
        bool fits;
        // An empty lfn_ent means the entry has only a short name. The limit i keeps the
        // conversion, with its NUL, clear of the tail already built.
        if (fs->lfn_ent[0]) {
            fits = zf_utf16_to_utf8(fs->lfn_ent, buff, i);
        } else {
            uint16_t sn[14];
            const uint8_t *d = zf_dir_entry(&dj);
            zf_sfn_to_utf16(d, d[DIR_NTRES], sn);
            fits = zf_utf16_to_utf8(sn, buff, i);
        }
        uint32_t n = fits ? uint32_t(strlen(buff)) : i;
        if (!fits || n + 1 > i) {
            buff[0] = 0;
            return FR_NOT_ENOUGH_CORE;
        }
        memmove(buff + i - n, buff, n);
        i -= n;
        buff[--i] = '/';
        cl = pcl;
    }
    // No name was added, so the current directory is the root.
    if (i == len - 1) {
        buff[--i] = '/';
    }
    memmove(buff, buff + i, len - i);
    return FR_OK;
}

// Sets the last-write time and date only; creation and access stamps stay as they are, and the
// values are stored without a check.
FRESULT f_utime(zyfat_vol_t *fs, const char *path, const zyfat_info_t *fno) {
    if (!fno) {
        return FR_INVALID_PARAMETER;
    }
    zyfat_dir_t dj;
    FRESULT res = zf_find_entry(fs, &dj, path, true);
    if (res != FR_OK) {
        return res;
    }
    uint8_t *d = zf_dir_entry(&dj);
    st16(d + DIR_WRTTIME, fno->ftime);
    st16(d + DIR_WRTDATE, fno->fdate);
    fs->wflag = 1;
    return zf_sync_fs(fs);
}

FRESULT f_chmod(zyfat_vol_t *fs, const char *path, uint8_t attr, uint8_t mask) {
    zyfat_dir_t dj;
    FRESULT res = zf_find_entry(fs, &dj, path, true);
    if (res != FR_OK) {
        return res;
    }
    // AM_DIR and AM_VOL cannot be changed, as they decide what the entry is. Bits outside mask
    // keep their value: attr AM_RDO with mask AM_RDO | AM_HID sets read-only and clears hidden.
    mask &= AM_RDO | AM_HID | AM_SYS | AM_ARC;
    uint8_t *d = zf_dir_entry(&dj);
    d[DIR_ATTR] = uint8_t((attr & mask) | (d[DIR_ATTR] & ~mask));
    fs->wflag = 1;
    return zf_sync_fs(fs);
}

// Either output may be null. The label comes from the root directory's volume entry, not from the
// copy in the boot sector, and is empty when there is no such entry. label must hold
// ZYFAT_LABEL_BUF bytes.
FRESULT f_getlabel(zyfat_vol_t *fs, char *label, uint32_t *vsn) {
    FRESULT res = zf_find_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    if (label) {
        label[0] = 0;
        zyfat_dir_t dj;
        dj.fs = fs;
        dj.sclust = zf_dir_start(fs, 0);
        res = zf_dir_sdi(&dj, 0);
        if (res == FR_OK) {
            res = zf_dir_read(&dj, true);
        }
        if (res == FR_OK) {
            const uint8_t *d = zf_dir_entry(&dj);
            uint16_t u[12];
            int n = 0;
            for (int k = 0; k < 11; k++) {
                uint8_t c = (k == 0 && d[0] == 0x05) ? DDEM : d[k];
                u[n++] = zf_cp437_to_uni(c);
            }
            // Trims the padding; spaces inside or at the start of the label stay.
            while (n > 0 && u[n - 1] == ' ') {
                n--;
            }
            u[n] = 0;
            // This includes zero bytes, which would otherwise end the string early in the
            // conversion.
            for (int k = 0; k < n; k++) {
                if (u[k] < 0x20) {
                    u[k] = '?'; // control bytes are not part of a printable label
                }
            }
            zf_utf16_to_utf8(u, label, ZYFAT_LABEL_BUF);
        } else if (res == FR_NO_FILE) {
            res = FR_OK;
        }
        if (res != FR_OK) {
            return res;
        }
    }
    if (vsn) {
        res = zf_move_window(fs, fs->volbase);
        if (res != FR_OK) {
            return res;
        }
        *vsn = ld32(fs->win + (fs->fs_type == FS_FAT32 ? BS_VOLID32 : BS_VOLID));
    }
    return FR_OK;
}

FRESULT f_setlabel(zyfat_vol_t *fs, const char *label) {
    if (!label) {
        return FR_INVALID_PARAMETER;
    }
    FRESULT res = zf_find_volume(fs, true);
    if (res != FR_OK) {
        return res;
    }
    uint8_t lab[11];
    if (!zf_make_label(label, lab)) {
        return FR_INVALID_NAME;
    }
    // A blank label removes an existing entry by marking it deleted, and does nothing in the root
    // when there is none.
    bool blank = zf_label_blank(lab);
    zyfat_dir_t dj;
    dj.fs = fs;
    dj.sclust = zf_dir_start(fs, 0);
    res = zf_dir_sdi(&dj, 0);
    if (res == FR_OK) {
        res = zf_dir_read(&dj, true);
    }
    uint32_t tm = get_fattime();
    if (res == FR_OK) {
        uint8_t *d = zf_dir_entry(&dj);
        if (blank) {
            d[0] = DDEM;
        } else {
            memcpy(d, lab, 11);
            st32(d + DIR_WRTTIME, tm);
        }
        fs->wflag = 1;
    } else if (res == FR_NO_FILE) {
        res = FR_OK;
        if (!blank) {
            res = zf_dir_alloc(&dj, 1);
            if (res == FR_OK) {
                uint8_t *d = zf_dir_entry(&dj);
                memset(d, 0, SZDIRE);
                memcpy(d, lab, 11);
                d[DIR_ATTR] = AM_VOL;
                st32(d + DIR_WRTTIME, tm);
                fs->wflag = 1;
            }
        }
    }
    if (res != FR_OK) {
        return res;
    }
    // The boot sector (and FAT32's backup of it) carries a copy that other systems show.
    static constexpr uint8_t no_name[11] = {'N', 'O', ' ', 'N', 'A', 'M', 'E', ' ', ' ', ' ', ' '};
    const uint8_t *copy = blank ? no_name : lab;
    bool f32 = fs->fs_type == FS_FAT32;
    uint32_t sects[2] = {fs->volbase, 0};
    res = zf_move_window(fs, fs->volbase);
    if (res != FR_OK) {
        return res;
    }
    if (f32) {
        uint32_t bk = ld16(fs->win + BPB_BKBOOT);
        // The backup is used only if it lies inside the reserved area, so a bad BPB_BKBOOT cannot
        // direct the write into the FATs or data.
        if (bk != 0 && bk < fs->fatbase - fs->volbase) {
            sects[1] = fs->volbase + bk;
        }
    }
    for (int k = 0; k < (sects[1] != 0 ? 2 : 1); k++) {
        res = zf_move_window(fs, sects[k]);
        if (res != FR_OK) {
            return res;
        }
        // Without the 0x29 marker the sector has no label field and those bytes may be boot code,
        // so such a sector is left as it is.
        if (ld16(fs->win + BS_SIG) == 0xAA55 && fs->win[f32 ? BS_BOOTSIG32 : BS_BOOTSIG] == 0x29) {
            memcpy(fs->win + (f32 ? BS_VOLLAB32 : BS_VOLLAB), copy, 11);
            fs->wflag = 1;
        }
    }
    return zf_sync_fs(fs);
}
