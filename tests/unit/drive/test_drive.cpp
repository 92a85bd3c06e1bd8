// The internal drive below Python: the 257-block view with its made-up partition table, page
// writes that keep the rest of the page, first-use formatting, the write-arbitration table and
// locks, the path-to-volume lookup, and the supervisor's file interface. The drive is a
// temporary drive file opened once for the whole program.

#include "tests/unit/zytest.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "ports/host/host_flash.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/flash.h"

namespace {

std::string drive_path;
std::string drive_dir;

// Removes the temporary drive file and its folder when the program ends.
class DriveFileCleanup : public ::testing::Environment {
  public:
    void TearDown() override {
        if (!drive_path.empty()) {
            unlink(drive_path.c_str());
            unlink((drive_path + ".new").c_str());
            rmdir(drive_dir.c_str());
        }
    }
};
const auto *cleanup = ::testing::AddGlobalTestEnvironment(new DriveFileCleanup);

class Drive : public ZyTest {
  protected:
    void SetUp() override {
        ZyTest::SetUp();
        port_init();
        if (drive_path.empty()) {
            char dir[] = "/tmp/zarnic-drive-test-XXXXXX";
            ASSERT_NE(mkdtemp(dir), nullptr);
            drive_dir = dir;
            drive_path = drive_dir + "/drive.img";
            ASSERT_TRUE(host_flash_open(drive_path.c_str()));
        }
        ASSERT_TRUE(port_internal_flash_available());
    }
    void TearDown() override {
        // The drive's record is static; the next interpreter starts with an empty table.
        ZyTest::TearDown();
    }

    static void erase_region() {
        static uint8_t blank[256 * 512];
        memset(blank, 0xFF, sizeof(blank));
        ASSERT_EQ(supervisor_flash_write_blocks(blank, 0, 256), 0u);
    }
    static std::string file_bytes(off_t at, size_t len) {
        std::string out(len, '\0');
        int fd = open(drive_path.c_str(), O_RDONLY);
        EXPECT_EQ(pread(fd, out.data(), len, at), (ssize_t)len);
        close(fd);
        return out;
    }
    static fs_user_mount_t *fresh_drive() {
        EXPECT_TRUE(filesystem_init(false, true));
        return filesystem_zarnic();
    }
};

// Root entries as "name/" (directories) or "name:size".
std::string list_dir(zyfat_vol_t *fs, const char *path) {
    zyfat_dir_t dir;
    zyfat_info_t info;
    std::string out;
    EXPECT_EQ(f_opendir(fs, &dir, path), FR_OK);
    while (f_readdir(&dir, &info) == FR_OK && info.fname[0] != '\0') {
        out += info.fname;
        out += (info.fattrib & AM_DIR) ? "/ " : ":" + std::to_string(info.fsize) + " ";
    }
    f_closedir(&dir);
    return out;
}

TEST_F(Drive, FirstUseFormatsOnlyWhenAllowed) {
    erase_region();
    EXPECT_FALSE(filesystem_init(false, false));
    EXPECT_FALSE(filesystem_present());
    EXPECT_EQ(filesystem_zarnic(), nullptr);

    ASSERT_TRUE(filesystem_init(true, false));
    fs_user_mount_t *vfs = filesystem_zarnic();
    ASSERT_NE(vfs, nullptr);
    EXPECT_EQ(ZY_STATE_VM(vfs_mount_table), filesystem_zarnic_mount_record());
    EXPECT_EQ(ZY_STATE_VM(vfs_cur), ZY_STATE_VM(vfs_mount_table));
    EXPECT_EQ(ZY_STATE_VM(vfs_mount_table)->len, 1u);
    EXPECT_EQ(ZY_STATE_VM(vfs_mount_table)->next, nullptr);

    char label[ZYFAT_LABEL_BUF];
    ASSERT_EQ(f_getlabel(&vfs->fatfs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "ZARNIC");
    EXPECT_EQ(list_dir(&vfs->fatfs, "/"),
              ".fseventsd/ .metadata_never_index:0 .Trashes:0 .Trash-1000:0 settings.toml:0 "
              "code.py:22 lib/ ");
    EXPECT_EQ(list_dir(&vfs->fatfs, "/.fseventsd"), "no_log:0 ");
    EXPECT_EQ(list_dir(&vfs->fatfs, "/lib"), "");

    zyfat_file_t fp;
    char buf[64];
    uint32_t n = 0;
    ASSERT_EQ(f_open(&vfs->fatfs, &fp, "/code.py", FA_READ), FR_OK);
    ASSERT_EQ(f_read(&fp, buf, sizeof(buf), &n), FR_OK);
    f_close(&fp);
    EXPECT_EQ(std::string(buf, n), "print(\"Hello World!\")\n");

    // The volume sits in the partition of the made-up table: flash block 0 is its boot sector,
    // and that is what the drive file holds first.
    EXPECT_EQ(file_bytes(510, 2), "\x55\xAA");
    EXPECT_EQ(file_bytes(3, 8), "ZARNIC  ");
}

TEST_F(Drive, ValidDriveIsKeptUnlessForced) {
    fs_user_mount_t *vfs = fresh_drive();
    zyfat_file_t fp;
    ASSERT_EQ(f_open(&vfs->fatfs, &fp, "/keep.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    f_close(&fp);

    for (bool create_allowed : {false, true}) {
        ASSERT_TRUE(filesystem_init(create_allowed, false));
        zyfat_info_t info;
        EXPECT_EQ(f_stat(&filesystem_zarnic()->fatfs, "/keep.txt", &info), FR_OK);
    }
    ASSERT_TRUE(filesystem_init(false, true));
    zyfat_info_t info;
    EXPECT_EQ(f_stat(&filesystem_zarnic()->fatfs, "/keep.txt", &info), FR_NO_FILE);
    EXPECT_EQ(f_stat(&filesystem_zarnic()->fatfs, "/code.py", &info), FR_OK);
}

TEST_F(Drive, BrokenBootSectorIsFormattedOnlyWhenAllowed) {
    fresh_drive();
    uint8_t junk[512];
    memset(junk, 0x5A, sizeof(junk));
    ASSERT_EQ(supervisor_flash_write_blocks(junk, 0, 1), 0u);
    EXPECT_FALSE(filesystem_init(false, false));
    ASSERT_TRUE(filesystem_init(true, false));
    zyfat_info_t info;
    EXPECT_EQ(f_stat(&filesystem_zarnic()->fatfs, "/code.py", &info), FR_OK);
}

TEST_F(Drive, BlockZeroIsAMadeUpPartitionTable) {
    fs_user_mount_t *vfs = fresh_drive();
    zy_vfs_blockdev_t *bdev = &vfs->blockdev;
    uint8_t buf[3 * 512];
    ASSERT_EQ(zy_vfs_blockdev_read(bdev, 0, 3, buf), 0);
    uint8_t want[512] = {};
    const uint8_t entry[16] = {0x00, 0xFF, 0xFF, 0xFF, 0x06, 0xFF, 0xFF, 0xFF,
                               1,    0,    0,    0,    0,    1,    0,    0};
    memcpy(want + 446, entry, sizeof(entry));
    want[510] = 0x55;
    want[511] = 0xAA;
    EXPECT_EQ(memcmp(buf, want, 512), 0);
    // The following chunks are flash blocks 0 and 1.
    uint8_t flash[2 * 512];
    ASSERT_EQ(supervisor_flash_read_blocks(flash, 0, 2), 0u);
    EXPECT_EQ(memcmp(buf + 512, flash, sizeof(flash)), 0);

    // Writing the table alone is accepted and changes nothing; with more blocks it fails.
    uint8_t other[2 * 512];
    memset(other, 0xA5, sizeof(other));
    EXPECT_EQ(zy_vfs_blockdev_write(bdev, 0, 1, other), 0);
    EXPECT_NE(zy_vfs_blockdev_write(bdev, 0, 2, other), 0);
    uint8_t again[3 * 512];
    ASSERT_EQ(zy_vfs_blockdev_read(bdev, 0, 3, again), 0);
    EXPECT_EQ(memcmp(buf, again, sizeof(buf)), 0);

    struct {
        uintptr_t cmd;
        zy_obj_t want;
    } const controls[] = {
        {ZY_BLOCKDEV_IOCTL_BLOCK_COUNT, ZY_OBJ_NEW_SMALL_INT(257)},
        {ZY_BLOCKDEV_IOCTL_BLOCK_SIZE, ZY_OBJ_NEW_SMALL_INT(512)},
        {ZY_BLOCKDEV_IOCTL_INIT, ZY_OBJ_NEW_SMALL_INT(0)},
        {ZY_BLOCKDEV_IOCTL_SYNC, ZY_OBJ_NEW_SMALL_INT(0)},
        {ZY_BLOCKDEV_IOCTL_BLOCK_ERASE, zy_const_none},
    };
    for (const auto &c : controls) {
        EXPECT_EQ(zy_vfs_blockdev_ioctl(bdev, c.cmd, 0), c.want) << "control " << c.cmd;
    }
    EXPECT_EQ(supervisor_flash_get_block_count(), 256u);
    EXPECT_EQ(supervisor_flash_read_blocks(buf, 256, 1), 1u);
}

TEST_F(Drive, OneBlockWriteKeepsTheRestOfItsPage) {
    fs_user_mount_t *vfs = fresh_drive();
    // Drive block 40 is flash block 39, the 8th block of the second 16 KiB page (32..63).
    const std::string page_before = file_bytes(16384, 16384);
    uint8_t data[512];
    for (int i = 0; i < 512; i++) {
        data[i] = (uint8_t)(i * 7 + 1);
    }
    ASSERT_EQ(zy_vfs_blockdev_write(&vfs->blockdev, 40, 1, data), 0);
    const std::string page_after = file_bytes(16384, 16384);
    const size_t at = (39 - 32) * 512;
    EXPECT_EQ(page_after.compare(at, 512, reinterpret_cast<const char *>(data), 512), 0);
    EXPECT_EQ(page_after.substr(0, at), page_before.substr(0, at));
    EXPECT_EQ(page_after.substr(at + 512), page_before.substr(at + 512));

    // A write across a page boundary (flash blocks 63 and 64) changes exactly those two.
    uint8_t two[1024];
    memset(two, 0x3C, sizeof(two));
    const std::string around_before = file_bytes(62 * 512, 4 * 512);
    ASSERT_EQ(zy_vfs_blockdev_write(&vfs->blockdev, 64, 2, two), 0);
    const std::string around_after = file_bytes(62 * 512, 4 * 512);
    EXPECT_EQ(around_after.substr(0, 512), around_before.substr(0, 512));
    EXPECT_EQ(around_after.substr(512, 1024), std::string(1024, '\x3C'));
    EXPECT_EQ(around_after.substr(1536), around_before.substr(1536));
    // Blocks past the region are refused.
    EXPECT_EQ(supervisor_flash_write_blocks(two, 255, 2), 1u);
}

TEST_F(Drive, ArbitrationTable) {
    fs_user_mount_t *vfs = fresh_drive();
    constexpr uint16_t CWP = ZY_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED;
    constexpr uint16_t USB = ZY_BLOCKDEV_FLAG_USB_WRITABLE;
    constexpr uint16_t IGN = ZY_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION;
    struct {
        bool cwp, usb, ignore, by_python, by_usb;
    } const rows[] = {
        {false, false, false, true, true}, {false, true, false, true, true},
        {false, false, true, true, true},  {false, true, true, true, true},
        {true, true, false, false, true},  {true, false, false, true, false},
        {true, true, true, true, true},    {true, false, true, true, true},
    };
    for (const auto &r : rows) {
        filesystem_set_concurrent_write_protection(vfs, r.cwp);
        filesystem_set_writable_by_usb(vfs, r.usb);
        filesystem_set_ignore_write_protection(vfs, r.ignore);
        uint16_t f = vfs->blockdev.flags;
        EXPECT_EQ((f & CWP) != 0, r.cwp);
        EXPECT_EQ((f & USB) != 0, r.usb);
        EXPECT_EQ((f & IGN) != 0, r.ignore);
        EXPECT_EQ(filesystem_is_writable_by_python(vfs), r.by_python)
            << "CWP " << r.cwp << " USB " << r.usb << " IGNORE " << r.ignore;
        EXPECT_EQ(filesystem_is_writable_by_usb(vfs), r.by_usb)
            << "CWP " << r.cwp << " USB " << r.usb << " IGNORE " << r.ignore;
    }
    // The internal forms act on the drive.
    filesystem_set_ignore_write_protection(vfs, false);
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);
    EXPECT_FALSE(filesystem_is_writable_by_python(vfs));
    EXPECT_TRUE(filesystem_is_writable_by_usb(vfs));

    // A Python write handle's lock lets Python write and shuts the host's lock out.
    ASSERT_TRUE(filesystem_lock(vfs));
    EXPECT_TRUE(filesystem_is_writable_by_python(vfs));
    EXPECT_TRUE(filesystem_is_writable_by_usb(vfs));
    EXPECT_FALSE(blockdev_lock(vfs));
    ASSERT_TRUE(filesystem_lock(vfs)); // a second handle shares it
    filesystem_unlock(vfs);
    EXPECT_TRUE(vfs->blockdev.flags & ZY_BLOCKDEV_FLAG_LOCKED);
    filesystem_unlock(vfs);
    EXPECT_FALSE(vfs->blockdev.flags & (ZY_BLOCKDEV_FLAG_LOCKED | IGN));
    EXPECT_FALSE(filesystem_is_writable_by_python(vfs));
    filesystem_unlock(vfs); // one too many changes nothing
    EXPECT_EQ(vfs->lock_count, 0);

    // The host's lock shuts Python's out.
    ASSERT_TRUE(blockdev_lock(vfs));
    EXPECT_FALSE(filesystem_lock(vfs));
    EXPECT_EQ(vfs->lock_count, 0);
    blockdev_unlock(vfs);
    EXPECT_TRUE(filesystem_lock(vfs));
    filesystem_unlock(vfs);
}

TEST_F(Drive, PythonCannotOpenForWritingWhileTheHostMayWrite) {
    fs_user_mount_t *vfs = fresh_drive();
    filesystem_set_concurrent_write_protection(vfs, true);
    filesystem_set_writable_by_usb(vfs, true);
    zy_obj_t exc = zy_test_catch([&] {
        zy_obj_t meth[4];
        zy_load_method(ZY_OBJ_FROM_PTR(vfs), ZY_QSTR_open, meth);
        meth[2] = zy_obj_new_str("/new.txt", 8);
        meth[3] = zy_obj_new_str("w", 1);
        zy_call_method_n_kw(2, 0, meth);
    });
    EXPECT_EQ(zy_test_exc(exc), "OSError: [Errno 30] Read-only filesystem");
    zyfat_info_t info;
    EXPECT_EQ(f_stat(&vfs->fatfs, "/new.txt", &info), FR_NO_FILE);
}

TEST_F(Drive, FilesystemForPath) {
    fs_user_mount_t *vfs = fresh_drive();
    static fs_user_mount_t other;
    fat_vfs_init_native(&other, 0, nullptr, nullptr, nullptr, nullptr);
    static zy_vfs_mount_t sd = {"/sd", 3, ZY_OBJ_FROM_PTR(&other), nullptr};
    sd.next = ZY_STATE_VM(vfs_mount_table);
    ZY_STATE_VM(vfs_mount_table) = &sd;
    ZY_STATE_VM(vfs_cur) = nullptr;
    struct {
        const char *path;
        fs_user_mount_t *want;
        const char *under;
    } const cases[] = {
        {"/", vfs, "/"},
        {"/lib", vfs, "/lib"},
        {"/sd", &other, ""},
        {"/sd/x.txt", &other, "/x.txt"},
        {"/sdcard/x", vfs, "/sdcard/x"},
    };
    for (const auto &c : cases) {
        const char *under = "?";
        EXPECT_EQ(filesystem_for_path(c.path, &under), c.want) << c.path;
        EXPECT_STREQ(under, c.under) << c.path;
    }
    ZY_STATE_VM(vfs_mount_table) = nullptr;
    const char *under = "?";
    EXPECT_EQ(filesystem_for_path("/x", &under), nullptr);
}

TEST_F(Drive, SupervisorFiles) {
    fs_user_mount_t *vfs = fresh_drive();
    supervisor_vfs_file_t file;
    size_t n = 99;
    char buf[32];

    // A handle that failed to open reads, writes and seeks nothing.
    EXPECT_EQ(supervisor_vfs_open_file(vfs, "/missing.txt", SUPERVISOR_FS_OPEN_READ, 0, &file),
              SUPERVISOR_FS_NO_FILE);
    EXPECT_EQ(supervisor_vfs_read_file(&file, buf, sizeof(buf), &n), SUPERVISOR_FS_IO);
    EXPECT_EQ(n, 0u);
    n = 99;
    EXPECT_EQ(supervisor_vfs_write_file(&file, "x", 1, &n), SUPERVISOR_FS_IO);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(supervisor_vfs_seek_file(&file, 0), SUPERVISOR_FS_IO);
    EXPECT_EQ(supervisor_vfs_file_size(&file), 0u);
    EXPECT_EQ(supervisor_vfs_close_file(&file), SUPERVISOR_FS_OK);
    EXPECT_EQ(supervisor_vfs_open_file(nullptr, "/code.py", SUPERVISOR_FS_OPEN_READ, 0, &file),
              SUPERVISOR_FS_NO_FILE);
    EXPECT_EQ(supervisor_vfs_open_file(
                  vfs, "/nodir/x", SUPERVISOR_FS_OPEN_WRITE | SUPERVISOR_FS_OPEN_CREATE, 0, &file),
              SUPERVISOR_FS_NO_PATH);

    // 2021-06-15 12:34:56 UTC, stamped at open and again at close.
    const int64_t mtime_ns = 1623760496LL * 1000000000LL + 123;
    uint8_t flags = SUPERVISOR_FS_OPEN_WRITE | SUPERVISOR_FS_OPEN_TRUNCATE;
    ASSERT_EQ(supervisor_vfs_open_file(vfs, "/boot_out.txt", flags, mtime_ns, &file),
              SUPERVISOR_FS_OK);
    EXPECT_EQ(supervisor_vfs_write_file(&file, "hello there", 11, &n), SUPERVISOR_FS_OK);
    EXPECT_EQ(n, 11u);
    EXPECT_EQ(supervisor_vfs_file_size(&file), 11u);
    EXPECT_EQ(supervisor_vfs_close_file(&file), SUPERVISOR_FS_OK);
    EXPECT_FALSE(file.open);
    zyfat_info_t info;
    ASSERT_EQ(f_stat(&vfs->fatfs, "/boot_out.txt", &info), FR_OK);
    EXPECT_EQ(info.fdate, (uint16_t)((2021 - 1980) << 9 | 6 << 5 | 15));
    EXPECT_EQ(info.ftime, (uint16_t)(12 << 11 | 34 << 5 | 56 / 2));

    // CREATE keeps what is there; TRUNCATE empties it.
    ASSERT_EQ(supervisor_vfs_open_file(vfs, "/boot_out.txt",
                                       SUPERVISOR_FS_OPEN_READ | SUPERVISOR_FS_OPEN_CREATE, 0,
                                       &file),
              SUPERVISOR_FS_OK);
    EXPECT_EQ(supervisor_vfs_seek_file(&file, 6), SUPERVISOR_FS_OK);
    EXPECT_EQ(supervisor_vfs_read_file(&file, buf, sizeof(buf), &n), SUPERVISOR_FS_OK);
    EXPECT_EQ(std::string(buf, n), "there");
    supervisor_vfs_close_file(&file);
    ASSERT_EQ(supervisor_vfs_open_file(vfs, "/boot_out.txt", flags, 0, &file), SUPERVISOR_FS_OK);
    EXPECT_EQ(supervisor_vfs_file_size(&file), 0u);
    supervisor_vfs_close_file(&file);

    // Writing through the supervisor obeys the arbitration unless it ignores it.
    filesystem_set_concurrent_write_protection(vfs, true);
    filesystem_set_writable_by_usb(vfs, true);
    EXPECT_EQ(supervisor_vfs_open_file(vfs, "/boot_out.txt", flags, 0, &file),
              SUPERVISOR_FS_WRITE_PROTECTED);
    filesystem_set_ignore_write_protection(vfs, true);
    EXPECT_EQ(supervisor_vfs_open_file(vfs, "/boot_out.txt", flags, 0, &file), SUPERVISOR_FS_OK);
    supervisor_vfs_close_file(&file);
}

} // namespace
