// zyfat files: open, read, write, seek (with the fast-seek map), truncate, sync and close.

#include "lib/fat/zyfat_int.h"

namespace {

// A handle works while its volume is mounted and the id copied at f_open still equals fs->id. A
// closed handle fails here because f_close sets fp->fs to null.
FRESULT zf_validate(zyfat_file_t *fp) {
    if (!fp || !fp->fs || fp->fs->fs_type == 0 || fp->id != fp->fs->id) {
        return FR_INVALID_OBJECT;
    }
    return FR_OK;
}

// Latches the error in the handle. The read, write, seek, truncate and sync calls return fp->err
// before doing anything else, so after one failure the position and cluster are no longer relied
// on. The handle has to be reopened to clear it.
FRESULT zf_abort(zyfat_file_t *fp, FRESULT res) {
    fp->err = res;
    return res;
}

// Cluster holding byte `ofs` according to the fast-seek map; 0 when the map does not cover it.
uint32_t zf_clmt_clust(zyfat_file_t *fp, uint32_t ofs) {
    // The map is tbl[0] = words used, then pairs of run length and first cluster, then a 0. With
    // 4096-byte clusters and runs (3, 10) and (5, 40), byte 20000 is cluster index 4; subtracting
    // the first run leaves 1, which gives cluster 41. The caller must make sure cltbl is set.
    const uint32_t *tbl = fp->cltbl;
    uint32_t words = tbl[0];
    uint32_t cl = ofs / zf_cluster_bytes(fp->fs);
    for (uint32_t i = 1; i + 1 < words; i += 2) {
        uint32_t ncl = tbl[i];
        if (ncl == 0) {
            return 0;
        }
        if (cl < ncl) {
            uint32_t c = tbl[i + 1] + cl;
            return zf_valid_clst(fp->fs, c) ? c : 0;
        }
        cl -= ncl;
    }
    return 0;
}

// Fills the caller's table with the contiguous runs of the chain. On entry tbl[0] is the table's
// capacity in words; on exit it is the number of words needed. That is one for the size, two per
// run and one terminator, so a file in two fragments needs 6 and an empty file needs 2.
FRESULT zf_build_linkmap(zyfat_file_t *fp) {
    zyfat_vol_t *fs = fp->fs;
    uint32_t *tbl = fp->cltbl;
    uint32_t maxw = tbl[0];
    uint32_t need = 1;
    uint32_t cl = fp->sclust;
    uint32_t steps = 0;
    if (cl != 0) {
        if (!zf_valid_clst(fs, cl)) {
            return FR_INT_ERR;
        }
        for (;;) {
            uint32_t start = cl, ncl = 0;
            FRESULT res;
            uint32_t nxt = 0;
            do {
                // Steps are counted across the whole chain, not per run, so a chain that loops
                // back on itself ends in an error instead of running forever.
                if (++steps > fs->n_fatent) {
                    return FR_INT_ERR; // a loop in the chain
                }
                ncl++;
                res = zf_next_clst(fs, cl, &nxt);
                // A link to the very next cluster extends the current run; any other result closes
                // it. The run's first cluster stays in start while cl moves on.
                if (res == FR_OK && nxt == cl + 1) {
                    cl = nxt;
                    continue;
                }
                break;
            } while (true);
            need += 2;
            // Counting goes on after the table is full, but storing stops. FR_NOT_ENOUGH_CORE
            // therefore comes with the full size needed in tbl[0], and the caller can retry with a
            // larger table.
            if (need <= maxw) {
                tbl[need - 2] = ncl;
                tbl[need - 1] = start;
            }
            if (res == FR_NO_FILE) {
                break;
            }
            if (res != FR_OK) {
                return res;
            }
            cl = nxt;
        }
    }
    need++;
    if (need <= maxw) {
        tbl[need - 1] = 0;
    }
    tbl[0] = need;
    return need <= maxw ? FR_OK : FR_NOT_ENOUGH_CORE;
}

// Moves within [0, fsize], walking the chain.
FRESULT zf_seek_within(zyfat_file_t *fp, uint32_t ofs) {
    zyfat_vol_t *fs = fp->fs;
    // Position 0 has no preceding byte, so no cluster is current. Reads and writes at 0 start from
    // sclust instead.
    if (ofs == 0) {
        fp->fptr = 0;
        fp->clust = 0;
        return FR_OK;
    }
    uint32_t csz = zf_cluster_bytes(fs);
    // The current cluster is the one holding the byte before the position. With 4096-byte
    // clusters, offset 8192 gives index 1, not 2, so a seek to the end of a file that fills its
    // last cluster does not look for a successor that isn't there.
    uint32_t target = (ofs - 1) / csz;
    // A volume has n_fatent - 2 data clusters, so a higher index can't exist. This also bounds the
    // walk below if the chain loops.
    if (target >= fs->n_fatent - 2) {
        return FR_INT_ERR;
    }
    uint32_t idx, clst;
    // FAT links run forward only. A target at or after the current cluster continues from there:
    // from 5000 to 20000 with 4096-byte clusters takes 3 links. Going back to an earlier cluster
    // restarts at sclust.
    if (fp->fptr > 0 && fp->clust != 0 && target >= (fp->fptr - 1) / csz) {
        idx = (fp->fptr - 1) / csz;
        clst = fp->clust;
    } else {
        idx = 0;
        clst = fp->sclust;
        if (!zf_valid_clst(fs, clst)) {
            return FR_INT_ERR;
        }
    }
    while (idx < target) {
        FRESULT res = zf_next_clst(fs, clst, &clst);
        if (res != FR_OK) {
            return res == FR_NO_FILE ? FR_INT_ERR : res; // chain shorter than the size
        }
        idx++;
    }
    // The cluster and position change together, and only once the walk has succeeded, so they
    // always describe the same place.
    fp->clust = clst;
    fp->fptr = ofs;
    return FR_OK;
}

} // namespace

FRESULT f_open(zyfat_vol_t *fs, zyfat_file_t *fp, const char *path, uint8_t mode) {
    if (!fp || !path) {
        return FR_INVALID_OBJECT;
    }
    // Cleared first so that zf_validate rejects the handle if any later step of the open fails.
    fp->fs = nullptr;
    // Drops unknown bits, including FA_MODIFIED, which is internal and must not come from the
    // caller.
    mode &= FA_READ | FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS | FA_OPEN_APPEND;
    // Any mode bit other than FA_READ may change the volume, so it asks for a writable device.
    FRESULT res = zf_find_volume(fs, (mode & ~FA_READ) != 0);
    if (res != FR_OK) {
        return res;
    }
    zyfat_dir_t dj;
    dj.fs = fs;
    res = zf_follow_path(&dj, path);
    if (res == FR_OK && (dj.fn[NSFLAG] & NS_NONAME)) {
        res = FR_INVALID_NAME; // the path names a directory
    }
    bool truncate = false;
    if (mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW)) {
        if (res == FR_NO_FILE) {
            res = zf_dir_register(&dj);
            if (res == FR_OK) {
                uint8_t *d = zf_dir_entry(&dj);
                uint32_t tm = get_fattime();
                d[DIR_ATTR] = AM_ARC;
                // DIR_CRTTIME and DIR_WRTTIME are each followed by their date field, so one 32-bit
                // store fills both. The upper half of tm is the date, which is also what the
                // access date takes.
                st32(d + DIR_CRTTIME, tm);
                st32(d + DIR_WRTTIME, tm);
                st16(d + DIR_ACCDATE, uint16_t(tm >> 16));
                fs->wflag = 1;
                // Marks the handle as changed, so that f_sync will write the entry even if no data
                // follows.
                mode |= FA_MODIFIED;
            }
        } else if (res == FR_OK) {
            const uint8_t *d = zf_dir_entry(&dj);
            if (d[DIR_ATTR] & (AM_RDO | AM_DIR)) {
                res = FR_DENIED;
            } else if (mode & FA_CREATE_NEW) {
                res = FR_EXIST;
            } else if (mode & FA_CREATE_ALWAYS) {
                truncate = true;
            }
        }
    } else if (res == FR_OK) {
        const uint8_t *d = zf_dir_entry(&dj);
        if (d[DIR_ATTR] & AM_DIR) {
            res = FR_NO_FILE;
        } else if ((mode & FA_WRITE) && (d[DIR_ATTR] & AM_RDO)) {
            res = FR_DENIED;
        }
    }
    if (res != FR_OK) {
        return res;
    }
    if (truncate) {
        uint8_t *d = zf_dir_entry(&dj);
        // The start cluster must be read before zf_st_clust zeroes it in the entry, or the old
        // chain could no longer be found and freed.
        uint32_t cl = zf_ld_clust(fs, d);
        uint32_t tm = get_fattime();
        d[DIR_ATTR] = AM_ARC;
        st32(d + DIR_CRTTIME, tm);
        st32(d + DIR_WRTTIME, tm);
        zf_st_clust(fs, d, 0);
        st32(d + DIR_SIZE, 0);
        fs->wflag = 1;
        if (cl != 0) {
            res = zf_remove_chain(fs, cl, 0);
            if (res != FR_OK) {
                return res;
            }
        }
        // Freeing the chain works on the FAT through the shared window, so the directory sector
        // has to be brought back before the entry is read again below.
        res = zf_move_window(fs, dj.sect);
        if (res != FR_OK) {
            return res;
        }
        mode |= FA_MODIFIED;
    }
    const uint8_t *d = zf_dir_entry(&dj);
    fp->sclust = zf_ld_clust(fs, d);
    fp->fsize = ld32(d + DIR_SIZE);
    fp->dir_sect = dj.sect;
    fp->dir_ofs = uint16_t(dj.dptr % 512);
    // Start cluster 0 is valid and means that no cluster is allocated yet; f_write sets it on the
    // first write.
    if (fp->sclust != 0 && !zf_valid_clst(fs, fp->sclust)) {
        return FR_INT_ERR;
    }
    // The handle becomes valid from here on, after the entry has passed its checks.
    fp->fs = fs;
    fp->id = fs->id;
    fp->flag = mode & (FA_READ | FA_WRITE | FA_MODIFIED);
    fp->err = 0;
    fp->fptr = 0;
    fp->clust = 0;
    fp->cltbl = nullptr;
    // An empty file is already at its end with position 0, so only a non-empty one needs the walk.
    if ((mode & FA_OPEN_APPEND) == FA_OPEN_APPEND && fp->fsize > 0) {
        res = zf_seek_within(fp, fp->fsize);
        if (res != FR_OK) {
            fp->fs = nullptr;
            return res;
        }
    }
    return FR_OK;
}

// Copies up to btr bytes from the current position. Reading past the end is not an error: the
// count is cut to what remains and *br tells how much arrived. After a failure *br still holds the
// bytes delivered before it.
FRESULT f_read(zyfat_file_t *fp, void *buff, uint32_t btr, uint32_t *br) {
    uint32_t dummy;
    if (!br) {
        br = &dummy;
    }
    *br = 0;
    FRESULT res = zf_validate(fp);
    if (res != FR_OK) {
        return res;
    }
    if (fp->err) {
        return FRESULT(fp->err);
    }
    if (!(fp->flag & FA_READ)) {
        return FR_DENIED;
    }
    zyfat_vol_t *fs = fp->fs;
    uint8_t *out = static_cast<uint8_t *>(buff);
    uint32_t remain = fp->fsize > fp->fptr ? fp->fsize - fp->fptr : 0;
    if (btr > remain) {
        btr = remain;
    }
    uint32_t csz = zf_cluster_bytes(fs);
    while (btr > 0) {
        uint32_t n;
        // On a cluster boundary fp->clust still belongs to the bytes before the position, so the
        // next cluster is looked up here: sclust at 0, the map for a handle without write access,
        // or one FAT link otherwise.
        if (fp->fptr % csz == 0) {
            uint32_t clst;
            if (fp->fptr / csz >= fs->n_fatent - 2) {
                return zf_abort(fp, FR_INT_ERR);
            }
            if (fp->fptr == 0) {
                clst = fp->sclust;
            } else if (fp->cltbl && !(fp->flag & FA_WRITE)) {
                clst = zf_clmt_clust(fp, fp->fptr);
            } else {
                res = zf_next_clst(fs, fp->clust, &clst);
                if (res != FR_OK) {
                    return zf_abort(fp, res == FR_NO_FILE ? FR_INT_ERR : res);
                }
            }
            if (!zf_valid_clst(fs, clst)) {
                return zf_abort(fp, FR_INT_ERR);
            }
            fp->clust = clst;
        }
        uint32_t csect = (fp->fptr % csz) / 512;
        uint32_t sect = zf_clst2sect(fs, fp->clust) + csect;
        uint32_t ofs = fp->fptr % 512;
        // Whole sectors go straight to the caller's buffer, but not beyond the cluster, as the
        // next one may lie elsewhere. With 8 sectors per cluster, position 1024 and 10000 bytes to
        // read, 19 sectors are cut to 6.
        if (ofs == 0 && btr >= 512) {
            uint32_t cc = btr / 512;
            if (cc > fs->csize - csect) {
                cc = fs->csize - csect;
            }
            res = zf_disk_read(fs, out, sect, cc);
            if (res != FR_OK) {
                return zf_abort(fp, res);
            }
            // The window may hold a newer copy of one of these sectors.
            if (fs->wflag && fs->winsect >= sect && fs->winsect - sect < cc) {
                memcpy(out + (fs->winsect - sect) * 512, fs->win, 512);
            }
            n = cc * 512;
        } else {
            res = zf_move_window(fs, sect);
            if (res != FR_OK) {
                return zf_abort(fp, res);
            }
            // Partial sectors go through the window. At position 700 the offset is 188, so at most
            // 324 bytes are taken and the next round starts on a sector boundary.
            n = 512 - ofs;
            if (n > btr) {
                n = btr;
            }
            memcpy(out, fs->win + ofs, n);
        }
        out += n;
        fp->fptr += n;
        *br += n;
        btr -= n;
    }
    return FR_OK;
}

// Writes at the current position, allocating clusters as it reaches them. The directory entry is
// not touched here: size and start cluster stay in the handle until f_sync stores them.
FRESULT f_write(zyfat_file_t *fp, const void *buff, uint32_t btw, uint32_t *bw) {
    uint32_t dummy;
    if (!bw) {
        bw = &dummy;
    }
    *bw = 0;
    FRESULT res = zf_validate(fp);
    if (res != FR_OK) {
        return res;
    }
    if (fp->err) {
        return FRESULT(fp->err);
    }
    if (!(fp->flag & FA_WRITE)) {
        return FR_DENIED;
    }
    zyfat_vol_t *fs = fp->fs;
    const uint8_t *src = static_cast<const uint8_t *>(buff);
    // Shortens the request without an error. At position 0xFFFFFF00 a write of 512 bytes becomes
    // 255.
    if (btw > 0xFFFFFFFFu - fp->fptr) {
        btw = 0xFFFFFFFFu - fp->fptr; // a FAT file ends below 4 GiB
    }
    uint32_t csz = zf_cluster_bytes(fs);
    while (btw > 0) {
        uint32_t n;
        if (fp->fptr % csz == 0) {
            if (fp->fptr / csz >= fs->n_fatent - 2) {
                return zf_abort(fp, FR_INT_ERR);
            }
            uint32_t clst;
            if (fp->fptr == 0 && fp->sclust != 0) {
                clst = fp->sclust;
            } else {
                // Also covers overwriting: zf_create_chain returns the existing successor if there
                // is one and allocates only at the end of the chain. Argument 0 starts the chain
                // of an empty file.
                clst = zf_create_chain(fs, fp->fptr == 0 ? 0 : fp->clust);
            }
            if (clst == 0) {
                // A full volume is not latched as an error. The call returns FR_OK with *bw below
                // the request, so callers have to compare the two.
                break; // the volume is full
            }
            if (clst == 0xFFFFFFFF) {
                return zf_abort(fp, FR_DISK_ERR);
            }
            // Catches the structure-error result 1, which is not a valid cluster number.
            if (!zf_valid_clst(fs, clst)) {
                return zf_abort(fp, FR_INT_ERR);
            }
            fp->clust = clst;
            if (fp->sclust == 0) {
                fp->sclust = clst;
            }
            fp->flag |= FA_MODIFIED;
        }
        uint32_t csect = (fp->fptr % csz) / 512;
        uint32_t sect = zf_clst2sect(fs, fp->clust) + csect;
        uint32_t ofs = fp->fptr % 512;
        if (ofs == 0 && btw >= 512) {
            uint32_t cc = btw / 512;
            if (cc > fs->csize - csect) {
                cc = fs->csize - csect;
            }
            res = zf_disk_write(fs, src, sect, cc);
            if (res != FR_OK) {
                return zf_abort(fp, res);
            }
            // Keep the window coherent with what just went to the device.
            if (fs->winsect >= sect && fs->winsect - sect < cc) {
                memcpy(fs->win, src + (fs->winsect - sect) * 512, 512);
                // The window now equals the device. Any unsaved change it held to this sector has
                // been replaced, and flushing that later would have overwritten the new data.
                fs->wflag = 0;
            }
            n = cc * 512;
        } else {
            if (ofs == 0 && fp->fptr >= fp->fsize) {
                // A sector wholly past the end holds nothing of the file: start it from
                // zeros rather than reading stale bytes.
                res = zf_sync_window(fs);
                if (res != FR_OK) {
                    return zf_abort(fp, res);
                }
                memset(fs->win, 0, sizeof fs->win);
                // Set after the sync, since the sync has to store the old contents under the old
                // sector number.
                fs->winsect = sect;
            } else {
                res = zf_move_window(fs, sect);
                if (res != FR_OK) {
                    return zf_abort(fp, res);
                }
            }
            n = 512 - ofs;
            if (n > btw) {
                n = btw;
            }
            memcpy(fs->win + ofs, src, n);
            fs->wflag = 1;
        }
        src += n;
        fp->fptr += n;
        *bw += n;
        btw -= n;
        // Overwriting inside the file leaves the size alone; it grows only when the position
        // passes the old end.
        if (fp->fptr > fp->fsize) {
            fp->fsize = fp->fptr;
        }
        fp->flag |= FA_MODIFIED;
    }
    return FR_OK;
}

// Moves the position. A seek past the end is clamped for a handle without write access and extends
// the file for one with it.
FRESULT f_lseek(zyfat_file_t *fp, uint32_t ofs) {
    FRESULT res = zf_validate(fp);
    if (res != FR_OK) {
        return res;
    }
    if (fp->err) {
        return FRESULT(fp->err);
    }
    // The map is used only without write access, because writing or truncating through the handle
    // could change the chain it describes.
    if (fp->cltbl && !(fp->flag & FA_WRITE)) {
        if (ofs == CREATE_LINKMAP) {
            return zf_build_linkmap(fp);
        }
        if (ofs > fp->fsize) {
            ofs = fp->fsize;
        }
        fp->fptr = ofs;
        fp->clust = 0;
        if (ofs > 0) {
            // Looks up the byte before the position, to keep the same rule for fp->clust as
            // zf_seek_within.
            fp->clust = zf_clmt_clust(fp, ofs - 1);
            if (fp->clust == 0) {
                return zf_abort(fp, FR_INT_ERR);
            }
        }
        return FR_OK;
    }
    if (ofs <= fp->fsize) {
        res = zf_seek_within(fp, ofs);
        return res == FR_OK ? res : zf_abort(fp, res);
    }
    if (!(fp->flag & FA_WRITE)) {
        res = zf_seek_within(fp, fp->fsize);
        return res == FR_OK ? res : zf_abort(fp, res);
    }
    // Growing: the gap is written with zeros so that it never shows stale data. A full volume
    // stops the growth where the space ended.
    res = zf_seek_within(fp, fp->fsize);
    if (res != FR_OK) {
        return zf_abort(fp, res);
    }
    static constexpr uint8_t zeros[512] = {};
    while (fp->fptr < ofs) {
        uint32_t chunk = ofs - fp->fptr;
        // The first chunk reaches the next sector boundary and the following ones can be whole
        // sectors. Growing from 1000 to 3000 writes 24, 512, 512, 512 and 440 bytes.
        uint32_t n = 512 - fp->fptr % 512;
        if (chunk > n) {
            chunk = n;
        }
        uint32_t bw;
        res = f_write(fp, zeros, chunk, &bw);
        if (res != FR_OK) {
            return res;
        }
        // The result is still FR_OK when space runs out, so a caller that needs the full size must
        // check where fptr ended up.
        if (bw < chunk) {
            break;
        }
    }
    return FR_OK;
}

// Cuts the file at the current position. At or past the end there is nothing to do.
FRESULT f_truncate(zyfat_file_t *fp) {
    FRESULT res = zf_validate(fp);
    if (res != FR_OK) {
        return res;
    }
    if (fp->err) {
        return FRESULT(fp->err);
    }
    if (!(fp->flag & FA_WRITE)) {
        return FR_DENIED;
    }
    zyfat_vol_t *fs = fp->fs;
    if (fp->fptr >= fp->fsize) {
        return FR_OK;
    }
    if (fp->sclust != 0) {
        // With nothing left to keep, the whole chain goes and the start cluster returns to 0, the
        // state of an empty file.
        if (fp->fptr == 0) {
            res = zf_remove_chain(fs, fp->sclust, 0);
            fp->sclust = 0;
        } else {
            // fp->clust holds the last byte kept, so freeing starts at its successor. With
            // 4096-byte clusters, cutting 20000 bytes to 5000 keeps 2 clusters and frees 3. If
            // fp->clust already ends the chain, nothing is freed.
            uint32_t v = zf_get_fat(fs, fp->clust);
            if (v == 0xFFFFFFFF) {
                res = FR_DISK_ERR;
            } else if (v == 1) {
                res = FR_INT_ERR;
            } else if (v < zf_eoc(fs)) {
                res = zf_valid_clst(fs, v) ? zf_remove_chain(fs, v, fp->clust) : FR_INT_ERR;
            }
        }
        if (res != FR_OK) {
            return zf_abort(fp, res);
        }
    }
    fp->fsize = fp->fptr;
    fp->flag |= FA_MODIFIED;
    return FR_OK;
}

// Stores the size, start cluster and times held in the handle into the directory entry, then
// flushes the volume. It does nothing if the handle has no pending change.
FRESULT f_sync(zyfat_file_t *fp) {
    FRESULT res = zf_validate(fp);
    if (res != FR_OK) {
        return res;
    }
    if (fp->err) {
        return FRESULT(fp->err);
    }
    if (!(fp->flag & FA_MODIFIED)) {
        return FR_OK;
    }
    zyfat_vol_t *fs = fp->fs;
    res = zf_move_window(fs, fp->dir_sect);
    if (res != FR_OK) {
        return zf_abort(fp, res);
    }
    // The mask keeps a multiple of 32 from 0 to 480, so the entry lies wholly inside the 512-byte
    // window.
    uint8_t *d = fs->win + (fp->dir_ofs & 0x1E0);
    uint32_t tm = get_fattime();
    d[DIR_ATTR] |= AM_ARC;
    zf_st_clust(fs, d, fp->sclust);
    st32(d + DIR_SIZE, fp->fsize);
    st32(d + DIR_WRTTIME, tm);
    st16(d + DIR_ACCDATE, uint16_t(tm >> 16));
    fs->wflag = 1;
    res = zf_sync_fs(fs);
    if (res != FR_OK) {
        return zf_abort(fp, res);
    }
    // Cleared only after the flush succeeded.
    fp->flag &= uint8_t(~FA_MODIFIED);
    return FR_OK;
}

// Syncs a writable handle, then detaches it from the volume. A handle with a latched error is
// detached too, and that error is returned to the caller.
FRESULT f_close(zyfat_file_t *fp) {
    FRESULT res = zf_validate(fp);
    if (res != FR_OK) {
        return res;
    }
    if (fp->flag & FA_WRITE) {
        res = f_sync(fp);
        if (res != FR_OK && fp->err == 0) {
            return res;
        }
    }
    fp->fs = nullptr;
    return res;
}
