// The simulated board's port layer: clocks from the host's monotonic clock, the idle wait on
// the simulated interrupt controller, the saved word, the machine-stack bounds, the chip's
// serial number and the vendor-call stand-ins the board layer uses.

#include "supervisor/port.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "peripherals/max32690/cortex_m.h"
#include "ports/host/host_board.h"
#include "ports/host/host_irq.h"
#include "ports/host/host_port.h"
#include "py/runtime.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"

namespace {

constexpr uint64_t NS_PER_S = 1000000000ull;

// The RTC's sub-second alarm flag, set by the alarm handler and cleared by the idle wait.
volatile bool rtc_alarm_fired;
bool tick_running;
uint64_t next_system_tick_ns;

void system_tick_handler(uint64_t now) {
    // The 1 kHz system timer: count every millisecond that passed, then re-arm.
    while (next_system_tick_ns <= now) {
        system_ticks = system_ticks + 1;
        next_system_tick_ns += 1000000;
    }
    if (tick_running) {
        host_irq_set_timer(HOST_TIMER_TICK, next_system_tick_ns, system_tick_handler);
    }
}

void rtc_alarm_handler(uint64_t now) {
    (void)now;
    rtc_alarm_fired = true;
}

bool nothing_to_do() {
    return !rtc_alarm_fired && !background_callback_pending() && !zy_hal_is_interrupted();
}

uint32_t saved_word;
bool saved_word_loaded;

} // namespace

safe_mode_t port_init() {
    host_irq_init();
    host_gpio_init();
    return SAFE_MODE_NONE;
}

void reset_port() {}
void reset_port_early() {}
void port_boot_info() {}
void board_init() {}
bool port_boot_button_pressed() {
    return false;
}

void port_background_task() {}

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    // The RTC counts 1/4096 s; a tick is 1/1024 s and a sub-tick 1/32768 s.
    uint64_t ns = host_now_ns();
    uint64_t rtc = (ns / NS_PER_S) * 4096 + (ns % NS_PER_S) * 4096 / NS_PER_S;
    if (subticks != nullptr) {
        *subticks = (uint8_t)((rtc % 4) * 8);
    }
    return rtc / 4;
}

void port_enable_tick() {
    if (!tick_running) {
        tick_running = true;
        next_system_tick_ns = host_now_ns() + 1000000;
        host_irq_set_timer(HOST_TIMER_TICK, next_system_tick_ns, system_tick_handler);
    }
}

void port_disable_tick() {
    tick_running = false;
    host_irq_set_timer(HOST_TIMER_TICK, 0, nullptr);
}

void port_interrupt_after_ticks(uint32_t ticks) {
    uint64_t ns = (uint64_t)ticks * NS_PER_S / 1024;
    rtc_alarm_fired = false;
    host_irq_set_timer(HOST_TIMER_ALARM, host_now_ns() + (ns > 0 ? ns : 1), rtc_alarm_handler);
}

void port_idle_until_interrupt() {
    if (rtc_alarm_fired) {
        rtc_alarm_fired = false;
        return;
    }
    host_irq_wait_for_interrupt(nothing_to_do);
    rtc_alarm_fired = false;
}

// The saved word lives in RAM that a warm reset keeps: on the host a reset hands it to the
// restarted program in the environment.
void port_set_saved_word(uint32_t value) {
    saved_word = value;
    saved_word_loaded = true;
    char text[16];
    snprintf(text, sizeof(text), "%u", (unsigned)value);
    setenv("ZARNIC_SAVED_WORD", text, 1);
}

uint32_t port_get_saved_word() {
    if (!saved_word_loaded) {
        const char *kept = getenv("ZARNIC_SAVED_WORD");
        saved_word = kept != nullptr ? (uint32_t)strtoul(kept, nullptr, 10) : 0;
        saved_word_loaded = true;
    }
    return saved_word;
}

uint32_t *port_stack_get_top() {
    uint8_t *top;
    size_t size;
    zarnic_host_interpreter_stack(&top, &size);
    return reinterpret_cast<uint32_t *>(top);
}

uint32_t *port_stack_get_limit() {
    uint8_t *top;
    size_t size;
    zarnic_host_interpreter_stack(&top, &size);
    return reinterpret_cast<uint32_t *>(top - size);
}

void reset_cpu() {
    zr_system_reset();
}

void reset_to_bootloader() {
    zr_system_reset();
}

// The serial number: 12 bytes derived from this computer's machine id (or, without one, its
// host name), so that one computer's simulated board keeps its identity from run to run.
void port_get_serial_number(uint8_t out[12]) {
    char id[128] = {0};
    size_t len = 0;
    int fd = open("/etc/machine-id", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ssize_t n = read(fd, id, sizeof(id) - 1);
        len = n > 0 ? (size_t)n : 0;
        close(fd);
    }
    if (len == 0) {
        gethostname(id, sizeof(id) - 1);
        len = strlen(id);
    }
    // FNV-1a over the id, three times with different seeds, gives the three words.
    for (int w = 0; w < 3; w++) {
        uint32_t h = 2166136261u ^ (uint32_t)(w * 0x9E3779B9u);
        for (size_t k = 0; k < len; k++) {
            h = (h ^ (uint8_t)id[k]) * 16777619u;
        }
        for (int b = 0; b < 4; b++) {
            out[w * 4 + b] = (uint8_t)(h >> (8 * b));
        }
    }
}

int MXC_SYS_GetUSN(uint8_t *usn, uint8_t *checksum) {
    port_get_serial_number(usn);
    if (checksum != nullptr) {
        checksum[0] = 0;
    }
    return 0;
}

void MXC_Delay(uint32_t us) {
    uint64_t end = host_now_ns() + (uint64_t)us * 1000;
    // Short delays spin, as the board does, since a sleep this short would oversleep; longer
    // ones sleep to the deadline, except with interrupts masked, where the board's clock
    // takes long pauses of the thread for time the host took (host_irq.cpp).
    if (us >= 200 && !host_irq_masked()) {
        uint64_t wake = end - 100000;
        uint64_t now = host_now_ns();
        if (wake > now) {
            uint64_t d = wake - now;
            struct timespec ts = {(time_t)(d / NS_PER_S), (long)(d % NS_PER_S)};
            while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) != 0) {
            }
        }
    }
    while (host_now_ns() < end) {
    }
}
