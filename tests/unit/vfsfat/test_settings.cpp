// settings.toml below os.getenv: the result codes, fixed buffers, the typed conversions the
// supervisor uses for its own keys (with their diagnostics), and the typed objects.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "ports/host/vfs_host.h"
#include "supervisor/shared/settings.h"
#include "tests/unit/zytest.h"

namespace {

// Each test works in a folder of its own, with the host volume as the current mount (direct
// mode), so settings.toml is read from that folder.
class Settings : public ZyTest {
  protected:
    std::string dir, old_cwd;
    void SetUp() override {
        ZyTest::SetUp();
        char tmpl[] = "/tmp/zarnic-settings-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        old_cwd = buf;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        ASSERT_EQ(zy_test_catch([] { zarnic_host_vfs_mount_root(); }), ZY_OBJ_NULL);
    }
    void TearDown() override {
        unlink((dir + "/settings.toml").c_str());
        EXPECT_EQ(chdir(old_cwd.c_str()), 0);
        rmdir(dir.c_str());
        ZY_STATE_VM(vfs_mount_table) = nullptr;
        ZY_STATE_VM(vfs_cur) = nullptr;
        ZyTest::TearDown();
    }
    void write(const std::string &text) {
        FILE *f = fopen("settings.toml", "wb");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
};

} // namespace

TEST_F(Settings, ResultCodesAndTheQuotedFlag) {
    vstr_t v;
    vstr_init(&v, 8);
    bool quoted = true;
    EXPECT_EQ(settings_get_vstr("A", &v, &quoted), SETTINGS_ERR_OPEN);
    write("A = \"x\\U00110000\"\nB = bare\nC = \"q\"\nD = \"\\u12x4\"\n[t]\nE = 1\n");
    struct {
        const char *key;
        settings_err_t err;
        const char *text;
        bool quoted;
    } cases[] = {
        {"A", SETTINGS_ERR_UNICODE, nullptr, true},
        {"B", SETTINGS_OK, "bare", false},
        {"C", SETTINGS_OK, "q", true},
        {"D", SETTINGS_ERR_BAD_VALUE, nullptr, true},
        {"E", SETTINGS_ERR_NOT_FOUND, nullptr, false},
        {"F", SETTINGS_ERR_NOT_FOUND, nullptr, false},
    };
    for (auto &c : cases) {
        vstr_reset(&v);
        EXPECT_EQ(settings_get_vstr(c.key, &v, &quoted), c.err) << c.key;
        if (c.text != nullptr) {
            EXPECT_EQ(std::string(v.buf, v.len), c.text) << c.key;
            EXPECT_EQ(quoted, c.quoted) << c.key;
        }
    }
    vstr_clear(&v);
}

TEST_F(Settings, FixedBufferCountsWhatDoesNotFit) {
    write("FIFTEEN = 123456789012345\nSIXTEEN = \"1234567890123456\"\n");
    char buf[16];
    bool quoted;
    EXPECT_EQ(settings_get_buf_terminated("FIFTEEN", buf, sizeof buf, &quoted), SETTINGS_OK);
    EXPECT_STREQ(buf, "123456789012345");
    EXPECT_FALSE(quoted);
    EXPECT_EQ(settings_get_buf_terminated("SIXTEEN", buf, sizeof buf, &quoted),
              SETTINGS_ERR_LENGTH);
    EXPECT_EQ(strlen(buf), 15u) << "what fits is kept, terminated";
    EXPECT_TRUE(quoted);
}

TEST_F(Settings, IntegersOfTheSupervisor) {
    struct {
        const char *value;
        settings_err_t err;
        zy_int_t want;
    } cases[] = {
        {"0x1F", SETTINGS_OK, 31},
        {"0X1f", SETTINGS_OK, 31},
        {"0o17", SETTINGS_OK, 15},
        {"0b101", SETTINGS_OK, 5},
        {"0B1_1", SETTINGS_OK, 3},
        {"1_000", SETTINGS_OK, 1000},
        {"1__0_", SETTINGS_OK, 10},
        {"0", SETTINGS_OK, 0},
        {"-0", SETTINGS_OK, 0},
        {"+7", SETTINGS_OK, 7},
        {"-2147483648", SETTINGS_OK, INT32_MIN},
        {"2147483647", SETTINGS_OK, INT32_MAX},
        {"2147483648", SETTINGS_ERR_BAD_VALUE, 0},
        {"-2147483649", SETTINGS_ERR_BAD_VALUE, 0},
        {"4294967296", SETTINGS_ERR_BAD_VALUE, 0},
        {"0xFFFFFFFF", SETTINGS_ERR_BAD_VALUE, 0},
        {"010", SETTINGS_ERR_BAD_VALUE, 0},
        {"0_1", SETTINGS_ERR_BAD_VALUE, 0},
        {"_1", SETTINGS_ERR_BAD_VALUE, 0},
        {"0x", SETTINGS_ERR_BAD_VALUE, 0},
        {"0x_1", SETTINGS_ERR_BAD_VALUE, 0},
        {"0b102", SETTINGS_ERR_BAD_VALUE, 0},
        {"12abc", SETTINGS_ERR_BAD_VALUE, 0},
        {"1 2", SETTINGS_ERR_BAD_VALUE, 0},
        {"-", SETTINGS_ERR_BAD_VALUE, 0},
        {"1.0", SETTINGS_ERR_BAD_VALUE, 0},
        {"\"5\"", SETTINGS_ERR_BAD_VALUE, 0},
        {"1234567890123456", SETTINGS_ERR_LENGTH, 0},
    };
    for (auto &c : cases) {
        write(std::string("ZARNIC_HEAP_START_SIZE = ") + c.value + "  # bytes\n");
        zy_int_t got = -99;
        testing::internal::CaptureStdout();
        settings_err_t err = settings_get_int("ZARNIC_HEAP_START_SIZE", &got);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(err, c.err) << c.value;
        if (c.err == SETTINGS_OK) {
            EXPECT_EQ(got, c.want) << c.value;
            EXPECT_EQ(printed, "") << c.value;
        } else {
            EXPECT_EQ(got, -99) << c.value;
            // The diagnostic names the key and the result, then the problem, on one line.
            EXPECT_NE(printed.find("ZARNIC_HEAP_START_SIZE"), std::string::npos) << printed;
            EXPECT_NE(printed.find(std::to_string((int)c.err)), std::string::npos) << printed;
            EXPECT_EQ(printed.back(), '\n') << printed;
        }
    }
    // A missing key or file is silent.
    write("OTHER = 1\n");
    zy_int_t got = -99;
    testing::internal::CaptureStdout();
    EXPECT_EQ(settings_get_int("ZARNIC_PYSTACK_SIZE", &got), SETTINGS_ERR_NOT_FOUND);
    unlink("settings.toml");
    EXPECT_EQ(settings_get_int("ZARNIC_PYSTACK_SIZE", &got), SETTINGS_ERR_OPEN);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(got, -99);
}

TEST_F(Settings, FloatsOfTheSupervisor) {
    struct {
        const char *value;
        settings_err_t err;
        float want;
    } cases[] = {
        {"1.5", SETTINGS_OK, 1.5f},
        {"-2.5e-3", SETTINGS_OK, -2.5e-3f},
        {"+3", SETTINGS_OK, 3.0f},
        {"0.25", SETTINGS_OK, 0.25f},
        {"0", SETTINGS_OK, 0.0f},
        {"1e3", SETTINGS_OK, 1000.0f},
        {"inf", SETTINGS_OK, INFINITY},
        {"-inf", SETTINGS_OK, -INFINITY},
        {"01.5", SETTINGS_ERR_BAD_VALUE, 0},
        {"1.5x", SETTINGS_ERR_BAD_VALUE, 0},
        {".", SETTINGS_ERR_BAD_VALUE, 0},
        {"1e", SETTINGS_ERR_BAD_VALUE, 0},
        {"Infinity", SETTINGS_ERR_BAD_VALUE, 0},
        {"\"1.5\"", SETTINGS_ERR_BAD_VALUE, 0},
    };
    for (auto &c : cases) {
        write(std::string("ZARNIC_SAFE_MODE_DELAY = ") + c.value + "\n");
        zy_float_t got = -99.0f;
        testing::internal::CaptureStdout();
        EXPECT_EQ(settings_get_float("ZARNIC_SAFE_MODE_DELAY", &got), c.err) << c.value;
        testing::internal::GetCapturedStdout();
        if (c.err == SETTINGS_OK) {
            EXPECT_EQ(got, c.want) << c.value;
        }
    }
    write("ZARNIC_SAFE_MODE_DELAY = -nan\n");
    zy_float_t got = 0;
    EXPECT_EQ(settings_get_float("ZARNIC_SAFE_MODE_DELAY", &got), SETTINGS_OK);
    EXPECT_TRUE(std::isnan(got));
}

TEST_F(Settings, TypedObjects) {
    write("S = \"31\"\nT = true\nF = false\nI = 31\nH = 0x10\nX = 1.5\n"
          "W = True\nB = hello\nN = 010\n");
    struct {
        const char *key;
        settings_err_t err;
        const char *repr;
    } cases[] = {
        {"S", SETTINGS_OK, "'31'"},        {"T", SETTINGS_OK, "True"},
        {"F", SETTINGS_OK, "False"},       {"I", SETTINGS_OK, "31"},
        {"H", SETTINGS_OK, "16"},          {"X", SETTINGS_OK, "1.5"},
        {"W", SETTINGS_ERR_BAD_VALUE, ""}, {"B", SETTINGS_ERR_BAD_VALUE, ""},
        {"N", SETTINGS_ERR_BAD_VALUE, ""}, {"M", SETTINGS_ERR_NOT_FOUND, ""},
    };
    for (auto &c : cases) {
        zy_obj_t v = ZY_OBJ_NULL;
        settings_err_t err = SETTINGS_OK;
        zy_obj_t exc = zy_test_catch([&] { err = settings_get_obj(c.key, &v); });
        ASSERT_EQ(exc, ZY_OBJ_NULL) << zy_test_exc(exc);
        EXPECT_EQ(err, c.err) << c.key;
        if (err == SETTINGS_OK) {
            EXPECT_EQ(zy_test_print(v), c.repr) << c.key;
        }
    }
}
