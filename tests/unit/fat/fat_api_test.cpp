// Focused tests of the FAT library: formatting choices, the board drive's partitioned view,
// result codes, names (long, short, tails, case, Unicode), directories, the fast-seek map,
// labels and time stamps, and hostile images.

#include "memdisk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

struct vol_t {
    memdisk_t disk;
    zyfat_vol_t fs;
    explicit vol_t(uint32_t sectors, uint8_t opt = FM_ANY | FM_SFD) : disk(sectors) {
        disk.attach(&fs);
        uint8_t work[512];
        EXPECT_EQ(f_mkfs(&fs, opt, 0, work, sizeof work), FR_OK);
        EXPECT_EQ(f_mount(&fs), FR_OK);
    }
    void put(const char *path, const std::string &data) {
        zyfat_file_t fp;
        ASSERT_EQ(f_open(&fs, &fp, path, FA_WRITE | FA_CREATE_ALWAYS), FR_OK) << path;
        uint32_t bw = 0;
        ASSERT_EQ(f_write(&fp, data.data(), uint32_t(data.size()), &bw), FR_OK);
        ASSERT_EQ(bw, data.size());
        ASSERT_EQ(f_close(&fp), FR_OK);
    }
    std::string get(const char *path) {
        zyfat_file_t fp;
        if (f_open(&fs, &fp, path, FA_READ) != FR_OK) {
            return "<missing>";
        }
        std::string s(f_size(&fp), '\0');
        uint32_t br = 0;
        EXPECT_EQ(f_read(&fp, s.data(), uint32_t(s.size()), &br), FR_OK);
        EXPECT_EQ(br, s.size());
        f_close(&fp);
        return s;
    }
    std::string alt(const char *path) {
        zyfat_info_t fi;
        return f_stat(&fs, path, &fi) == FR_OK ? std::string(fi.altname) : "<missing>";
    }
};

// The board's drive as the library sees it: block 0 is a made-up partition table, the flash
// blocks follow (partition 1 = 256 sectors from sector 1).
TEST(FatFormat, BoardDriveInsidePartitionOne) {
    memdisk_t disk(257);
    uint8_t *mbr = disk.data.data();
    uint8_t *pe = mbr + 446;
    pe[1] = pe[2] = pe[3] = pe[5] = pe[6] = pe[7] = 0xFF;
    pe[4] = 0x06;
    pe[8] = 1;
    pe[12] = 0x00, pe[13] = 0x01; // 256 sectors
    mbr[510] = 0x55, mbr[511] = 0xAA;
    std::vector<uint8_t> block0(mbr, mbr + 512);
    zyfat_vol_t fs;
    disk.attach(&fs, 1);
    EXPECT_EQ(f_mount(&fs), FR_NO_FILESYSTEM);
    uint8_t work[512];
    ASSERT_EQ(f_mkfs(&fs, FM_ANY, 0, work, sizeof work), FR_OK);
    EXPECT_TRUE(std::equal(block0.begin(), block0.end(), disk.data.begin()));
    ASSERT_EQ(f_setlabel(&fs, "ZARNIC"), FR_OK); // mounts on demand after formatting
    EXPECT_EQ(fs.fs_type, FS_FAT12);
    EXPECT_EQ(fs.volbase, 1u);
    ASSERT_EQ(f_mkdir(&fs, "/.fseventsd"), FR_OK);
    zyfat_file_t fp;
    ASSERT_EQ(f_open(&fs, &fp, "/code.py", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    uint32_t bw;
    ASSERT_EQ(f_write(&fp, "print(\"Hello World!\")\n", 22, &bw), FR_OK);
    ASSERT_EQ(f_close(&fp), FR_OK);
    char label[ZYFAT_LABEL_BUF];
    ASSERT_EQ(f_getlabel(&fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "ZARNIC");
    EXPECT_TRUE(std::equal(block0.begin(), block0.end(), disk.data.begin()));
    EXPECT_EQ(memdisk_fsck(disk, 512), "");
    // Partition 2 does not exist; the whole-device selector finds partition 1 by itself.
    zyfat_vol_t fs2;
    disk.attach(&fs2, 2);
    EXPECT_EQ(f_mount(&fs2), FR_NO_FILESYSTEM);
    disk.attach(&fs2, 0);
    EXPECT_EQ(f_mount(&fs2), FR_OK);
    EXPECT_EQ(fs2.volbase, 1u);
}

TEST(FatFormat, TypeChoiceAndAbortedFormats) {
    struct row {
        uint32_t sectors;
        uint8_t opt;
        FRESULT res;
        uint8_t type;
    } rows[] = {
        {256, FM_FAT | FM_SFD, FR_OK, FS_FAT12}, // the VfsFat mkfs option (9)
        {256, FM_ANY | FM_SFD, FR_OK, FS_FAT12},       {8192, FM_ANY | FM_SFD, FR_OK, FS_FAT16},
        {131072, FM_ANY | FM_SFD, FR_OK, FS_FAT32},    {131072, FM_FAT | FM_SFD, FR_OK, FS_FAT16},
        {8192, FM_FAT32 | FM_SFD, FR_MKFS_ABORTED, 0}, // too few clusters for FAT32
        {16, FM_ANY | FM_SFD, FR_MKFS_ABORTED, 0},     {256, FM_EXFAT, FR_INVALID_PARAMETER, 0},
    };
    for (const row &r : rows) {
        memdisk_t disk(r.sectors);
        zyfat_vol_t fs;
        disk.attach(&fs);
        uint8_t work[1024];
        ASSERT_EQ(f_mkfs(&fs, r.opt, 0, work, sizeof work), r.res) << r.sectors;
        if (r.res == FR_OK) {
            ASSERT_EQ(f_mount(&fs), FR_OK);
            EXPECT_EQ(fs.fs_type, r.type) << r.sectors;
            EXPECT_EQ(memdisk_fsck(disk), "") << r.sectors;
        }
    }
    // Without FM_SFD the device gets a partition table with one FAT partition.
    memdisk_t disk(8192);
    zyfat_vol_t fs;
    disk.attach(&fs);
    ASSERT_EQ(f_mkfs(&fs, FM_ANY, 0, nullptr, 0), FR_OK);
    EXPECT_EQ(disk.data[510], 0x55);
    uint32_t start = disk.data[446 + 8] | (disk.data[446 + 9] << 8);
    ASSERT_EQ(f_mount(&fs), FR_OK);
    EXPECT_EQ(fs.volbase, start);
    EXPECT_EQ(memdisk_fsck(disk, size_t(start) * 512), "");
}

TEST(FatResults, ErrorCodes) {
    vol_t v(256);
    zyfat_file_t fp;
    zyfat_dir_t dj;
    zyfat_info_t fi;
    v.put("/file.txt", "data");
    ASSERT_EQ(f_mkdir(&v.fs, "/dir"), FR_OK);
    v.put("/dir/inner", "x");
    EXPECT_EQ(f_open(&v.fs, &fp, "/missing", FA_READ), FR_NO_FILE);
    EXPECT_EQ(f_open(&v.fs, &fp, "/nodir/x", FA_READ), FR_NO_PATH);
    EXPECT_EQ(f_open(&v.fs, &fp, "/file.txt/x", FA_READ), FR_NO_PATH);
    EXPECT_EQ(f_open(&v.fs, &fp, "/dir", FA_READ), FR_NO_FILE);
    EXPECT_EQ(f_open(&v.fs, &fp, "/", FA_READ), FR_INVALID_NAME);
    for (const char *bad :
         {"/a*b", "/a?b", "/a:b", "/a<b", "/a|b", "/a\"b", "/\x01x", "/ ", "/..."}) {
        EXPECT_EQ(f_open(&v.fs, &fp, bad, FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME) << bad;
    }
    EXPECT_EQ(f_open(&v.fs, &fp, "/\xC3(", FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME);
    EXPECT_EQ(f_open(&v.fs, &fp, "/file.txt", FA_WRITE | FA_CREATE_NEW), FR_EXIST);
    EXPECT_EQ(f_mkdir(&v.fs, "/dir"), FR_EXIST);
    EXPECT_EQ(f_unlink(&v.fs, "/dir"), FR_DENIED); // not empty
    EXPECT_EQ(f_unlink(&v.fs, "/missing"), FR_NO_FILE);
    EXPECT_EQ(f_unlink(&v.fs, "/"), FR_INVALID_NAME);
    EXPECT_EQ(f_rename(&v.fs, "/file.txt", "/dir"), FR_EXIST);
    EXPECT_EQ(f_rename(&v.fs, "/dir", "/dir/inner2"), FR_INVALID_NAME); // into itself
    EXPECT_EQ(f_opendir(&v.fs, &dj, "/file.txt"), FR_NO_PATH);
    EXPECT_EQ(f_stat(&v.fs, "/", &fi), FR_INVALID_NAME);
    // Read-only attribute.
    ASSERT_EQ(f_chmod(&v.fs, "/file.txt", AM_RDO, AM_RDO), FR_OK);
    EXPECT_EQ(f_open(&v.fs, &fp, "/file.txt", FA_WRITE), FR_DENIED);
    EXPECT_EQ(f_unlink(&v.fs, "/file.txt"), FR_DENIED);
    ASSERT_EQ(f_chmod(&v.fs, "/file.txt", 0, AM_RDO), FR_OK);
    // Access mode checks on an open file.
    ASSERT_EQ(f_open(&v.fs, &fp, "/file.txt", FA_READ), FR_OK);
    uint32_t n;
    EXPECT_EQ(f_write(&fp, "x", 1, &n), FR_DENIED);
    EXPECT_EQ(f_truncate(&fp), FR_DENIED);
    // A remount makes objects of the old mount stale.
    ASSERT_EQ(f_mount(&v.fs), FR_OK);
    char c;
    EXPECT_EQ(f_read(&fp, &c, 1, &n), FR_INVALID_OBJECT);
    EXPECT_EQ(f_close(&fp), FR_INVALID_OBJECT);
    // Write protection reported by the device.
    v.disk.status = STA_PROTECT;
    EXPECT_EQ(f_open(&v.fs, &fp, "/new", FA_WRITE | FA_CREATE_ALWAYS), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkdir(&v.fs, "/d2"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_setlabel(&v.fs, "X"), FR_WRITE_PROTECTED);
    EXPECT_EQ(v.get("/file.txt"), "data");
    v.disk.status = STA_NOINIT;
    EXPECT_EQ(f_stat(&v.fs, "/file.txt", &fi), FR_NOT_READY);
    v.disk.status = 0;
    v.disk.fail_io = true;
    EXPECT_EQ(f_mount(&v.fs), FR_DISK_ERR);
    v.disk.fail_io = false;
    // A blank device has no filesystem.
    memdisk_t blank(256);
    zyfat_vol_t bfs;
    blank.attach(&bfs);
    EXPECT_EQ(f_mount(&bfs), FR_NO_FILESYSTEM);
    EXPECT_EQ(f_open(&bfs, &fp, "/x", FA_READ), FR_NO_FILESYSTEM);
    EXPECT_STREQ(zyfat_result_text(FR_NO_FILE), "no such file");
}

TEST(FatNames, ShortNamesTailsAndCase) {
    vol_t v(2048);
    v.put("/readme.txt", "lower");
    EXPECT_EQ(v.alt("/readme.txt"), "README.TXT");
    EXPECT_EQ(v.get("/README.TXT"), "lower"); // case-insensitive lookup
    zyfat_info_t fi;
    ASSERT_EQ(f_stat(&v.fs, "/README.TXT", &fi), FR_OK);
    EXPECT_STREQ(fi.fname, "readme.txt"); // case kept through the short-name flags
    v.put("/MixedCase.Py", "m");
    ASSERT_EQ(f_stat(&v.fs, "/mixedcase.py", &fi), FR_OK);
    EXPECT_STREQ(fi.fname, "MixedCase.Py");
    EXPECT_EQ(v.alt("/MixedCase.Py"), "MIXEDC~1.PY");
    // Numeric tails stay unique, beyond the first few numbers too.
    std::set<std::string> alts;
    for (int i = 0; i < 12; i++) {
        std::string n = "/Long File Name " + std::to_string(i) + ".txt";
        v.put(n.c_str(), std::to_string(i));
        std::string a = v.alt(n.c_str());
        EXPECT_EQ(a.size() <= 12 && a.find('~') != std::string::npos, true) << a;
        EXPECT_TRUE(alts.insert(a).second) << a;
    }
    EXPECT_EQ(v.alt("/Long File Name 0.txt"), "LONGFI~1.TXT");
    EXPECT_EQ(v.alt("/Long File Name 1.txt"), "LONGFI~2.TXT");
    EXPECT_EQ(v.get("/LONGFI~2.TXT"), "1"); // the short name opens the file as well
    EXPECT_EQ(v.alt("/.fseventsd"), "<missing>");
    v.put("/.fseventsd", "");
    EXPECT_EQ(v.alt("/.fseventsd"), "FSEVEN~1");
    v.put("/a.b.c.tar.gz", "t");
    EXPECT_EQ(v.alt("/a.b.c.tar.gz"), "ABCTAR~1.GZ");
    // Only ASCII letters fold: these are two different files.
    v.put("/é.txt", "small");
    v.put("/É.txt", "capital");
    EXPECT_EQ(v.get("/é.txt"), "small");
    EXPECT_EQ(v.get("/É.txt"), "capital");
    // Trailing dots and spaces are dropped; names up to 255 UTF-16 units.
    v.put("/trail. . ", "t");
    EXPECT_EQ(v.get("/trail"), "t");
    std::string max = "/" + std::string(255, 'n');
    v.put(max.c_str(), "max");
    EXPECT_EQ(v.get(max.c_str()), "max");
    zyfat_file_t fp;
    std::string over = "/" + std::string(256, 'n');
    EXPECT_EQ(f_open(&v.fs, &fp, over.c_str(), FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME);
    // Characters beyond the basic plane take two UTF-16 units and come back intact.
    v.put("/smile \xF0\x9F\x98\x80.txt", "emoji");
    zyfat_dir_t dj;
    ASSERT_EQ(f_opendir(&v.fs, &dj, "/"), FR_OK);
    bool found = false;
    while (f_readdir(&dj, &fi) == FR_OK && fi.fname[0]) {
        found |= std::string(fi.fname) == "smile \xF0\x9F\x98\x80.txt";
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(memdisk_fsck(v.disk), "");
}

TEST(FatDirs, CurrentDirectoryAndDots) {
    for (uint32_t sectors : {2048u, 131072u}) {
        vol_t v(sectors);
        ASSERT_EQ(f_mkdir(&v.fs, "/a"), FR_OK);
        ASSERT_EQ(f_mkdir(&v.fs, "/a/Bee Directory"), FR_OK);
        ASSERT_EQ(f_mkdir(&v.fs, "a/Bee Directory/c"), FR_OK); // relative to the root
        char cwd[97];
        ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
        EXPECT_STREQ(cwd, "/");
        ASSERT_EQ(f_chdir(&v.fs, "/a/Bee Directory/c"), FR_OK);
        ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
        EXPECT_STREQ(cwd, "/a/Bee Directory/c");
        char small[8];
        EXPECT_EQ(f_getcwd(&v.fs, small, sizeof small), FR_NOT_ENOUGH_CORE);
        v.put("here.txt", "rel");
        EXPECT_EQ(v.get("/a/Bee Directory/c/here.txt"), "rel");
        EXPECT_EQ(v.get("../c/./here.txt"), "rel");
        ASSERT_EQ(f_chdir(&v.fs, "../.."), FR_OK);
        ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
        EXPECT_STREQ(cwd, "/a");
        ASSERT_EQ(f_chdir(&v.fs, ".."), FR_OK);
        ASSERT_EQ(f_chdir(&v.fs, ".."), FR_OK); // the root's parent is the root
        ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
        EXPECT_STREQ(cwd, "/");
        EXPECT_EQ(f_chdir(&v.fs, "/a/missing"), FR_NO_PATH);
        // The current directory cannot be removed; moving a directory keeps it working.
        ASSERT_EQ(f_chdir(&v.fs, "/a/Bee Directory/c"), FR_OK);
        ASSERT_EQ(f_unlink(&v.fs, "here.txt"), FR_OK);
        EXPECT_EQ(f_unlink(&v.fs, "/a/Bee Directory/c"), FR_DENIED);
        ASSERT_EQ(f_rename(&v.fs, "/a/Bee Directory", "/moved"), FR_OK);
        ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
        EXPECT_STREQ(cwd, "/moved/c");
        ASSERT_EQ(f_chdir(&v.fs, "../.."), FR_OK); // ".." of the moved directory is updated
        ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
        EXPECT_STREQ(cwd, "/");
        // A case-only rename of the same entry.
        ASSERT_EQ(f_rename(&v.fs, "/moved", "/MOVED"), FR_OK);
        zyfat_info_t fi;
        ASSERT_EQ(f_stat(&v.fs, "/moved", &fi), FR_OK);
        EXPECT_STREQ(fi.fname, "MOVED");
        EXPECT_EQ(memdisk_fsck(v.disk), "") << sectors;
    }
}

TEST(FatFiles, SeekGrowTruncateAndFastSeek) {
    vol_t v(4096);
    zyfat_file_t fp;
    uint32_t n;
    // A fragmented file: interleave two files, then drop one.
    zyfat_file_t a, b;
    ASSERT_EQ(f_open(&v.fs, &a, "/frag", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_open(&v.fs, &b, "/other", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    std::string want;
    for (int i = 0; i < 40; i++) {
        std::string chunk(700, char('a' + i % 26));
        ASSERT_EQ(f_write(&a, chunk.data(), 700, &n), FR_OK);
        want += chunk;
        ASSERT_EQ(f_write(&b, chunk.data(), 512, &n), FR_OK);
    }
    ASSERT_EQ(f_close(&a), FR_OK);
    ASSERT_EQ(f_close(&b), FR_OK);
    ASSERT_EQ(f_unlink(&v.fs, "/other"), FR_OK);
    ASSERT_EQ(v.get("/frag"), want);
    // Fast seek: ask for the size with a two-word table, then build and use the map.
    ASSERT_EQ(f_open(&v.fs, &fp, "/frag", FA_READ), FR_OK);
    uint32_t tiny[2] = {2, 0};
    fp.cltbl = tiny;
    ASSERT_EQ(f_lseek(&fp, CREATE_LINKMAP), FR_NOT_ENOUGH_CORE);
    uint32_t need = tiny[0];
    EXPECT_GT(need, 4u);
    std::vector<uint32_t> map((need + 1) * 2);
    map[0] = uint32_t(map.size());
    fp.cltbl = map.data();
    ASSERT_EQ(f_lseek(&fp, CREATE_LINKMAP), FR_OK);
    EXPECT_EQ(map[0], need);
    for (uint32_t at : {27999u, 0u, 512u, 13001u, 700u, 1u, 27000u, 28000u, 99999u}) {
        ASSERT_EQ(f_lseek(&fp, at), FR_OK);
        char buf[600];
        ASSERT_EQ(f_read(&fp, buf, sizeof buf, &n), FR_OK);
        uint32_t pos = std::min<uint32_t>(at, uint32_t(want.size()));
        ASSERT_EQ(n, std::min<size_t>(sizeof buf, want.size() - pos));
        EXPECT_EQ(std::string(buf, n), want.substr(pos, n)) << at;
    }
    ASSERT_EQ(f_close(&fp), FR_OK);
    // Growing by seeking: the gap reads as zeros, even where old data lay before a truncate.
    ASSERT_EQ(f_open(&v.fs, &fp, "/frag", FA_WRITE | FA_READ), FR_OK);
    ASSERT_EQ(f_lseek(&fp, 100), FR_OK);
    ASSERT_EQ(f_truncate(&fp), FR_OK);
    ASSERT_EQ(f_lseek(&fp, 5000), FR_OK);
    EXPECT_EQ(f_size(&fp), 5000u);
    ASSERT_EQ(f_write(&fp, "end", 3, &n), FR_OK);
    ASSERT_EQ(f_close(&fp), FR_OK);
    std::string got = v.get("/frag");
    EXPECT_EQ(got, want.substr(0, 100) + std::string(4900, '\0') + "end");
    // A read-only handle stops at the end.
    ASSERT_EQ(f_open(&v.fs, &fp, "/frag", FA_READ), FR_OK);
    ASSERT_EQ(f_lseek(&fp, 100000), FR_OK);
    EXPECT_EQ(f_tell(&fp), 5003u);
    ASSERT_EQ(f_close(&fp), FR_OK);
    // Append mode starts at the end; create-always empties.
    ASSERT_EQ(f_open(&v.fs, &fp, "/frag", FA_WRITE | FA_OPEN_APPEND), FR_OK);
    EXPECT_EQ(f_tell(&fp), 5003u);
    ASSERT_EQ(f_close(&fp), FR_OK);
    v.put("/frag", "");
    EXPECT_EQ(v.get("/frag"), "");
    EXPECT_EQ(memdisk_fsck(v.disk), "");
}

uint32_t fixed_time() {
    return (uint32_t(2024 - 1980) << 25) | (2u << 21) | (29u << 16) | (13u << 11) | (45u << 5) | 15;
}
uint32_t fixed_volid() {
    return 0x12345678;
}

TEST(FatMeta, LabelTimesAndFreeSpace) {
    zyfat_set_hooks(fixed_time, fixed_volid);
    for (uint32_t sectors : {256u, 131072u}) {
        vol_t v(sectors);
        char label[ZYFAT_LABEL_BUF];
        uint32_t vsn = 0;
        ASSERT_EQ(f_getlabel(&v.fs, label, &vsn), FR_OK);
        EXPECT_STREQ(label, "");
        EXPECT_EQ(vsn, 0x12345678u);
        ASSERT_EQ(f_setlabel(&v.fs, "zarnic"), FR_OK);
        ASSERT_EQ(f_getlabel(&v.fs, label, nullptr), FR_OK);
        EXPECT_STREQ(label, "ZARNIC");
        ASSERT_EQ(f_setlabel(&v.fs, "my drive 2"), FR_OK);
        ASSERT_EQ(f_getlabel(&v.fs, label, nullptr), FR_OK);
        EXPECT_STREQ(label, "MY DRIVE 2");
        // Labels are kept to ASCII: other systems read label bytes in their own code page.
        for (const char *bad : {"TWELVE CHARS", "A.B", "A*", "Ärger", "日本"}) {
            EXPECT_EQ(f_setlabel(&v.fs, bad), FR_INVALID_NAME) << bad;
        }
        EXPECT_EQ(memdisk_fsck(v.disk), "");
        ASSERT_EQ(f_setlabel(&v.fs, ""), FR_OK);
        ASSERT_EQ(f_getlabel(&v.fs, label, nullptr), FR_OK);
        EXPECT_STREQ(label, "");
        // Time stamps come from the hook; utime overrides them.
        v.put("/t.txt", "x");
        zyfat_info_t fi;
        ASSERT_EQ(f_stat(&v.fs, "/t.txt", &fi), FR_OK);
        EXPECT_EQ((uint32_t(fi.fdate) << 16) | fi.ftime, fixed_time());
        fi.fdate = uint16_t((20 << 9) | (1 << 5) | 1);
        fi.ftime = 0;
        ASSERT_EQ(f_utime(&v.fs, "/t.txt", &fi), FR_OK);
        ASSERT_EQ(f_stat(&v.fs, "/t.txt", &fi), FR_OK);
        EXPECT_EQ(fi.fdate, (20 << 9) | (1 << 5) | 1);
        // Free space follows allocation and survives a remount (FAT32 keeps it in FSInfo).
        uint32_t before, after;
        ASSERT_EQ(f_getfree(&v.fs, &before), FR_OK);
        v.put("/big", std::string(10 * 512, 'b'));
        ASSERT_EQ(f_getfree(&v.fs, &after), FR_OK);
        EXPECT_EQ(before - after, 10u / v.fs.csize);
        ASSERT_EQ(f_mount(&v.fs), FR_OK);
        ASSERT_EQ(f_getfree(&v.fs, &after), FR_OK);
        EXPECT_EQ(before - after, 10u / v.fs.csize);
        EXPECT_EQ(memdisk_fsck(v.disk), "");
    }
    zyfat_set_hooks(nullptr, nullptr);
}

// Hostile images: loops and out-of-range links yield errors, not hangs or faults.
TEST(FatHostile, ChainLoopsAndBadLinks) {
    vol_t v(256);
    v.put("/file", std::string(5000, 'f'));
    ASSERT_EQ(f_mkdir(&v.fs, "/dir"), FR_OK);
    for (int i = 0; i < 40; i++) {
        std::string p = "/dir/entry number " + std::to_string(i);
        v.put(p.c_str(), "e");
    }
    zyfat_file_t fp;
    ASSERT_EQ(f_open(&v.fs, &fp, "/file", FA_READ), FR_OK);
    uint32_t first = fp.sclust;
    f_close(&fp);
    zyfat_dir_t dj;
    ASSERT_EQ(f_opendir(&v.fs, &dj, "/dir"), FR_OK);
    uint32_t dfirst = dj.sclust;
    f_closedir(&dj);
    ASSERT_EQ(f_umount(&v.fs), FR_OK);
    // FAT12 entry write straight into the image.
    auto set_fat = [&](uint32_t c, uint32_t val) {
        uint8_t *fat = v.disk.data.data() + v.fs.fatbase * 512;
        uint32_t bc = c + c / 2;
        if (c & 1) {
            fat[bc] = uint8_t((fat[bc] & 0x0F) | ((val & 0x0F) << 4));
            fat[bc + 1] = uint8_t(val >> 4);
        } else {
            fat[bc] = uint8_t(val);
            fat[bc + 1] = uint8_t((fat[bc + 1] & 0xF0) | ((val >> 8) & 0x0F));
        }
    };
    set_fat(first + 1, first); // the file's second cluster loops back to its first
    set_fat(dfirst + 1, dfirst);
    ASSERT_EQ(f_mount(&v.fs), FR_OK);
    ASSERT_EQ(f_open(&v.fs, &fp, "/file", FA_READ | FA_WRITE), FR_OK);
    std::string buf(5000, 0);
    uint32_t n;
    EXPECT_EQ(f_read(&fp, buf.data(), 5000, &n), FR_OK); // the size bounds the walk
    f_close(&fp);
    ASSERT_EQ(f_opendir(&v.fs, &dj, "/dir"), FR_OK);
    zyfat_info_t fi;
    FRESULT r = FR_OK;
    int count = 0;
    while ((r = f_readdir(&dj, &fi)) == FR_OK && fi.fname[0]) {
        count++;
    }
    EXPECT_LT(count, 70000);                    // the directory-size bound ends the loop
    EXPECT_EQ(f_unlink(&v.fs, "/file"), FR_OK); // freeing a looped chain terminates
    v.put("/after", "ok");
    EXPECT_EQ(v.get("/after"), "ok");
    // A link pointing past the last cluster.
    ASSERT_EQ(f_umount(&v.fs), FR_OK);
    ASSERT_EQ(f_mount(&v.fs), FR_OK);
    v.put("/two", std::string(1500, 't'));
    ASSERT_EQ(f_open(&v.fs, &fp, "/two", FA_READ), FR_OK);
    uint32_t c2 = fp.sclust;
    f_close(&fp);
    ASSERT_EQ(f_umount(&v.fs), FR_OK);
    set_fat(c2, 0xF00);
    ASSERT_EQ(f_mount(&v.fs), FR_OK);
    ASSERT_EQ(f_open(&v.fs, &fp, "/two", FA_READ), FR_OK);
    EXPECT_EQ(f_read(&fp, buf.data(), 1500, &n), FR_INT_ERR);
    EXPECT_EQ(f_read(&fp, buf.data(), 1, &n), FR_INT_ERR); // the error sticks
    f_close(&fp);
    // Boot sectors that lie about the geometry are refused.
    struct patch {
        int ofs;
        uint8_t val;
    } patches[] = {{12, 0}, {12, 4},    {13, 3},    {16, 0}, {14, 0},
                   {22, 0}, {19, 0xFF}, {20, 0xFF}, {510, 0}};
    for (const patch &p : patches) {
        memdisk_t d2 = v.disk;
        d2.data[p.ofs] = p.val;
        zyfat_vol_t fs2;
        d2.attach(&fs2);
        EXPECT_EQ(f_mount(&fs2), FR_NO_FILESYSTEM) << p.ofs;
    }
}

} // namespace
