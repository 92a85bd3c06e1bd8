// The file system layer: path lookup over a mount table, mount removal, the file reader's
// buffering, and the block-device adaptor over a Python device.

#include <cstring>
#include <string>

#include "extmod/vfs.h"
#include "ports/host/vfs_host.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/stream.h"
#include "tests/unit/zytest.h"

namespace {

// A stream over a constant text that counts the read calls it serves.
struct fake_stream_t {
    // First member, so a pointer to the struct also serves as a pointer to the object header.
    zy_obj_base_t base;
    // Borrowed from fake_text, so it stays valid only until that string is next changed.
    const char *data;
    size_t len;
    size_t pos;
};
// Counts calls, including one that returns 0 bytes at the end. It is global because the test never
// gets hold of the stream object that the reader opens.
int fake_reads;
bool fake_closed;

// Serves the smaller of the request and what is left. At the end that is 0 bytes with no error,
// which is how a stream reports its end.
zy_uint_t fake_read(zy_obj_t self_in, void *buf, zy_uint_t size, int *errcode) {
    (void)errcode;
    fake_stream_t *self = ZY_OBJ_TO_PTR<fake_stream_t>(self_in);
    fake_reads++;
    // Cannot wrap, because pos grows only by n and so never passes len.
    size_t n = std::min<size_t>(size, self->len - self->pos);
    memcpy(buf, self->data + self->pos, n);
    self->pos += n;
    return n;
}
// Closing is the one request answered. Any other fails with ZY_EINVAL, so a caller that relies on
// another request sees an error.
zy_uint_t fake_ioctl(zy_obj_t self_in, zy_uint_t request, uintptr_t arg, int *errcode) {
    (void)self_in;
    (void)arg;
    if (request == ZY_STREAM_CLOSE) {
        fake_closed = true;
        return 0;
    }
    *errcode = ZY_EINVAL;
    return ZY_STREAM_ERROR;
}
const zy_stream_p_t fake_stream_p = {
    ZY_PROTOCOL_STREAM, fake_read, nullptr, fake_ioctl, 0, 0, 0, 0};
ZY_DEFINE_CONST_OBJ_TYPE(fake_stream_type, ZY_QSTR_FileIO, ZY_TYPE_FLAG_NONE, protocol,
                         &fake_stream_p);

// A filesystem whose open() serves fake_text whatever the path; it records the sub-path.
std::string fake_text;
// Shared by both mounts: it shows what was left of the path after lookup, not which mount was
// chosen.
std::string fake_last_path;
// Takes three arguments because a filesystem's open is called as a method with path and mode.
// Ignoring self lets one object stand behind several mounts.
zy_obj_t fake_fs_open(zy_obj_t self, zy_obj_t path, zy_obj_t mode) {
    (void)self;
    (void)mode;
    // Copied into a std::string, so the test can compare it after the call without depending on
    // the path object.
    fake_last_path = zy_obj_str_get_str(path);
    fake_stream_t *s = zy_obj_malloc<fake_stream_t>(&fake_stream_type);
    // The stream reads fake_text in place. A test must set the text before opening and leave it
    // alone until it has finished reading.
    s->data = fake_text.data();
    s->len = fake_text.size();
    s->pos = 0;
    return ZY_OBJ_FROM_PTR(s);
}
ZY_DEFINE_CONST_FUN_OBJ_3(fake_fs_open_obj, fake_fs_open);
const zy_rom_map_elem_t fake_fs_locals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_open), ZY_ROM_PTR(&fake_fs_open_obj)},
};
ZY_DEFINE_CONST_DICT(fake_fs_locals, fake_fs_locals_table);
ZY_DEFINE_CONST_OBJ_TYPE(fake_fs_type, ZY_QSTR_VfsHost, ZY_TYPE_FLAG_NONE, locals_dict,
                         &fake_fs_locals);
// Static and constant, so it needs no heap. Both mounts refer to this same object, and only their
// records differ.
const zy_obj_base_t fake_fs_obj = {&fake_fs_type};

class Vfs : public ZyTest {
  protected:
    void TearDown() override {
        // Mount records live in the heap that is about to go.
        ZY_STATE_VM(vfs_mount_table) = nullptr;
        // May point at one of those same records, as in the lookup test, which sets it to sd.
        ZY_STATE_VM(vfs_cur) = nullptr;
        ZyTest::TearDown();
    }
    zy_vfs_mount_t *root = nullptr, *sd = nullptr;
    void mount_root_and_sd() {
        // The number is the length of the mount path without its terminator: 1 for "/" and 3 for
        // "/sd".
        root = zy_vfs_mount_add("/", 1, ZY_OBJ_FROM_PTR(&fake_fs_obj));
        sd = zy_vfs_mount_add("/sd", 3, ZY_OBJ_FROM_PTR(&fake_fs_obj));
    }
    // Runs src with dict_main as both globals and locals, so the names it binds can be fetched
    // afterwards with global().
    void run(const char *src) {
        zy_obj_t exc = zy_test_catch([&] {
            zy_lexer_t *lex =
                zy_lexer_new_from_str_len(ZY_QSTR__lt_string_gt_, src, strlen(src), 0);
            zy_parse_compile_execute(lex, ZY_PARSE_FILE_INPUT, &ZY_STATE_VM(dict_main),
                                     &ZY_STATE_VM(dict_main));
        });
        ASSERT_EQ(exc, ZY_OBJ_NULL) << zy_test_exc(exc);
    }
    zy_obj_t global(const char *name) {
        return zy_obj_dict_get(ZY_OBJ_FROM_PTR(&ZY_STATE_VM(dict_main)),
                               ZY_OBJ_NEW_QSTR(qstr_from_str(name)));
    }
};

// Gives -1 for any exception other than OSError, so a wrong type shows up as a failed comparison
// with the expected code.
int oserror_errno(zy_obj_t exc) {
    if (!zy_test_exc_is(exc, &zy_type_OSError)) {
        return -1;
    }
    return (int)zy_obj_get_int(zy_obj_exception_get_value(exc));
}

} // namespace

TEST_F(Vfs, LookupPicksTheLongestMountInFront) {
    mount_root_and_sd();
    // "/sdcard/x" begins with the characters of "/sd" but must go to root, because a mount matches
    // whole path components only. A match on "/sd" alone leaves "/" as the sub-path, not an empty
    // string.
    struct {
        const char *path;
        zy_vfs_mount_t *want;
        const char *sub;
    } cases[] = {
        {"/sd", sd, "/"},
        {"/sd/x.txt", sd, "/x.txt"},
        {"/sdcard/x", root, "/sdcard/x"},
        {"/lib/a.py", root, "/lib/a.py"},
        {"sd/x", sd, "/x"}, // relative, no current mount: first component names a mount
        {"code.py", root, "code.py"},
    };
    for (auto &c : cases) {
        const char *sub = nullptr;
        EXPECT_EQ(zy_vfs_lookup_path(c.path, &sub), c.want) << c.path;
        EXPECT_STREQ(sub, c.sub) << c.path;
    }
    const char *sub;
    // The bare root gives the ZY_VFS_ROOT marker even though a filesystem is mounted at "/".
    EXPECT_EQ(zy_vfs_lookup_path("/", &sub), ZY_VFS_ROOT);
    // With a current mount set, a relative path is no longer matched against mount names: "sd/x"
    // gave "/x" above and now stays "sd/x".
    ZY_STATE_VM(vfs_cur) = sd;
    EXPECT_EQ(zy_vfs_lookup_path("sd/x", &sub), sd);
    EXPECT_STREQ(sub, "sd/x"); // handed over unchanged
}

TEST_F(Vfs, OpenErrorsForRootAndNoMount) {
    zy_obj_t args[1] = {ZY_OBJ_NEW_QSTR(qstr_from_str("/x.txt"))};
    EXPECT_EQ(oserror_errno(zy_test_catch([&] { zy_vfs_open(1, args, nullptr); })), ZY_ENODEV);
    // With nothing mounted, the import check answers "does not exist" where open raises.
    EXPECT_EQ(zy_vfs_import_stat("/x.txt"), ZY_IMPORT_STAT_NO_EXIST);
    mount_root_and_sd();
    args[0] = ZY_OBJ_NEW_QSTR(qstr_from_str("/"));
    // Fails although "/" is mounted, since lookup yields the root marker and not a mount that
    // could open something.
    EXPECT_EQ(oserror_errno(zy_test_catch([&] { zy_vfs_open(1, args, nullptr); })), ZY_EPERM);
    args[0] = ZY_OBJ_NEW_QSTR(qstr_from_str("/sd/a/b"));
    EXPECT_EQ(zy_test_catch([&] { zy_vfs_open(1, args, nullptr); }), ZY_OBJ_NULL);
    EXPECT_EQ(fake_last_path, "/a/b");
}

TEST_F(Vfs, UmountByPathOrObject) {
    zy_obj_t exc = zy_test_catch([&] {
        zarnic_host_vfs_mount_root();
        EXPECT_NE(ZY_STATE_VM(vfs_cur), nullptr);
        zy_vfs_umount(ZY_OBJ_NEW_QSTR(qstr_from_str("/sd")));
    });
    EXPECT_EQ(oserror_errno(exc), ZY_EINVAL);
    exc = zy_test_catch([&] { zy_vfs_umount(ZY_OBJ_NEW_QSTR(qstr_from_str("/"))); });
    EXPECT_EQ(exc, ZY_OBJ_NULL) << zy_test_exc(exc);
    EXPECT_EQ(ZY_STATE_VM(vfs_cur), nullptr); // the current mount went with it
    // The table is empty again, so the host root was its only record and the failed removal of
    // "/sd" left nothing behind.
    EXPECT_EQ(ZY_STATE_VM(vfs_mount_table), nullptr);
}

TEST_F(Vfs, ReaderBuffersAndStopsAtEnd) {
    mount_root_and_sd();
    // The counts fit a reader that takes a short read as the end: whole buffers plus one. Any
    // buffer of 17 to 25 bytes satisfies them all; 50 bytes, for instance, take two full reads and
    // a last one that is short or empty.
    struct {
        size_t len;
        int reads; // read calls until the end is reported
    } cases[] = {{0, 1}, {10, 1}, {25, 2}, {26, 2}, {50, 3}};
    for (auto &c : cases) {
        fake_text.assign(c.len, 'a');
        fake_reads = 0;
        fake_closed = false;
        std::string got;
        zy_obj_t exc = zy_test_catch([&] {
            zy_reader_t reader;
            zy_reader_new_file(&reader, qstr_from_str("/m.py"));
            // b is wider than a byte, so the end marker is told apart from data before the cast to
            // char.
            for (zy_uint_t b; (b = reader.readbyte(reader.data)) != ZY_READER_EOF;) {
                got += (char)b;
            }
            // The end must be repeatable without another read, as fake_reads is compared only
            // after this call.
            EXPECT_EQ(reader.readbyte(reader.data), ZY_READER_EOF);
            reader.close(reader.data);
        });
        ASSERT_EQ(exc, ZY_OBJ_NULL) << zy_test_exc(exc);
        EXPECT_EQ(got, fake_text);
        EXPECT_EQ(fake_reads, c.reads) << c.len;
        EXPECT_TRUE(fake_closed);
    }
}

// Dev's return value drives the result: None means success, a negative number is passed on, and a
// positive one becomes -ZY_EINVAL. Bad raises instead, which becomes -ZY_EIO and must not escape
// as an exception.
TEST_F(Vfs, PythonBlockDevice) {
    run("class Dev:\n"
        "    def __init__(self, ret):\n"
        "        self.ret = ret\n"
        "        self.seen = []\n"
        "    def readblocks(self, n, buf):\n"
        "        buf[0] = 65 + n\n"
        "        self.seen.append(len(buf))\n"
        "        return self.ret\n"
        "    def count(self):\n"
        "        return 7\n"
        "class Bad:\n"
        "    def readblocks(self, n, buf):\n"
        "        raise ValueError\n"
        "    def count(self):\n"
        "        return 1\n"
        "    def ioctl(self, cmd, arg):\n"
        "        return cmd * 10 + arg\n"
        "ok, five, neg, bad = Dev(None), Dev(5), Dev(-5), Bad()\n");
    struct {
        const char *dev;
        int want;
    } cases[] = {{"ok", 0}, {"five", -ZY_EINVAL}, {"neg", -5}, {"bad", -ZY_EIO}};
    for (auto &c : cases) {
        zy_vfs_blockdev_t bdev = {};
        bdev.block_size = 512;
        uint8_t buf[1024] = {};
        zy_obj_t exc = zy_test_catch([&] {
            zy_vfs_blockdev_init(&bdev, global(c.dev));
            EXPECT_EQ(zy_vfs_blockdev_read(&bdev, 3, 2, buf), c.want) << c.dev;
            EXPECT_EQ(zy_vfs_blockdev_write(&bdev, 0, 1, buf), -ZY_EROFS); // no writeblocks
        });
        ASSERT_EQ(exc, ZY_OBJ_NULL) << zy_test_exc(exc);
        // 65 + block 3 is 68, 'D'. It arrives even when the device returns an error, because
        // Python writes straight into buf. Bad raises before writing.
        if (strcmp(c.dev, "bad") != 0) {
            EXPECT_EQ(buf[0], 'D');
        }
    }
    zy_obj_t exc = zy_test_catch([&] {
        zy_vfs_blockdev_t bdev = {};
        bdev.block_size = 512;
        zy_vfs_blockdev_init(&bdev, global("ok"));
        // Dev has no ioctl method, so the block count comes from its count() method, while sync
        // and init simply give None.
        EXPECT_FALSE(bdev.flags & ZY_BLOCKDEV_FLAG_HAVE_IOCTL);
        EXPECT_EQ(zy_test_print(zy_vfs_blockdev_ioctl(&bdev, ZY_BLOCKDEV_IOCTL_BLOCK_COUNT, 0)),
                  "7");
        EXPECT_EQ(zy_vfs_blockdev_ioctl(&bdev, ZY_BLOCKDEV_IOCTL_SYNC, 0), zy_const_none);
        EXPECT_EQ(zy_vfs_blockdev_ioctl(&bdev, ZY_BLOCKDEV_IOCTL_INIT, 0), zy_const_none);
        // The device saw one view of two 512-byte blocks.
        EXPECT_EQ(zy_test_print(zy_load_attr(global("ok"), qstr_from_str("seen"))), "[1024]");
        zy_vfs_blockdev_t with_ioctl = {};
        zy_vfs_blockdev_init(&with_ioctl, global("bad"));
        EXPECT_TRUE(with_ioctl.flags & ZY_BLOCKDEV_FLAG_HAVE_IOCTL);
        // Bad's ioctl computes 4 * 10 + 2, which shows that command and argument arrive in that
        // order.
        EXPECT_EQ(zy_test_print(zy_vfs_blockdev_ioctl(&with_ioctl, 4, 2)), "42");
    });
    EXPECT_EQ(exc, ZY_OBJ_NULL) << zy_test_exc(exc);
}
