// zyfat directories: walking entries, assembling and writing long names, finding, creating
// and removing entries, and following paths.

#include "lib/fat/zyfat_int.h"

namespace {

// Where the 13 UTF-16 units of a long-name entry sit.
constexpr uint8_t zf_lfn_ofs[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Stores the part `ord` of a long name held in the entry `d` into fs->lfn_ent. The part
// carrying the last-entry flag also fixes the length. False when the part is malformed.
bool zf_pick_lfn(uint16_t *lfn, const uint8_t *d, int ord, bool last) {
    // Part numbers start at 1: part 1 fills units 0 to 12, part 2 starts at unit 13. zf_dir_read
    // passes only 1 to 20.
    int i = (ord - 1) * 13;
    bool ended = false;
    for (int k = 0; k < 13; k++) {
        uint16_t uc = ld16(d + zf_lfn_ofs[k]);
        if (ended) {
            continue; // padding after the terminator
        }
        if (uc == 0) {
            if (!last) {
                return false; // only the last part may be short
            }
            ended = true;
            lfn[i] = 0;
            continue;
        }
        // Part 20 starts at unit 247, so it can hold eight units before it must end, which keeps
        // the terminator within lfn[255]. Either kind of slash is refused because it would read as
        // a path separator.
        if (i >= ZYFAT_LFN_MAX || uc == '/' || uc == '\\') {
            return false;
        }
        lfn[i++] = uc;
    }
    // A name whose length is a multiple of 13 has no terminator on disk, so one is added: 26 units
    // fill two parts and lfn[26] becomes zero.
    if (last && !ended) {
        if (i > ZYFAT_LFN_MAX) {
            return false;
        }
        lfn[i] = 0;
    }
    // Refuses an empty name. lfn[0] is tested only for part 1, because with a higher last part the
    // start of the name has not been read yet.
    return !(last && lfn[0] == 0 && ord == 1);
}

// Writes one part, with a single zero after the name and 0xFFFF as padding. For len 15, part 2
// holds units 13 and 14, the zero and ten padding units; for len 13 the only part is full and has
// no zero.
void zf_put_lfn(const uint16_t *lfn, int len, uint8_t *d, int ord, uint8_t sum, bool last) {
    d[LDIR_ORD] = uint8_t(ord | (last ? LLEF : 0));
    d[DIR_ATTR] = AM_LFN;
    d[DIR_NTRES] = 0;
    d[LDIR_CHKSUM] = sum;
    st16(d + DIR_CLUSLO, 0);
    int i = (ord - 1) * 13;
    for (int k = 0; k < 13; k++, i++) {
        uint16_t v = i < len ? lfn[i] : i == len ? 0 : 0xFFFF;
        st16(d + zf_lfn_ofs[k], v);
    }
}

int zf_lfn_len(const uint16_t *lfn) {
    int n = 0;
    while (n < ZYFAT_LFN_MAX && lfn[n]) {
        n++;
    }
    return n;
}

// FR_OK when an entry with exactly this short name exists, FR_NO_FILE when none does.
FRESULT zf_sfn_exists(zyfat_dir_t *dp, const uint8_t *fn) {
    // The search moves dp, which does no harm in zf_dir_register because zf_dir_alloc starts again
    // from the first entry.
    FRESULT res = zf_dir_sdi(dp, 0);
    while (res == FR_OK) {
        res = zf_move_window(dp->fs, dp->sect);
        if (res != FR_OK) {
            return res;
        }
        const uint8_t *d = zf_dir_entry(dp);
        if (d[0] == 0) {
            return FR_NO_FILE;
        }
        uint8_t a = d[DIR_ATTR] & AM_MASK;
        // Deleted entries, long-name parts and volume labels do not occupy a file's short name, so
        // equal bytes there are no clash.
        if (d[0] != DDEM && a != AM_LFN && !(a & AM_VOL) && memcmp(d, fn, 11) == 0) {
            return FR_OK;
        }
        res = zf_dir_next(dp, false);
    }
    return res;
}

} // namespace

// Looks for n free entries in a row from the start of the directory, lengthening it when needed.
// On success dp stands on the last entry of the run, not the first.
FRESULT zf_dir_alloc(zyfat_dir_t *dp, int n) {
    FRESULT res = zf_dir_sdi(dp, 0);
    int run = 0;
    while (res == FR_OK) {
        res = zf_move_window(dp->fs, dp->sect);
        if (res != FR_OK) {
            return res;
        }
        uint8_t c = zf_dir_entry(dp)[0];
        if (c == DDEM || c == 0) {
            if (++run == n) {
                return FR_OK;
            }
        } else {
            // A long name and its short entry must be adjacent, so a used entry restarts the
            // count.
            run = 0;
        }
        res = zf_dir_next(dp, true);
    }
    // With stretching on, FR_NO_FILE means that the directory cannot grow: the fixed root is full
    // or MAX_DIR is reached.
    return res == FR_NO_FILE ? FR_DENIED : res;
}

uint32_t zf_ld_clust(const zyfat_vol_t *fs, const uint8_t *dir) {
    uint32_t cl = ld16(dir + DIR_CLUSLO);
    if (fs->fs_type == FS_FAT32) {
        cl |= uint32_t(ld16(dir + DIR_CLUSHI)) << 16;
    }
    return cl;
}

// Changes only the entry's bytes; setting wflag is left to the caller.
void zf_st_clust(const zyfat_vol_t *fs, uint8_t *dir, uint32_t cl) {
    st16(dir + DIR_CLUSLO, uint16_t(cl));
    st16(dir + DIR_CLUSHI, fs->fs_type == FS_FAT32 ? uint16_t(cl >> 16) : 0);
}

// Cluster 0 stands for the root. FAT32 keeps its root in an ordinary chain, so 0 becomes dirbase;
// on FAT12/16 it stays 0 and marks the fixed root area.
uint32_t zf_dir_start(const zyfat_vol_t *fs, uint32_t clst) {
    if (fs->fs_type == FS_FAT32) {
        return clst == 0 ? fs->dirbase : clst;
    }
    return clst;
}

// The pointer is meaningful only while dp->sect is in the window, so zf_move_window comes first,
// and a later window move puts other data under it.
uint8_t *zf_dir_entry(zyfat_dir_t *dp) {
    return dp->fs->win + dp->dptr % 512;
}

// Sets the position only; the sector is not loaded here.
FRESULT zf_dir_sdi(zyfat_dir_t *dp, uint32_t ofs) {
    zyfat_vol_t *fs = dp->fs;
    if (ofs >= MAX_DIR || ofs % SZDIRE != 0) {
        return FR_INT_ERR;
    }
    dp->dptr = ofs;
    uint32_t clst = dp->sclust;
    if (clst == 0 && fs->fs_type == FS_FAT32) {
        clst = dp->sclust = fs->dirbase;
    }
    if (clst == 0) { // the fixed root of FAT12/16
        if (ofs / SZDIRE >= fs->n_rootdir) {
            return FR_INT_ERR;
        }
        dp->clust = 0;
        dp->sect = fs->dirbase + ofs / 512;
        return FR_OK;
    }
    if (!zf_valid_clst(fs, clst)) {
        return FR_INT_ERR;
    }
    uint32_t csz = zf_cluster_bytes(fs);
    // With 2048-byte clusters, offset 5024 takes two steps along the chain and leaves 928, which
    // is sector 1 of the third cluster. dp->dptr keeps the full 5024.
    while (ofs >= csz) {
        FRESULT res = zf_next_clst(fs, clst, &clst);
        if (res != FR_OK) {
            // A chain that ends before the wanted offset is damage here, not an ordinary end of
            // directory.
            return res == FR_NO_FILE ? FR_INT_ERR : res;
        }
        ofs -= csz;
    }
    dp->clust = clst;
    dp->sect = zf_clst2sect(fs, clst) + ofs / 512;
    return FR_OK;
}

// The position is changed only once the step has succeeded, so after an error dp still stands on
// the old entry.
FRESULT zf_dir_next(zyfat_dir_t *dp, bool stretch) {
    zyfat_vol_t *fs = dp->fs;
    uint32_t ofs = dp->dptr + SZDIRE;
    if (ofs >= MAX_DIR) {
        return FR_NO_FILE;
    }
    // The sector changes only on a 512-byte boundary. With four sectors per cluster, offsets 512,
    // 1024 and 1536 move to the next sector, and 2048 needs the next cluster.
    if (ofs % 512 == 0) {
        if (dp->clust == 0) { // fixed root: a fixed number of entries
            if (ofs / SZDIRE >= fs->n_rootdir) {
                return FR_NO_FILE;
            }
            dp->sect++;
        } else if ((ofs / 512) % fs->csize != 0) {
            dp->sect++;
        } else {
            uint32_t n;
            FRESULT res = zf_next_clst(fs, dp->clust, &n);
            if (res == FR_NO_FILE) {
                if (!stretch) {
                    return FR_NO_FILE;
                }
                n = zf_create_chain(fs, dp->clust);
                if (n == 0) {
                    return FR_DENIED; // the volume is full
                }
                if (n == 1) {
                    return FR_INT_ERR;
                }
                if (n == 0xFFFFFFFF) {
                    return FR_DISK_ERR;
                }
                // A zero first byte marks the end of a directory, so without clearing, old data in
                // the cluster would be read as entries.
                res = zf_clear_cluster(fs, n);
            }
            if (res != FR_OK) {
                return res;
            }
            dp->clust = n;
            dp->sect = zf_clst2sect(fs, n);
        }
    }
    dp->dptr = ofs;
    return FR_OK;
}

// Advances from the current entry to the next file or directory, or to a volume label when vol is
// true. Long-name parts lie before their short entry, highest part first, so the name is gathered
// on the way and ord tracks the countdown.
FRESULT zf_dir_read(zyfat_dir_t *dp, bool vol) {
    zyfat_vol_t *fs = dp->fs;
    int ord = 0xFF; // expected order of the next long-name part; 0xFF: none in progress
    uint8_t sum = 0;
    uint32_t blk = 0;
    fs->lfn_ent[0] = 0;
    for (;;) {
        FRESULT res = zf_move_window(fs, dp->sect);
        if (res != FR_OK) {
            return res;
        }
        const uint8_t *d = zf_dir_entry(dp);
        uint8_t c = d[0];
        if (c == 0) {
            return FR_NO_FILE;
        }
        uint8_t a = d[DIR_ATTR] & AM_MASK;
        if (c == DDEM) {
            ord = 0xFF;
        } else if (a == AM_LFN) {
            // A flagged part starts a new name and drops one in progress. It supplies the checksum
            // the other parts must repeat and the offset where the whole group begins.
            if (c & LLEF) {
                int n = c & 0x3F;
                ord = 0xFF;
                if (n >= 1 && n <= 20 && zf_pick_lfn(fs->lfn_ent, d, n, true)) {
                    ord = n;
                    sum = d[LDIR_CHKSUM];
                    blk = dp->dptr;
                }
            } else if (ord != 0xFF && c == ord - 1 && d[LDIR_CHKSUM] == sum &&
                       zf_pick_lfn(fs->lfn_ent, d, c, false)) {
                // Parts must arrive as, say, 3, 2, 1; a gap or a different checksum discards the
                // name.
                ord = c;
            } else {
                ord = 0xFF;
            }
        } else if (c == '.') {
            ord = 0xFF; // "." and ".." are not objects of the directory
        } else if (((a & AM_VOL) != 0) != vol) {
            ord = 0xFF;
        } else {
            // The long name belongs to this entry only if the countdown reached 1 and the checksum
            // fits the short name. Otherwise the entry is reported by its short name, and blk_ofs
            // covers it alone so that removal leaves the stray parts untouched.
            if (ord == 1 && sum == zf_sfn_sum(d)) {
                dp->blk_ofs = blk;
            } else {
                fs->lfn_ent[0] = 0;
                dp->blk_ofs = dp->dptr;
            }
            return FR_OK;
        }
        res = zf_dir_next(dp, false);
        if (res != FR_OK) {
            return res;
        }
    }
}

// On success dp stands on the short entry and blk_ofs on the start of its group, as zf_dir_remove
// needs.
FRESULT zf_dir_find(zyfat_dir_t *dp) {
    zyfat_vol_t *fs = dp->fs;
    FRESULT res = zf_dir_sdi(dp, 0);
    while (res == FR_OK) {
        res = zf_dir_read(dp, false);
        if (res != FR_OK) {
            return res;
        }
        if (fs->lfn_ent[0] && zf_name_equal(fs->lfn_ent, fs->lfn_in)) {
            return FR_OK;
        }
        // The short name is compared too, so an entry with a long name can be found by either.
        uint16_t sn[14];
        zf_sfn_to_utf16(zf_dir_entry(dp), 0, sn);
        if (zf_name_equal(sn, fs->lfn_in)) {
            return FR_OK;
        }
        res = zf_dir_next(dp, false);
    }
    return res;
}

// Expects the name in dp->fn and fs->lfn_in, and does not check whether the long name is already
// taken. On success the new entry is in the window with attribute, cluster, size and times zero,
// for the caller to fill in.
FRESULT zf_dir_register(zyfat_dir_t *dp) {
    zyfat_vol_t *fs = dp->fs;
    uint8_t *fn = dp->fn;
    uint8_t flags = fn[NSFLAG];
    if (flags & (NS_DOT | NS_NONAME)) {
        return FR_INVALID_NAME;
    }
    if (flags & NS_LOSS) {
        // zf_gen_numname overwrites fn, so each attempt starts from this saved copy.
        uint8_t base[11];
        memcpy(base, fn, 11);
        uint32_t seq;
        for (seq = 1; seq <= 100; seq++) {
            zf_gen_numname(fn, base, fs->lfn_in, seq);
            FRESULT res = zf_sfn_exists(dp, fn);
            if (res == FR_NO_FILE) {
                break;
            }
            if (res != FR_OK) {
                return res;
            }
        }
        // seq reaches 101 only when all hundred candidates exist.
        if (seq > 100) {
            return FR_DENIED;
        }
    }
    int len = zf_lfn_len(fs->lfn_in);
    // Rounds up to whole parts: 13 units need one entry, 14 need two. The short entry is added in
    // the call below.
    int nlfn = (flags & NS_LFN) ? (len + 12) / 13 : 0;
    FRESULT res = zf_dir_alloc(dp, nlfn + 1);
    if (res != FR_OK) {
        return res;
    }
    if (nlfn > 0) {
        // Steps back from the last entry of the run to its first: with two parts and a run ending
        // at offset 160, writing starts at 96.
        res = zf_dir_sdi(dp, dp->dptr - uint32_t(nlfn) * SZDIRE);
        if (res != FR_OK) {
            return res;
        }
        uint8_t sum = zf_sfn_sum(fn);
        // The highest part goes first, the order zf_dir_read expects. After the loop dp stands on
        // the slot kept for the short entry.
        for (int ord = nlfn; ord >= 1; ord--) {
            res = zf_move_window(fs, dp->sect);
            if (res != FR_OK) {
                return res;
            }
            zf_put_lfn(fs->lfn_in, len, zf_dir_entry(dp), ord, sum, ord == nlfn);
            // Must be set before the window moves on, or the part just written would be lost.
            fs->wflag = 1;
            res = zf_dir_next(dp, false);
            if (res != FR_OK) {
                return res == FR_NO_FILE ? FR_INT_ERR : res;
            }
        }
    }
    res = zf_move_window(fs, dp->sect);
    if (res != FR_OK) {
        return res;
    }
    uint8_t *d = zf_dir_entry(dp);
    memset(d, 0, SZDIRE);
    memcpy(d, fn, 11);
    d[DIR_NTRES] = flags & (NS_BODY | NS_EXT);
    fs->wflag = 1;
    return FR_OK;
}

FRESULT zf_dir_remove(zyfat_dir_t *dp) {
    zyfat_vol_t *fs = dp->fs;
    uint32_t last = dp->dptr;
    // Should blk_ofs lie beyond the short entry, only the short entry is deleted.
    uint32_t first = dp->blk_ofs <= last ? dp->blk_ofs : last;
    FRESULT res = zf_dir_sdi(dp, first);
    while (res == FR_OK) {
        res = zf_move_window(fs, dp->sect);
        if (res != FR_OK) {
            return res;
        }
        // Only the first byte changes, and the entry's cluster chain is not freed here.
        zf_dir_entry(dp)[0] = DDEM;
        fs->wflag = 1;
        if (dp->dptr >= last) {
            return FR_OK;
        }
        res = zf_dir_next(dp, false);
    }
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

// On FR_OK dp stands on the entry, or NS_NONAME is set when the path names a directory without an
// entry of its own to return, such as "/" or "..". FR_NO_FILE means that only the last name is
// missing; dp->sclust is then its parent, where zf_dir_register can create it.
FRESULT zf_follow_path(zyfat_dir_t *dp, const char *path) {
    zyfat_vol_t *fs = dp->fs;
    if (*path == '/' || *path == '\\') {
        while (*path == '/' || *path == '\\') {
            path++;
        }
        dp->sclust = zf_dir_start(fs, 0);
    } else {
        dp->sclust = zf_dir_start(fs, fs->cdir);
    }
    uint32_t root = zf_dir_start(fs, 0);
    if (*path == 0) {
        dp->fn[NSFLAG] = NS_NONAME;
        return zf_dir_sdi(dp, 0);
    }
    for (;;) {
        FRESULT res = zf_create_name(dp, &path);
        if (res != FR_OK) {
            return res;
        }
        uint8_t ns = dp->fn[NSFLAG];
        if (ns & NS_DOT) {
            // ".." at the root stays at the root.
            if (dp->fn[1] == '.' && dp->sclust != root) {
                // ".." is the second entry of a subdirectory, at offset 32.
                res = zf_dir_sdi(dp, SZDIRE);
                if (res == FR_OK) {
                    res = zf_move_window(fs, dp->sect);
                }
                if (res != FR_OK) {
                    return res;
                }
                const uint8_t *d = zf_dir_entry(dp);
                if (d[0] != '.' || d[1] != '.') {
                    return FR_NO_PATH; // a directory without its ".." entry
                }
                // A ".." leading to the root holds cluster 0, which zf_dir_start turns into the
                // root's real start.
                dp->sclust = zf_dir_start(fs, zf_ld_clust(fs, d));
            }
            if (ns & NS_LAST) {
                dp->fn[NSFLAG] = NS_NONAME;
                return zf_dir_sdi(dp, 0);
            }
            continue;
        }
        res = zf_dir_find(dp);
        if (res != FR_OK) {
            return (res == FR_NO_FILE && !(ns & NS_LAST)) ? FR_NO_PATH : res;
        }
        if (ns & NS_LAST) {
            return FR_OK;
        }
        const uint8_t *d = zf_dir_entry(dp);
        if (!(d[DIR_ATTR] & AM_DIR)) {
            return FR_NO_PATH;
        }
        dp->sclust = zf_dir_start(fs, zf_ld_clust(fs, d));
    }
}

// Must follow a successful zf_dir_read with no window move between, because the entry comes from
// the window and the long name from fs->lfn_ent.
void zf_get_fileinfo(zyfat_dir_t *dp, zyfat_info_t *fno) {
    zyfat_vol_t *fs = dp->fs;
    const uint8_t *d = zf_dir_entry(dp);
    zf_sfn_to_ascii(d, fno->altname);
    bool done = false;
    if (fs->lfn_ent[0]) {
        done = zf_utf16_to_utf8(fs->lfn_ent, fno->fname, sizeof fno->fname);
    }
    // Used when there is no long name or it could not be converted. The DIR_NTRES bits supply the
    // letter case that zf_dir_register stored.
    if (!done) {
        uint16_t sn[14];
        zf_sfn_to_utf16(d, d[DIR_NTRES], sn);
        zf_utf16_to_utf8(sn, fno->fname, sizeof fno->fname);
    }
    fno->fattrib = d[DIR_ATTR] & AM_MASK;
    fno->fsize = (d[DIR_ATTR] & AM_DIR) ? 0 : ld32(d + DIR_SIZE);
    fno->fdate = ld16(d + DIR_WRTDATE);
    fno->ftime = ld16(d + DIR_WRTTIME);
}
