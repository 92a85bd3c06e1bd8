// The serial console: console text for Python and the supervisor, multiplexed onto the console
// channel. This board has no separate board or port serial port: both count no bytes, and the
// port serial always reports a connection, so the console counts as connected even while no
// host holds the console channel open (writes are then dropped).

#include "supervisor/shared/serial.h"

#include <cstring>

#include "py/mpprint.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/translate/translate.h"

#if defined(ZARNIC_HOST)
// A program run from the host's command line (direct mode) has no board around it: until the
// board's console is opened, the console is the process's own standard streams.
#include "ports/host/host_console.h"
#endif

vstr_t *boot_output;

namespace {

bool _serial_console_early_inited;
bool _serial_console_write_disabled;
bool _serial_display_write_disabled;
bool _first_write_done;

// The host needs this long after opening the port before it takes the first text.
constexpr uint32_t FIRST_WRITE_DELAY_MS = 50;
// Room the capture of boot.py's output may use, the truncation notice included.
constexpr size_t BOOT_OUTPUT_MAX = 512;

// The board serial and the port serial: no such ports on this board.
bool board_serial_connected() {
    return false;
}
uint32_t board_serial_bytes_available() {
    return 0;
}
bool port_serial_connected() {
    return true;
}
uint32_t port_serial_bytes_available() {
    return 0;
}

bool in_interrupt_handler() {
#if defined(ZARNIC_HOST)
    return host_in_isr();
#else
    uint32_t ipsr;
    __asm volatile("mrs %0, ipsr" : "=r"(ipsr));
    return (ipsr & 0x1FF) != 0;
#endif
}

void capture_boot_output(const char *text, size_t len) {
    size_t notice_len = decompress_length(ZY_MSG(boot_output_truncated));
    // decompress_length counts the NUL; the newline after the notice takes its place, so the
    // capture ends exactly at the limit.
    size_t max_len = BOOT_OUTPUT_MAX - notice_len;
    if (boot_output->len + len > max_len) {
        vstr_add_strn(boot_output, text, max_len - boot_output->len);
        char *notice = static_cast<char *>(__builtin_alloca(notice_len));
        vstr_add_str(boot_output, decompress(ZY_MSG(boot_output_truncated), notice));
        vstr_add_byte(boot_output, '\n');
        boot_output = nullptr;
    } else {
        vstr_add_strn(boot_output, text, len);
    }
}

} // namespace

void serial_early_init() {
    if (_serial_console_early_inited) {
        return;
    }
    _serial_console_early_inited = true;
}

void serial_init() {
    _first_write_done = false;
}

bool serial_connected() {
    if (console_channel_enabled() && console_channel_connected()) {
        return true;
    }
    return board_serial_connected() || port_serial_connected();
}

uint32_t serial_bytes_available() {
    uint32_t count = 0;
    if (console_channel_enabled()) {
        count += console_channel_available();
    }
    return count + board_serial_bytes_available() + port_serial_bytes_available();
}

char serial_read() {
    // The board and port serial would be read first; they never hold a byte here.
    if (console_channel_enabled()) {
        int c = console_channel_read();
        if (c >= 0) {
            return (char)c;
        }
    }
    return (char)255;
}

uint32_t serial_write_substring(const char *text, uint32_t length) {
    if (length == 0) {
        return 0;
    }
    if (_serial_console_write_disabled || !console_channel_enabled()) {
        return length;
    }
    if (console_channel_connected()) {
        if (!_first_write_done) {
            zy_hal_delay_ms(FIRST_WRITE_DELAY_MS);
            _first_write_done = true;
        }
        uint32_t count = 0;
        while (count < length && console_channel_connected()) {
            count += console_channel_write(text + count, length - count);
            if (count >= length || in_interrupt_handler()) {
                break;
            }
            // The console channel drains as the device stack runs.
            background_callback_run_all();
        }
    }
    return length;
}

void serial_write(const char *text) {
    serial_write_substring(text, (uint32_t)strlen(text));
}

bool serial_console_write_disable(bool disabled) {
    bool previous = _serial_console_write_disabled;
    _serial_console_write_disabled = disabled;
    return previous;
}

bool serial_display_write_disable(bool disabled) {
    bool previous = _serial_display_write_disabled;
    _serial_display_write_disabled = disabled;
    return previous;
}

// ---- the console for Python ----

int zy_hal_stdin_rx_chr() {
#if defined(ZARNIC_HOST)
    if (host_console_direct) {
        return host_direct_stdin_rx_chr();
    }
#endif
    for (;;) {
        background_callback_run_all();
        zy_handle_pending(ZY_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        if (serial_bytes_available() > 0) {
            return (uint8_t)serial_read();
        }
        console_channel_wait_for_input();
    }
}

void zy_hal_stdout_tx_strn(const char *str, size_t len) {
#if defined(ZARNIC_HOST)
    if (host_console_direct) {
        host_direct_stdout_tx_strn(str, len);
        return;
    }
#endif
    if (boot_output != nullptr) {
        capture_boot_output(str, len);
    }
    serial_write_substring(str, (uint32_t)len);
}

void zy_hal_stdout_tx_str(const char *text) {
    zy_hal_stdout_tx_strn(text, strlen(text));
}

void zy_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
#if defined(ZARNIC_HOST)
    if (host_console_direct) {
        host_direct_stdout_tx_strn_cooked(str, len);
        return;
    }
#endif
    // A CR goes before every LF that does not directly follow a CR within this text; an LF at
    // the very start always gets one.
    const char *run = str;
    for (const char *p = str; p < str + len; p++) {
        if (*p == '\n' && (p == str || p[-1] != '\r')) {
            if (p > run) {
                zy_hal_stdout_tx_strn(run, (size_t)(p - run));
            }
            zy_hal_stdout_tx_strn("\r", 1);
            run = p;
        }
    }
    if (str + len > run) {
        zy_hal_stdout_tx_strn(run, (size_t)(str + len - run));
    }
}

zy_uint_t zy_hal_stdio_poll(zy_uint_t poll_flags) {
#if defined(ZARNIC_HOST)
    if (host_console_direct) {
        return host_direct_stdio_poll(poll_flags);
    }
#endif
    zy_uint_t ret = 0;
    if ((poll_flags & ZY_STREAM_POLL_RD) && serial_bytes_available() > 0) {
        ret |= ZY_STREAM_POLL_RD;
    }
    return ret;
}
