// Fuzz target for the FAT library: the input is a drive image (as a USB host might leave it).
// It is mounted, walked (directories recursively, stat, file reads, seeks and the fast-seek
// map), then changed (create, write, rename, mkdir, truncate, unlink, label) and walked again.
// Every call must return a result; none may crash, hang or touch memory outside its buffers.

#include "lib/fat/zyfat.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The image is the start of a larger device: sectors past the input read as zeros and writes
// there are dropped, so mutated boot sectors may describe volumes bigger than the input.
struct fuzz_disk_t {
    std::vector<uint8_t> img;
    // Device size in 512-byte sectors, which bounds every access independently of how many bytes
    // img holds.
    uint32_t sectors;
};

DRESULT fz_read(void *drv, uint8_t *buff, uint32_t sector, uint32_t count) {
    auto *d = static_cast<fuzz_disk_t *>(drv);
    // Comparing count with the sectors left avoids overflow in sector + count: on a 96-sector
    // disk, sector 90 with count 10 fails because only 6 remain.
    if (sector > d->sectors || count > d->sectors - sector) {
        return RES_ERROR;
    }
    for (uint32_t i = 0; i < count; i++) {
        uint64_t at = uint64_t(sector + i) * 512;
        uint8_t *out = buff + size_t(i) * 512;
        // Clearing first gives a partly covered sector a zero tail. With a 700-byte image, sector
        // 1 gets 188 image bytes followed by 324 zeros.
        memset(out, 0, 512);
        if (at < d->img.size()) {
            size_t n = d->img.size() - size_t(at) < 512 ? d->img.size() - size_t(at) : 512;
            memcpy(out, d->img.data() + at, n);
        }
    }
    return RES_OK;
}

DRESULT fz_write(void *drv, const uint8_t *buff, uint32_t sector, uint32_t count) {
    auto *d = static_cast<fuzz_disk_t *>(drv);
    if (sector > d->sectors || count > d->sectors - sector) {
        return RES_ERROR;
    }
    for (uint32_t i = 0; i < count; i++) {
        uint64_t at = uint64_t(sector + i) * 512;
        if (at < d->img.size()) {
            // The last sector may be partial, so the copy is clamped; img never grows, and bytes
            // past its end read back as zeros.
            size_t n = d->img.size() - size_t(at) < 512 ? d->img.size() - size_t(at) : 512;
            memcpy(d->img.data() + at, buff + size_t(i) * 512, n);
        }
    }
    return RES_OK;
}

DRESULT fz_ioctl(void *drv, uint8_t cmd, void *buff) {
    auto *d = static_cast<fuzz_disk_t *>(drv);
    switch (cmd) {
    case CTRL_SYNC:
        return RES_OK;
    case GET_SECTOR_COUNT:
        *static_cast<uint32_t *>(buff) = d->sectors;
        return RES_OK;
    case IOCTL_INIT:
    case IOCTL_STATUS:
        *static_cast<uint8_t *>(buff) = 0;
        return RES_OK;
    default:
        return RES_PARERR;
    }
}

constexpr zyfat_diskio_t fz_ops = {fz_read, fz_write, fz_ioctl, nullptr, nullptr};

// Used by both the fuzz entry point and the seed builder, which clear it before attaching their
// own disk.
zyfat_vol_t g_fs; // large: kept out of the stack frame
// Scratch data shared by the reads and writes here, so its contents last only until the next use.
uint8_t g_buf[4096];

// Passed by reference through the recursion, so the limits apply to a whole walk and not to each
// directory.
struct walk_budget_t {
    int entries = 0;
    int files = 0;
};

void read_file(zyfat_vol_t *fs, const std::string &path, uint32_t size) {
    zyfat_file_t fp;
    if (f_open(fs, &fp, path.c_str(), FA_READ) != FR_OK) {
        return;
    }
    uint32_t total = 0, br = 0;
    // A damaged size or cluster chain could make a file look huge, so reading stops at 64 KiB,
    // which is 16 full buffers. A successful read of 0 bytes means end of file.
    while (total < 65536 && f_read(&fp, g_buf, sizeof g_buf, &br) == FR_OK && br > 0) {
        total += br;
    }
    f_lseek(&fp, size / 2);
    f_read(&fp, g_buf, 100, &br);
    uint32_t tbl[64];
    tbl[0] = 2;
    fp.cltbl = tbl;
    if (f_lseek(&fp, CREATE_LINKMAP) == FR_NOT_ENOUGH_CORE && tbl[0] <= 64) {
        tbl[0] = 64;
    }
    if (f_lseek(&fp, CREATE_LINKMAP) == FR_OK) {
        // With the table still attached, these calls take the fast-seek path, first to a point
        // inside the file and then to exactly its end.
        f_lseek(&fp, size / 3);
        f_read(&fp, g_buf, 1000, &br);
        f_lseek(&fp, size);
    }
    fp.cltbl = nullptr;
    f_close(&fp);
}

// Lists a directory completely and closes it before visiting what it found, so recursion does not
// keep a chain of directories open.
void walk(zyfat_vol_t *fs, const std::string &dir, int depth, walk_budget_t &b) {
    zyfat_dir_t dj;
    // A corrupt directory entry can point back to an ancestor, so depth is limited: the root is 0,
    // and a call at depth 7 returns without opening anything.
    if (depth > 6 || f_opendir(fs, &dj, dir.c_str()) != FR_OK) {
        return;
    }
    std::vector<std::pair<std::string, zyfat_info_t>> subs;
    zyfat_info_t fi;
    while (b.entries < 400 && f_readdir(&dj, &fi) == FR_OK && fi.fname[0]) {
        b.entries++;
        std::string p = (dir == "/" ? "/" : dir + "/") + fi.fname;
        // Entries after the sixteenth still use up the entry budget but are neither looked up nor
        // opened.
        if (subs.size() < 16) {
            subs.push_back({p, fi});
        }
    }
    f_readdir(&dj, nullptr); // rewind
    f_readdir(&dj, &fi);
    f_closedir(&dj);
    for (auto &s : subs) {
        zyfat_info_t st;
        f_stat(fs, s.first.c_str(), &st);
        if (s.second.fattrib & AM_DIR) {
            walk(fs, s.first, depth + 1, b);
        } else if (b.files++ < 40) {
            // The counter is shared by the whole walk, so only its first 40 files get here; later
            // ones are just looked up by f_stat.
            read_file(fs, s.first, s.second.fsize);
        }
    }
}

// Results are mostly ignored because any step may fail on a damaged volume, and the later steps
// should still run against whatever state that leaves.
void change(zyfat_vol_t *fs) {
    zyfat_file_t fp;
    uint32_t bw;
    memset(g_buf, 0x5A, sizeof g_buf);
    if (f_open(fs, &fp, "/new file.txt", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
        f_write(&fp, g_buf, 3000, &bw);
        // Seeking past the end of a writable file extends it: 3000 bytes grow to 6000, the next
        // write makes 6100, and the truncation at offset 10 leaves 10.
        f_lseek(&fp, 6000);
        f_write(&fp, g_buf, 100, &bw);
        f_lseek(&fp, 10);
        f_truncate(&fp);
        f_close(&fp);
    }
    f_mkdir(fs, "/d1");
    f_mkdir(fs, "/d1/Sub Directory");
    f_rename(fs, "/new file.txt", "/d1/Sub Directory/moved.TXT");
    // The target lies below the source, so this asks for a directory to be moved inside itself.
    f_rename(fs, "/d1", "/d1/Sub Directory/loop");
    f_chdir(fs, "/d1/Sub Directory");
    char cwd[97];
    f_getcwd(fs, cwd, sizeof cwd);
    f_chdir(fs, "..");
    f_chdir(fs, "/");
    // Whatever the walk found first gets appended to, renamed and removed.
    zyfat_dir_t dj;
    zyfat_info_t fi;
    if (f_opendir(fs, &dj, "/") == FR_OK) {
        for (int i = 0; i < 6 && f_readdir(&dj, &fi) == FR_OK && fi.fname[0]; i++) {
            std::string p = std::string("/") + fi.fname;
            if (!(fi.fattrib & AM_DIR) &&
                f_open(fs, &fp, p.c_str(), FA_WRITE | FA_OPEN_APPEND) == FR_OK) {
                f_write(&fp, g_buf, 700, &bw);
                f_close(&fp);
            }
            // The rename and the removal happen while dj is still listing the same directory, and
            // they apply to subdirectories as well as files.
            if (i == 1) {
                f_rename(fs, p.c_str(), "/renamed");
            }
            if (i == 2) {
                f_unlink(fs, p.c_str());
            }
        }
        f_closedir(&dj);
    }
    f_unlink(fs, "/d1/Sub Directory/moved.TXT");
    f_setlabel(fs, "FUZZED");
    char label[ZYFAT_LABEL_BUF];
    uint32_t vsn, nfree;
    f_getlabel(fs, label, &vsn);
    f_getfree(fs, &nfree);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (4u << 20)) {
        return 0;
    }
    fuzz_disk_t disk;
    // A private copy is needed because the volume is modified, while the fuzzer's input is const.
    disk.img.assign(data, data + size);
    disk.sectors = 1u << 17; // a 64 MiB device
    // Part 1 is tried only if mounting part 0 fails; the first successful mount ends the loop
    // after its walks and changes.
    for (uint8_t part : {uint8_t(0), uint8_t(1)}) {
        // Drops everything left by an earlier attempt or input, including a drv pointer to a disk
        // that no longer exists.
        memset(&g_fs, 0, sizeof g_fs);
        g_fs.disk = &fz_ops;
        g_fs.drv = &disk;
        g_fs.part = part;
        if (f_mount(&g_fs) != FR_OK) {
            continue;
        }
        walk_budget_t b;
        walk(&g_fs, "/", 0, b);
        char label[ZYFAT_LABEL_BUF];
        uint32_t vsn, nfree;
        f_getlabel(&g_fs, label, &vsn);
        f_getfree(&g_fs, &nfree);
        change(&g_fs);
        // A fresh budget, since the first walk may have used up its own before the changes were
        // made.
        walk_budget_t b2;
        walk(&g_fs, "/", 0, b2);
        f_umount(&g_fs);
        break;
    }
    return 0;
}

// A seed: a small FAT12 image with long names, a subdirectory, a label and a fragmented file.
extern "C" size_t zarnic_fuzz_seed(uint8_t *buf, size_t max) {
    const uint32_t sectors = 96;
    // The image takes 96 * 512 = 49152 bytes; a smaller buffer gets no seed at all, not a cut-off
    // image.
    if (max < sectors * 512) {
        return 0;
    }
    fuzz_disk_t disk;
    disk.img.assign(size_t(sectors) * 512, 0);
    disk.sectors = sectors;
    memset(&g_fs, 0, sizeof g_fs);
    g_fs.disk = &fz_ops;
    g_fs.drv = &disk;
    uint8_t work[512];
    if (f_mkfs(&g_fs, FM_ANY | FM_SFD, 0, work, sizeof work) != FR_OK) {
        return 0;
    }
    f_setlabel(&g_fs, "SEED");
    f_mkdir(&g_fs, "/lib");
    f_mkdir(&g_fs, "/lib/Deeper Directory");
    struct {
        const char *path;
        uint32_t len;
    } files[] = {{"/code.py", 22},
                 {"/a.bin", 600},
                 {"/lib/Long Module Name.py", 900},
                 {"/b.bin", 600},
                 {"/lib/Deeper Directory/über.txt", 40}};
    zyfat_file_t fp;
    uint32_t bw;
    for (auto &f : files) {
        // Each file is filled with the second character of its path, so /a.bin holds only the
        // letter a.
        memset(g_buf, f.path[1], sizeof g_buf);
        if (f_open(&g_fs, &fp, f.path, FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
            f_write(&fp, g_buf, f.len, &bw);
            f_close(&fp);
        }
    }
    // The deletion must come before the next file is created, so that the freed clusters are
    // available when its 4000 bytes are allocated.
    f_unlink(&g_fs, "/a.bin");
    if (f_open(&g_fs, &fp, "/fragmented.dat", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
        f_write(&fp, g_buf, 4000, &bw);
        f_close(&fp);
    }
    f_umount(&g_fs);
    // Writes never change the image's size, so the check against max at the top also covers this
    // copy.
    memcpy(buf, disk.img.data(), disk.img.size());
    return disk.img.size();
}
