// The serial console's output path in board mode: the cooked form's CR before a lone LF, and
// the capture of boot.py's output with its 512-byte limit. The text also goes to the console
// channel, which is not open here (nothing is written anywhere).

#include "tests/unit/zytest.h"

#include <string>
#include <vector>

#include "ports/host/host_console.h"
#include "py/stream.h"
#include "supervisor/port.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/translate/translate.h"

namespace {

class SerialConsole : public ZyTest {
  protected:
    vstr_t captured;

    void SetUp() override {
        ZyTest::SetUp();
        port_init();
        host_console_direct = false;
        vstr_init(&captured, 512);
        boot_output = &captured;
    }
    void TearDown() override {
        boot_output = nullptr;
        host_console_direct = true;
        ZyTest::TearDown();
    }
    std::string text() const { return std::string(captured.buf, captured.len); }
};

TEST_F(SerialConsole, CookedOutputSendsCrBeforeEveryLoneLf) {
    struct case_t {
        std::vector<std::string> pieces; // one cooked write each
        std::string want;
    };
    const case_t cases[] = {
        {{"a\nb"}, "a\r\nb"},
        {{"a\r\nb\n"}, "a\r\nb\r\n"},
        {{"\n\n"}, "\r\n\r\n"},
        {{""}, ""},
        // A CR that ended the previous write does not count: an LF at the start gets one.
        {{"x\r", "\ny"}, "x\r\r\ny"},
    };
    for (const case_t &c : cases) {
        vstr_reset(&captured);
        for (const std::string &p : c.pieces) {
            zy_hal_stdout_tx_strn_cooked(p.data(), p.size());
        }
        EXPECT_EQ(text(), c.want);
    }
}

TEST_F(SerialConsole, BootOutputStopsAtTheLimitWithTheNotice) {
    const compressed_string *msg = ZY_MSG(boot_output_truncated);
    std::string notice(decompress_length(msg), '\0');
    decompress(msg, notice.data());
    notice.resize(notice.size() - 1);
    // The text may use 512 minus the notice's expanded size (its NUL included); a piece that
    // exactly fills that room is still taken whole.
    size_t room = 512 - (notice.size() + 1);
    std::string all;
    for (int i = 0; i < 6; i++) {
        std::string piece(100, (char)('a' + i));
        if (i == 0) {
            piece.resize(room - 10);
        }
        all += piece;
        zy_hal_stdout_tx_strn(piece.data(), piece.size());
        if (i == 0) {
            EXPECT_EQ(boot_output, &captured);
            zy_hal_stdout_tx_str("0123456789");
            all += "0123456789";
            EXPECT_EQ(text(), all);
        }
    }
    EXPECT_EQ(boot_output, nullptr);
    EXPECT_EQ(captured.len, 512u);
    EXPECT_EQ(text(), all.substr(0, room) + notice + "\n");
    zy_hal_stdout_tx_str("after");
    EXPECT_EQ(captured.len, 512u);
}

TEST_F(SerialConsole, ConnectedAndEmptyWithoutAHost) {
    // Nothing holds the console channel, yet the port serial always reports a connection.
    zy_hal_stdout_tx_str("x");
    EXPECT_TRUE(serial_connected());
    EXPECT_EQ(serial_bytes_available(), 0u);
    EXPECT_EQ((uint8_t)serial_read(), 255);
    EXPECT_EQ(zy_hal_stdio_poll(ZY_STREAM_POLL_RD), 0u);
}

} // namespace
