// The drive's mass-storage callbacks over a real drive file: which host writes start an
// auto-reload, the FAT library's window kept in step with host writes, the medium change after
// a Python remount, the host's write lock against Python code's, eject, and requests outside
// the device.

#include "tests/unit/zytest.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "ports/host/host_flash.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/usb/usb_msc.h"

namespace {

std::string drive_path;
std::string drive_dir;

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

class Msc : public ZyTest {
  protected:
    fs_user_mount_t *vfs = nullptr;

    void SetUp() override {
        ZyTest::SetUp();
        port_init();
        if (drive_path.empty()) {
            char dir[] = "/tmp/zarnic-msc-test-XXXXXX";
            ASSERT_NE(mkdtemp(dir), nullptr);
            drive_dir = dir;
            drive_path = drive_dir + "/drive.img";
            ASSERT_TRUE(host_flash_open(drive_path.c_str()));
        }
        // A fresh drive as the board has it at boot: the host may write, Python may not.
        ASSERT_TRUE(filesystem_init(false, true));
        vfs = filesystem_zarnic();
        ASSERT_NE(vfs, nullptr);
        filesystem_set_internal_concurrent_write_protection(true);
        filesystem_set_internal_writable_by_usb(true);
        usb_msc_mount();
        autoreload_enable();
    }
    void TearDown() override {
        usb_msc_umount();
        autoreload_reset();
        autoreload_disable();
        ZY_STATE_VM(zy_pending_exception) = ZY_OBJ_NULL;
        ZyTest::TearDown();
    }

    // One host transfer: the chunks given (first block, block count), then the completion.
    // Each chunk writes back what the blocks already hold, unless data is given.
    void host_write(std::initializer_list<std::pair<uint32_t, uint32_t>> chunks) {
        for (auto [lba, count] : chunks) {
            std::string buf(count * 512, '\0');
            ASSERT_EQ(usb_msc_read10(0, lba, 0, buf.data(), count * 512), (int32_t)(count * 512));
            ASSERT_EQ(usb_msc_write10(0, lba, 0, reinterpret_cast<const uint8_t *>(buf.data()),
                                      count * 512),
                      (int32_t)(count * 512));
        }
        usb_msc_write10_complete(0);
    }
};

TEST_F(Msc, WritesFromTheFirstFatSectorOnTriggerOneReload) {
    uint32_t fat = vfs->fatfs.fatbase;
    ASSERT_GT(fat, 1u); // the boot sector and reserved sectors come first
    struct Case {
        const char *what;
        std::initializer_list<std::pair<uint32_t, uint32_t>> chunks;
        bool reload;
    };
    const Case cases[] = {
        {"partition table", {{0, 1}}, false},
        {"boot sector", {{1, 1}}, false},
        {"reserved sectors only", {{1, fat - 1}}, false},
        {"first FAT sector", {{fat, 1}}, true},
        {"a data block", {{vfs->fatfs.database + 3, 1}}, true},
        {"boot sector then the FAT, one transfer", {{1, 1}, {fat, 4}}, true},
        {"last block", {{256, 1}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        autoreload_reset();
        _run_reason = RUN_REASON_STARTUP;
        host_write(c.chunks);
        EXPECT_EQ(autoreload_pending(), c.reload);
        EXPECT_EQ(_run_reason, c.reload ? RUN_REASON_AUTO_RELOAD : RUN_REASON_STARTUP);
        EXPECT_FALSE(autoreload_ready()); // the settle time runs from now
        ZY_STATE_VM(zy_pending_exception) = ZY_OBJ_NULL;
    }
}

TEST_F(Msc, AutoReloadIsSuspendedUntilTheTransferCompletes) {
    std::string buf(512, '\0');
    uint32_t lba = vfs->fatfs.database;
    ASSERT_EQ(usb_msc_read10(0, lba, 0, buf.data(), 512), 512);
    ASSERT_EQ(usb_msc_write10(0, lba, 0, reinterpret_cast<const uint8_t *>(buf.data()), 512), 512);
    autoreload_trigger(); // anyone else's trigger is held off during the transfer
    EXPECT_FALSE(autoreload_pending());
    usb_msc_write10_complete(0);
    EXPECT_TRUE(autoreload_pending());
    // A second completion without a new write starts nothing more.
    autoreload_reset();
    usb_msc_write10_complete(0);
    EXPECT_FALSE(autoreload_pending());
}

TEST_F(Msc, HostWriteOfTheWindowSectorRefreshesTheWindow) {
    // Looking up a file leaves the root directory's sector in the library's window.
    zyfat_info_t info;
    ASSERT_EQ(f_stat(&vfs->fatfs, "/code.py", &info), FR_OK);
    uint32_t win = vfs->fatfs.winsect;
    ASSERT_NE(win, 0u);
    ASSERT_NE(win, 0xFFFFFFFFu);
    ASSERT_TRUE(usb_msc_is_writable(0));

    uint8_t chunk[2 * 512];
    ASSERT_EQ(usb_msc_read10(0, win - 1, 0, chunk, sizeof(chunk)), (int32_t)sizeof(chunk));
    // The window sector as the second block of a chunk: the window keeps what it had.
    uint8_t before[512];
    memcpy(before, vfs->fatfs.win, 512);
    chunk[512 + 100] ^= 0x5A;
    ASSERT_EQ(usb_msc_write10(0, win - 1, 0, chunk, sizeof(chunk)), (int32_t)sizeof(chunk));
    usb_msc_write10_complete(0);
    EXPECT_EQ(memcmp(vfs->fatfs.win, before, 512), 0);
    // As the first block: the window now holds the host's bytes.
    chunk[512 + 100] ^= 0x5A;
    chunk[512 + 200] ^= 0xA5;
    ASSERT_EQ(usb_msc_write10(0, win, 0, chunk + 512, 512), 512);
    usb_msc_write10_complete(0);
    EXPECT_EQ(memcmp(vfs->fatfs.win, chunk + 512, 512), 0);
}

TEST_F(Msc, MediumChangeIsReportedOnceAfterARemount) {
    EXPECT_TRUE(usb_msc_test_unit_ready(0));
    usb_msc_remount(vfs);
    EXPECT_FALSE(usb_msc_test_unit_ready(0));
    usb_msc_sense_t sense = usb_msc_get_sense(0);
    EXPECT_EQ(sense.key, USB_MSC_SENSE_NOT_READY);
    EXPECT_EQ(sense.asc, 0x3A);
    EXPECT_TRUE(usb_msc_test_unit_ready(0));
    // Another volume's remount is none of the host's business.
    usb_msc_remount(nullptr);
    EXPECT_TRUE(usb_msc_test_unit_ready(0));
    EXPECT_FALSE(usb_msc_test_unit_ready(1));
}

TEST_F(Msc, HostAndPythonShutEachOtherOut) {
    // The host asks first: it takes the lock, and Python code cannot take it.
    EXPECT_TRUE(usb_msc_is_writable(0));
    EXPECT_TRUE(usb_msc_holds_lock(vfs));
    EXPECT_TRUE(usb_msc_is_writable(0)); // asking again keeps it
    EXPECT_FALSE(filesystem_lock(vfs));
    usb_msc_release_zarnic_lock();
    EXPECT_FALSE(usb_msc_holds_lock(vfs));

    // Python code holds it (a file open for writing): the host sees a read-only drive and its
    // writes fail; the host going away leaves Python code's hold alone.
    filesystem_set_internal_concurrent_write_protection(false);
    ASSERT_TRUE(filesystem_lock(vfs));
    EXPECT_FALSE(usb_msc_is_writable(0));
    uint8_t block[512] = {};
    EXPECT_LT(usb_msc_write10(0, 10, 0, block, 512), 0);
    EXPECT_EQ(usb_msc_get_sense(0).key, USB_MSC_SENSE_DATA_PROTECT);
    usb_msc_write10_complete(0);
    usb_msc_umount();
    EXPECT_TRUE(vfs->blockdev.flags & ZY_BLOCKDEV_FLAG_LOCKED);
    filesystem_unlock(vfs);

    // Python code has the drive writable (remounted with readonly=False): not the host.
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(false);
    EXPECT_FALSE(usb_msc_is_writable(0));
    EXPECT_FALSE(vfs->blockdev.flags & ZY_BLOCKDEV_FLAG_LOCKED);
}

TEST_F(Msc, EjectReleasesTheLock) {
    ASSERT_TRUE(usb_msc_is_writable(0));
    EXPECT_TRUE(usb_msc_start_stop(0, 0, true, false));  // start
    EXPECT_TRUE(usb_msc_start_stop(0, 0, false, false)); // stop: a flush
    EXPECT_TRUE(usb_msc_holds_lock(vfs));
    EXPECT_TRUE(usb_msc_start_stop(0, 0, false, true)); // eject
    EXPECT_FALSE(usb_msc_holds_lock(vfs));
    EXPECT_FALSE(vfs->blockdev.flags & ZY_BLOCKDEV_FLAG_LOCKED);
    // Python code may now take the drive.
    EXPECT_TRUE(blockdev_lock(vfs));
    blockdev_unlock(vfs);
    // The medium stays out until the host configures the device again.
    EXPECT_FALSE(usb_msc_test_unit_ready(0));
    EXPECT_FALSE(usb_msc_test_unit_ready(0));
    EXPECT_FALSE(usb_msc_start_stop(0, 0, true, true)); // load after eject
    usb_msc_mount();
    EXPECT_TRUE(usb_msc_test_unit_ready(0));
    EXPECT_TRUE(usb_msc_start_stop(0, 0, true, true));
}

TEST_F(Msc, RequestsOutsideTheDevice) {
    uint32_t count = 0;
    uint16_t size = 0;
    usb_msc_capacity(0, &count, &size);
    EXPECT_EQ(count, 257u);
    EXPECT_EQ(size, 512u);
    EXPECT_EQ(usb_msc_get_maxlun(), 1u);

    static uint8_t buf[4 * 512];
    EXPECT_EQ(usb_msc_read10(0, 256, 0, buf, 512), 512); // the last block
    EXPECT_EQ(usb_msc_read10(0, 256, 0, buf, 1024), -1); // runs past it
    EXPECT_EQ(usb_msc_get_sense(0).key, USB_MSC_SENSE_ILLEGAL_REQUEST);
    EXPECT_EQ(usb_msc_get_sense(0).asc, 0x21);
    EXPECT_EQ(usb_msc_read10(0, 257, 0, buf, 512), -1);
    EXPECT_EQ(usb_msc_read10(0, 3, 0, buf, 700), 512); // whole blocks only
    EXPECT_EQ(usb_msc_read10(1, 0, 0, buf, 512), -1);  // no such unit
    ASSERT_TRUE(usb_msc_is_writable(0));
    EXPECT_EQ(usb_msc_write10(0, 255, 0, buf, 3 * 512), -1);
    usb_msc_write10_complete(0);
    EXPECT_FALSE(usb_msc_is_writable(1));

    EXPECT_FALSE(usb_msc_prevent_allow_medium_removal(0, 1, 0));
    EXPECT_EQ(usb_msc_get_sense(0).key, USB_MSC_SENSE_ILLEGAL_REQUEST);
    EXPECT_EQ(usb_msc_get_sense(0).asc, 0x20);
    const uint8_t mode_select[16] = {0x15};
    EXPECT_EQ(usb_msc_scsi(0, mode_select, buf, 512), -1);
    EXPECT_EQ(usb_msc_get_sense(0).asc, 0x20);
}

TEST_F(Msc, ChunkFromBlockZeroWritesItsRealBlocks) {
    // Block 0 is made up on every read; a chunk that starts there still writes the rest.
    static uint8_t chunk[3 * 512];
    ASSERT_EQ(usb_msc_read10(0, 0, 0, chunk, sizeof(chunk)), (int32_t)sizeof(chunk));
    chunk[2 * 512 + 7] ^= 0xFF; // a byte of the first reserved or FAT sector
    ASSERT_TRUE(usb_msc_is_writable(0));
    ASSERT_EQ(usb_msc_write10(0, 0, 0, chunk, sizeof(chunk)), (int32_t)sizeof(chunk));
    usb_msc_write10_complete(0);
    static uint8_t back[3 * 512];
    ASSERT_EQ(usb_msc_read10(0, 0, 0, back, sizeof(back)), (int32_t)sizeof(back));
    EXPECT_EQ(memcmp(back + 512, chunk + 512, 2 * 512), 0);
    EXPECT_EQ(back[510], 0x55); // the partition table is what it always is
}

TEST_F(Msc, InquiryTexts) {
    uint8_t vendor[8], product[16], rev[4];
    usb_msc_inquiry(0, vendor, product, rev);
    EXPECT_EQ(std::string((char *)rev, 4), "1.0 ");
    EXPECT_EQ(std::string((char *)vendor, 8), std::string(ZARNIC_USB_MSC_VENDOR_ID "        ", 8));
    EXPECT_EQ(usb_msc_descriptor_length(), 23u);
}

} // namespace
