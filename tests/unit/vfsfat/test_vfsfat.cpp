// FAT volumes below Python: files left open when the interpreter ends, the write lock that
// write handles share, the disk glue's control requests to a Python block device, time
// stamps, and the absolute paths of os.

#include <cstring>
#include <string>
#include <vector>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "shared-bindings/os/__init__.h"
#include "tests/unit/zytest.h"

namespace {

// A RAM disk behind the native block-device interface, as the board's flash drive is.
std::vector<uint8_t> ram;

int ram_read(void *dev, uint8_t *buf, uint32_t block, uint32_t count) {
    (void)dev;
    if ((block + count) * 512 > ram.size()) {
        return -ZY_EIO;
    }
    memcpy(buf, ram.data() + block * 512, count * 512);
    return 0;
}

int ram_write(void *dev, uint8_t *buf, uint32_t block, uint32_t count) {
    (void)dev;
    if ((block + count) * 512 > ram.size()) {
        return -ZY_EIO;
    }
    memcpy(ram.data() + block * 512, buf, count * 512);
    return 0;
}

bool ram_ioctl(void *dev, uint32_t cmd, uint32_t arg, uint32_t *out) {
    (void)dev;
    (void)arg;
    *out = 0;
    if (cmd == ZY_BLOCKDEV_IOCTL_BLOCK_COUNT) {
        *out = (uint32_t)(ram.size() / 512);
    } else if (cmd == ZY_BLOCKDEV_IOCTL_BLOCK_SIZE) {
        *out = 512;
    }
    return cmd >= ZY_BLOCKDEV_IOCTL_INIT && cmd <= ZY_BLOCKDEV_IOCTL_BLOCK_SIZE;
}

fs_user_mount_t vol;
zy_vfs_mount_t root_mount = {"/", 1, ZY_OBJ_NULL, nullptr};

constexpr uint16_t CWP = ZY_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED;
constexpr uint16_t LOCKED = ZY_BLOCKDEV_FLAG_LOCKED;
constexpr uint16_t IGNORE = ZY_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION;
constexpr uint16_t USB_WRITABLE = ZY_BLOCKDEV_FLAG_USB_WRITABLE;

class VfsFatTest : public ZyTest {
  protected:
    void SetUp() override {
        ZyTest::SetUp();
        ram.assign(256 * 512, 0);
        fat_vfs_init_native(&vol, 0, &ram, ram_read, ram_write, ram_ioctl);
        uint8_t work[512];
        ASSERT_EQ(f_mkfs(&vol.fatfs, FM_FAT | FM_SFD, 0, work, sizeof work), FR_OK);
        root_mount.obj = ZY_OBJ_FROM_PTR(&vol);
        root_mount.next = nullptr;
        ZY_STATE_VM(vfs_mount_table) = &root_mount;
        ZY_STATE_VM(vfs_cur) = &root_mount;
        ZY_STATE_VM(cwd_path) = ZY_OBJ_NULL;
    }
    void TearDown() override {
        ZY_STATE_VM(vfs_mount_table) = nullptr;
        ZY_STATE_VM(vfs_cur) = nullptr;
        ZY_STATE_VM(cwd_path) = ZY_OBJ_NULL;
        ZyTest::TearDown();
    }
    zy_obj_t run(const char *src) {
        return zy_test_catch([&] {
            zy_lexer_t *lex =
                zy_lexer_new_from_str_len(ZY_QSTR__lt_string_gt_, src, strlen(src), 0);
            zy_parse_compile_execute(lex, ZY_PARSE_FILE_INPUT, &ZY_STATE_VM(dict_main),
                                     &ZY_STATE_VM(dict_main));
        });
    }
    void run_ok(const char *src) {
        zy_obj_t exc = run(src);
        ASSERT_EQ(exc, ZY_OBJ_NULL) << zy_test_exc(exc) << "\nin:\n" << src;
    }
    std::string global_repr(const char *name) {
        zy_obj_t v = zy_obj_dict_get(ZY_OBJ_FROM_PTR(&ZY_STATE_VM(dict_main)),
                                     ZY_OBJ_NEW_QSTR(qstr_from_str(name)));
        return zy_test_print(v);
    }
    // The size of a file as the library reads the image, or -1 when it is missing.
    long size_on_disk(const char *path) {
        zyfat_info_t fno;
        if (f_stat(&vol.fatfs, path, &fno) != FR_OK) {
            return -1;
        }
        return (long)fno.fsize;
    }
    uint16_t flags() { return vol.blockdev.flags; }
};

} // namespace

TEST_F(VfsFatTest, FilesLeftOpenAreClosedWhenTheInterpreterEnds) {
    vol.blockdev.flags |= CWP;
    run_ok("f = open('/left.txt', 'w')\n"
           "f.write('left open')\n"
           "g = open('/other.bin', 'wb')\n"
           "g.write(bytes(1500))\n");
    // The data is still in the volume's window; the handles share the write lock.
    EXPECT_EQ(size_on_disk("/left.txt"), 0);
    EXPECT_EQ(vol.lock_count, 2);
    EXPECT_EQ(flags() & (LOCKED | IGNORE), LOCKED | IGNORE);
    zarnic_host_vm_stop();
    EXPECT_EQ(size_on_disk("/left.txt"), 9);
    EXPECT_EQ(size_on_disk("/other.bin"), 1500);
    EXPECT_EQ(vol.lock_count, 0);
    EXPECT_EQ(flags() & (LOCKED | IGNORE), 0);
    ASSERT_TRUE(zarnic_host_vm_start(heap_size, pystack_size)); // for TearDown
}

TEST_F(VfsFatTest, WriteHandlesShareTheLockAndTheHostShutsThemOut) {
    vol.blockdev.flags |= CWP;
    run_ok("r = open('/r.txt', 'w')\nr.close()\n"
           "ro = open('/r.txt')\n");
    EXPECT_EQ(vol.lock_count, 0) << "a read-only handle takes no lock";
    run_ok("a = open('/a', 'w')\nb = open('/b', 'a')\n");
    EXPECT_EQ(vol.lock_count, 2);
    run_ok("a.close()\na.close()\n");
    EXPECT_EQ(vol.lock_count, 1) << "closing twice gives the lock back once";
    EXPECT_TRUE(flags() & LOCKED);
    run_ok("b.close()\n");
    EXPECT_EQ(vol.lock_count, 0);
    EXPECT_EQ(flags() & (LOCKED | IGNORE), 0);

    // The USB host holds the block device: no write handle, and no file is made.
    vol.blockdev.flags |= LOCKED;
    run_ok("import os\n"
           "try:\n    open('/c', 'w')\n    err = None\nexcept OSError as e:\n"
           "    err = e.args[0]\n"
           "names = sorted(os.listdir('/'))\n");
    EXPECT_EQ(global_repr("err"), "30");
    EXPECT_EQ(global_repr("names"), "['a', 'b', 'r.txt']");
    EXPECT_EQ(vol.lock_count, 0);
    vol.blockdev.flags &= (uint16_t)~LOCKED;

    // Read-only for Python (the host may write): every change is refused before it starts.
    vol.blockdev.flags |= USB_WRITABLE;
    run_ok("import os\nout = []\n"
           "for f, a in ((open, ('/d', 'w')), (open, ('/a', 'r+')), (os.mkdir, ('/e',)),\n"
           "             (os.remove, ('/a',)), (os.rename, ('/a', '/z')), (os.rmdir, ('/x',))):\n"
           "    try:\n        f(*a)\n        out.append('ok')\n"
           "    except OSError as e:\n        out.append(e.args[0])\n"
           "fs = type(open('/a'))\n");
    EXPECT_EQ(global_repr("out"), "[30, 30, 30, 30, 30, 30]");
    EXPECT_EQ(size_on_disk("/d"), -1);
}

TEST_F(VfsFatTest, ControlRequestsOfAPythonBlockDevice) {
    run_ok("class Dev:\n"
           "    def __init__(self, init):\n"
           "        self.data = bytearray(128 * 512)\n"
           "        self.init = init\n"
           "        self.ops = []\n"
           "    def readblocks(self, n, buf):\n"
           "        buf[:] = self.data[n * 512 : n * 512 + len(buf)]\n"
           "    def writeblocks(self, n, buf):\n"
           "        self.data[n * 512 : n * 512 + len(buf)] = buf\n"
           "    def ioctl(self, op, arg):\n"
           "        self.ops.append((op, arg))\n"
           "        if op == 1:\n"
           "            return self.init\n"
           "        if op == 4:\n"
           "            return 128\n"
           "        if op == 5:\n"
           "            raise ValueError('not through the library')\n"
           "class Old:\n"
           "    def __init__(self):\n"
           "        self.data = bytearray(64 * 512)\n"
           "        self.synced = 0\n"
           "    def readblocks(self, n, buf):\n"
           "        buf[:] = self.data[n * 512 : n * 512 + len(buf)]\n"
           "    def writeblocks(self, n, buf):\n"
           "        self.data[n * 512 : n * 512 + len(buf)] = buf\n"
           "    def count(self):\n"
           "        return 64\n"
           "    def sync(self):\n"
           "        self.synced += 1\n");
    zy_obj_t vfs_type = ZY_OBJ_FROM_PTR(&zy_fat_vfs_type);
    zy_obj_dict_store(ZY_OBJ_FROM_PTR(&ZY_STATE_VM(dict_main)),
                      ZY_OBJ_NEW_QSTR(qstr_from_str("VfsFat")), vfs_type);
    run_ok("d = Dev(None)\nVfsFat.mkfs(d)\nops = d.ops[:3]\n"
           "v = VfsFat(d)\nf = v.open('/x', 'w')\nf.write('x')\nf.close()\n"
           "synced = (3, 0) in d.ops\n"
           "listed = list(v.ilistdir('/'))\n");
    EXPECT_EQ(global_repr("ops"), "[(1, 0), (1, 0), (4, 0)]"); // mount, then format
    EXPECT_EQ(global_repr("synced"), "True");
    EXPECT_EQ(global_repr("listed"), "[('x', 32768, 0, 1)]");
    // An initialisation answer other than None or 0 means the device is not ready.
    run_ok("d.init = 5\n"
           "try:\n    VfsFat(d)\n    err = None\nexcept OSError as e:\n    err = e.args[0]\n"
           "d.init = 0\nok = VfsFat(d).readonly\n");
    EXPECT_EQ(global_repr("err"), "16");
    EXPECT_EQ(global_repr("ok"), "False");
    // A device of the older interface: count() and sync() instead of ioctl.
    run_ok("o = Old()\nVfsFat.mkfs(o)\nv = VfsFat(o)\n"
           "with v.open('/y', 'wb') as f:\n    f.write(b'yy')\n"
           "old = (o.synced > 0, list(v.ilistdir('')))\n");
    EXPECT_EQ(global_repr("old"), "(True, [('y', 32768, 0, 2)])");
}

TEST_F(VfsFatTest, TimeStamps) {
    struct {
        int64_t seconds;
        uint32_t stamp;
    } cases[] = {
        {946684800, (20u << 25) | (1u << 21) | (1u << 16)}, // 2000-01-01
        {1700000000, (43u << 25) | (11u << 21) | (14u << 16) | (22u << 11) | (13u << 5) | 10},
        {951782400, (20u << 25) | (2u << 21) | (29u << 16)}, // leap day 2000
        {0, (1u << 21) | (1u << 16)},                        // before 1980
        {315532800, (1u << 21) | (1u << 16)},                // 1980-01-01
        {10000000000, (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29},
    };
    for (auto &c : cases) {
        EXPECT_EQ(fat_vfs_seconds_to_fattime(c.seconds), c.stamp) << c.seconds;
    }
    EXPECT_EQ(fat_vfs_fattime_to_seconds(uint16_t(cases[1].stamp >> 16), uint16_t(cases[1].stamp)),
              1700000000);
    EXPECT_EQ(fat_vfs_fattime_to_seconds(0, 0), 315532800) << "no date counts from 1980-01-01";

    // The clock starts at 2000-01-01 00:00:00; an override stamps every entry instead.
    EXPECT_GE(fat_vfs_wall_clock_seconds(), 946684800);
    EXPECT_LT(fat_vfs_wall_clock_seconds(), 946684800 + 24 * 3600);
    override_fattime(cases[1].stamp);
    run_ok("import os\nopen('/t', 'w').close()\nt = os.stat('/t')[7]\n");
    override_fattime(0);
    EXPECT_EQ(global_repr("t"), "1700000000");
    run_ok("open('/u', 'w').close()\nu = os.stat('/u')[7]\n");
    EXPECT_LT(std::stoll(global_repr("u")), 946684800 + 24 * 3600);
}

TEST_F(VfsFatTest, AbsolutePaths) {
    run_ok("import os\nos.mkdir('/lib')\nos.chdir('/lib')\n");
    struct {
        const char *path;
        const char *abs;
    } cases[] = {
        {"x.py", "/lib/x.py"},
        {"../code.py", "/code.py"},
        {"/a/b/../../c", "/c"},
        {"/..", "/"},
        {"/a/./b", "/a/./b"},
        {"../..", "/"},
        {"./x/..", "/lib"},
        {"/a//b/../c", "/a//c"},
        {"..", "/"},
        {"/a/..b/c", "/a/..b/c"},
        {"a/../", "/lib/"},
        {"", "/lib/"},
    };
    for (auto &c : cases) {
        const char *got = nullptr;
        zy_obj_t exc = zy_test_catch([&] { got = common_hal_os_path_abspath(c.path); });
        ASSERT_EQ(exc, ZY_OBJ_NULL) << zy_test_exc(exc);
        EXPECT_STREQ(got, c.abs) << c.path;
    }
    // Unset, the current directory is the current mount's own: the volume still stands in
    // /lib, where os.chdir took it.
    ZY_STATE_VM(cwd_path) = ZY_OBJ_NULL;
    const char *got = nullptr;
    zy_test_catch([&] { got = common_hal_os_path_abspath("x"); });
    EXPECT_STREQ(got, "/lib/x");
    ASSERT_EQ(f_chdir(&vol.fatfs, "/"), FR_OK);
    ZY_STATE_VM(cwd_path) = ZY_OBJ_NULL;
    zy_test_catch([&] { got = common_hal_os_path_abspath("x"); });
    EXPECT_STREQ(got, "/x");
}
