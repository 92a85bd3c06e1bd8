// The pin trace writer. Changes are collected in one buffer and written at most every 100 ms
// (the GPIO model arms a timer for the deadline), when the buffer fills, and at power-off, so a
// pin toggled in a tight loop costs a memory copy, not a system call.
//
// Format: `$timescale 1 ns`, one `$var wire 1` per pin in the scope `board`, `$dumpvars` with
// every pin's level at #0, then `#t` lines (t in nanoseconds since power-up) followed by the
// pins that changed at t. Nanoseconds, because bus lines change faster than a microsecond: a
// 400 kHz I2C clock has 1.25 us half periods, a fast SPI clock a few tens of nanoseconds. The
// board's names for pins (LED0, S2, ...) appear in a `$comment`: a second variable on the same
// identifier would be an alias that some readers take as a pin of its own that never changes.

#include "ports/host/vcd.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "ports/host/host_board.h"
#include "ports/host/host_irq.h"

namespace {

constexpr uint64_t FLUSH_AFTER_NS = 100000000ull; // 100 ms
constexpr size_t BUF_SIZE = 64 * 1024;
constexpr size_t LINE_MAX = 32; // longest record: "#" + 20 digits + "\n" or a level line

int trace_fd = -1;
char buf[BUF_SIZE];
size_t buf_len;
uint64_t last_flush_ns;
uint64_t last_time_ns;
bool time_written; // a time line has been written since the trace started (or was taken over)

// Identifier of pin k: printable characters '!' to '~', two of them past the 94th pin.
size_t pin_id(int k, char out[3]) {
    size_t n = 0;
    out[n++] = (char)('!' + k % 94);
    if (k >= 94) {
        out[n++] = (char)('!' + k / 94 - 1);
    }
    out[n] = '\0';
    return n;
}

void write_all(const char *data, size_t len) {
    while (len > 0 && trace_fd >= 0) {
        ssize_t n = write(trace_fd, data, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A full disk or a vanished file ends the trace; the board runs on.
            fprintf(stderr, "zarnic: the pin trace stopped: %s%s", strerror(errno),
                    isatty(2) ? "\r\n" : "\n");
            close(trace_fd);
            trace_fd = -1;
            return;
        }
        data += n;
        len -= (size_t)n;
    }
}

void put(const char *text, size_t len) {
    if (buf_len + len > BUF_SIZE) {
        host_vcd_flush();
    }
    if (len > BUF_SIZE) {
        write_all(text, len);
        return;
    }
    memcpy(buf + buf_len, text, len);
    buf_len += len;
}

void put_str(const char *text) {
    put(text, strlen(text));
}

void write_header(int n_pins, const char *const *names, const uint8_t *levels) {
    char line[160];
    time_t t = time(nullptr);
    struct tm tm_now;
    if (localtime_r(&t, &tm_now) != nullptr &&
        strftime(line, sizeof(line), "%Y-%m-%d %H:%M:%S", &tm_now) > 0) {
        put_str("$date ");
        put_str(line);
        put_str(" $end\n");
    }
    put_str("$version zarnic 0.1, the simulated APARD32690 $end\n");
    put_str("$comment LED0 = P2_1, LED1 = P0_11, LED2 = P0_12, S2 = P1_27 (the button: low while "
            "pressed) $end\n");
    put_str("$timescale 1 ns $end\n");
    put_str("$scope module board $end\n");
    for (int k = 0; k < n_pins; k++) {
        char id[3];
        pin_id(k, id);
        snprintf(line, sizeof(line), "$var wire 1 %s %s $end\n", id, names[k]);
        put_str(line);
    }
    put_str("$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
    for (int k = 0; k < n_pins; k++) {
        char id[3];
        pin_id(k, id);
        snprintf(line, sizeof(line), "%c%s\n", levels[k] ? '1' : '0', id);
        put_str(line);
    }
    put_str("$end\n");
    last_time_ns = 0;
    time_written = true;
}

void put_time(uint64_t now_ns) {
    if (time_written && now_ns <= last_time_ns) {
        return;
    }
    char line[LINE_MAX];
    int n = snprintf(line, sizeof(line), "#%llu\n", (unsigned long long)now_ns);
    put(line, (size_t)n);
    last_time_ns = now_ns;
    time_written = true;
}

} // namespace

bool host_vcd_start(const char *path, int n_pins, const char *const *names, const uint8_t *levels) {
    // After a reset the restarted program finds the trace already open: it goes on writing
    // the same time line, the header being there already.
    int kept = host_reset_kept_fd("ZARNIC_VCD_FD");
    if (kept >= 0) {
        trace_fd = kept;
        time_written = false;
        last_flush_ns = 0;
        return true;
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    trace_fd = fd;
    buf_len = 0;
    write_header(n_pins, names, levels);
    host_vcd_flush();
    return true;
}

bool host_vcd_active() {
    return trace_fd >= 0;
}

void host_vcd_change(uint64_t now_ns, int pin, bool level) {
    if (trace_fd < 0) {
        return;
    }
    put_time(now_ns);
    char line[8];
    line[0] = level ? '1' : '0';
    size_t n = 1 + pin_id(pin, line + 1);
    line[n++] = '\n';
    put(line, n);
    // A change after a quiet spell is written at once; in a burst, the buffer waits for the
    // deadline (the model's timer) so that a fast loop is not slowed by system calls.
    if (now_ns - last_flush_ns >= FLUSH_AFTER_NS) {
        host_vcd_flush();
    }
}

uint64_t host_vcd_flush_deadline() {
    if (trace_fd < 0 || buf_len == 0) {
        return 0;
    }
    return last_flush_ns + FLUSH_AFTER_NS;
}

void host_vcd_flush() {
    if (buf_len > 0) {
        size_t n = buf_len;
        buf_len = 0;
        write_all(buf, n);
    }
    last_flush_ns = host_now_ns();
}

void host_vcd_stop(uint64_t now_ns, bool resetting) {
    if (trace_fd < 0) {
        return;
    }
    if (resetting) {
        host_vcd_flush();
        if (trace_fd >= 0) {
            host_keep_fd_across_reset("ZARNIC_VCD_FD", trace_fd);
        }
        return;
    }
    // The end time lets a viewer show how long the last levels lasted.
    put_time(now_ns);
    host_vcd_flush();
    if (trace_fd >= 0) {
        close(trace_fd);
        trace_fd = -1;
    }
}
