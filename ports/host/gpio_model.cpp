// The simulated board's GPIO: the register blocks of ports 0 to 3, port 4's two pads in the
// always-on control block, the levels the pins show, the jumper wires between pins, the
// button S2 and the pin trace.
//
// Design note. The registers hold what the driver code wrote; the only other state is one
// level per pin. Pins joined by wires form a net (union-find over the 108 pins; a pin without
// wires is a net of its own) and every pin of a net shows the net's level:
//   - a pad drives when it is a plain GPIO output (function select `en0` set and `outen` set;
//     port 4: its output-enable bit in gpio4_ctrl set, the pad not given to the always-on
//     domain); one driver gives its level, drivers that disagree are a short circuit in which
//     the low level wins (reported once per net);
//   - else the button, while held, connects P1_27 (and its net) to ground;
//   - else the pulls: up gives 1, down gives 0; up and down together, or no pull at all, leave
//     the net at the last level it showed (0 at power-up).
// The levels are recomputed after every register write that can change a drive or a pull and
// after every press and release; each pin whose level changed is recorded in the trace and, in
// edge mode, latches its interrupt flag. Reads of `in` (and gpio4_ctrl's input bits) return
// the levels.
//
// Bus controllers and the bench file's devices (host_lines.h) add drivers and pulls of their own
// to the nets, hear the pins' level changes and act at given times: every register access first
// runs what is due on that time line, so levels and the trace follow it in order.
//
// Locking: model_lock guards everything here. Registers are used on the main thread, presses
// and the trace's flush timer run as handlers on the interrupt thread, which holds the
// interrupt mask while they run; model_lock is therefore always taken inside the mask, never
// the other way round, and nothing here waits for the mask.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

#include "peripherals/max32690/regs.h"
#include "ports/host/host_board.h"
#include "ports/host/host_irq.h"
#include "ports/host/host_lines.h"
#include "ports/host/vcd.h"

mxc_gpio_regs_t zr_host_gpio_blocks[MXC_CFG_GPIO_INSTANCES];
mxc_mcr_regs_t zr_host_mcr_block;

namespace {

// ---- pins and their names ----

constexpr int N_PORTS = 5;
constexpr int PADS[N_PORTS] = {32, 32, 32, 10, 2};
constexpr int FIRST_PIN[N_PORTS + 1] = {0, 32, 64, 96, 106, 108};
constexpr int N_PINS = FIRST_PIN[N_PORTS];
static_assert(N_PINS == 108);
constexpr int pin_index(int port, int pad) {
    return FIRST_PIN[port] + pad;
}
constexpr int PIN_BUTTON = pin_index(1, 27); // S2

struct pin_name_t {
    char text[6];
};
constexpr std::array<pin_name_t, N_PINS> make_pin_names() {
    std::array<pin_name_t, N_PINS> names{};
    for (int port = 0; port < N_PORTS; port++) {
        for (int pad = 0; pad < PADS[port]; pad++) {
            char *t = names[(size_t)pin_index(port, pad)].text;
            int n = 0;
            t[n++] = 'P';
            t[n++] = (char)('0' + port);
            t[n++] = '_';
            if (pad >= 10) {
                t[n++] = (char)('0' + pad / 10);
            }
            t[n++] = (char)('0' + pad % 10);
            t[n] = '\0';
        }
    }
    return names;
}
constexpr std::array<pin_name_t, N_PINS> pin_names = make_pin_names();

struct pin_alias_t {
    const char *name;
    int pin;
};
constexpr pin_alias_t pin_aliases[] = {
    {"LED0", pin_index(2, 1)},
    {"LED1", pin_index(0, 11)},
    {"LED2", pin_index(0, 12)},
    {"S2", PIN_BUTTON},
};

const char *pin_name(int pin) {
    return pin_names[(size_t)pin].text;
}

// A pin by its board name: P<port>_<pad> without leading zeros, or an alias. -1 if none.
int pin_by_name(const char *s, size_t len) {
    for (const pin_alias_t &a : pin_aliases) {
        if (strlen(a.name) == len && memcmp(a.name, s, len) == 0) {
            return a.pin;
        }
    }
    if (len < 4 || len > 5 || s[0] != 'P' || s[1] < '0' || s[1] > '4' || s[2] != '_') {
        return -1;
    }
    int port = s[1] - '0';
    int pad = 0;
    for (size_t k = 3; k < len; k++) {
        if (s[k] < '0' || s[k] > '9' || (k == 3 && s[k] == '0' && len > 4)) {
            return -1;
        }
        pad = pad * 10 + (s[k] - '0');
    }
    return pad < PADS[port] ? pin_index(port, pad) : -1;
}

void unknown_pin(char *err, size_t err_len, const char *s, size_t len) {
    snprintf(err, err_len, "unknown pin '%.*s' (pins are P0_0 to P4_1, LED0, LED1, LED2 and S2)",
             (int)len, s);
}

// ---- model state (under model_lock) ----

pthread_mutex_t model_lock = PTHREAD_MUTEX_INITIALIZER;
bool model_ready; // registers at their power-up values, nets set up
bool powered;     // host_gpio_init has run
int net_parent[N_PINS];
uint8_t level[N_PINS];       // what each pin shows now (the last level a floating net keeps)
bool short_reported[N_PINS]; // by net root

// Button presses: each held from `start` to `end` on the board's clock. A press that the
// timer finds late is held for its whole length from then on, and at least MIN_PRESS_NS, so
// that no press passes unseen.
constexpr uint64_t MIN_PRESS_NS = 1000000;
constexpr int MAX_PRESSES = 40;
constexpr int MAX_OPTION_PRESSES = 32;
struct press_t {
    uint64_t start, end;
    bool held;
};
press_t presses[MAX_PRESSES];
int n_presses;
int n_option_presses;
bool button_held;
uint64_t armed_deadline; // the pins timer's deadline as last set (0: not armed)

// Environment name under which a reset hands the pins' levels to the restarted board: a
// floating pin keeps its level through a reset, and the trace goes on from those levels.
constexpr const char *LEVELS_ENV = "ZARNIC_PIN_LEVELS";

struct lock_t {
    lock_t() { pthread_mutex_lock(&model_lock); }
    ~lock_t() { pthread_mutex_unlock(&model_lock); }
};

int net_root(int pin) {
    while (net_parent[pin] != pin) {
        net_parent[pin] = net_parent[net_parent[pin]];
        pin = net_parent[pin];
    }
    return pin;
}

// Power-up register values: every pad a plain GPIO input without pull, outputs off; port 4's
// pads likewise (output off, pull disabled) and not given to the always-on domain.
void ensure_ready() {
    if (model_ready) {
        return;
    }
    model_ready = true;
    for (int k = 0; k < N_PINS; k++) {
        net_parent[k] = k;
    }
    for (mxc_gpio_regs_t &g : zr_host_gpio_blocks) {
        memset(&g, 0, sizeof(g));
        g.en0.raw = 0xFFFFFFFFu;
        g.inen.raw = 0xFFFFFFFFu;
    }
    memset(&zr_host_mcr_block, 0, sizeof(zr_host_mcr_block));
    zr_host_mcr_block.gpio4_ctrl.raw = MXC_MCR_GPIO4_PULL_DIS | (MXC_MCR_GPIO4_PULL_DIS << 4);
    const char *kept = getenv(LEVELS_ENV);
    if (kept != nullptr) {
        for (int k = 0; k < N_PINS && kept[k] != '\0'; k++) {
            level[k] = kept[k] == '1';
        }
        unsetenv(LEVELS_ENV);
    }
}

// ---- levels ----

enum drive_t : uint8_t { DRIVE_NONE, DRIVE_LOW, DRIVE_HIGH };
enum pull_t : uint8_t { PULL_NONE, PULL_UP, PULL_DOWN };

void pad_state(int pin, drive_t *drive, pull_t *pull) {
    if (pin >= FIRST_PIN[4]) {
        int pad = pin - FIRST_PIN[4];
        uint32_t ctrl = zr_host_mcr_block.gpio4_ctrl.raw >> (4 * pad);
        bool to_always_on = (zr_host_mcr_block.outen.raw >> pad) & 1u;
        *drive = DRIVE_NONE;
        *pull = PULL_NONE;
        if (ctrl & MXC_MCR_GPIO4_OUT_EN) {
            if (!to_always_on) {
                *drive = (ctrl & MXC_MCR_GPIO4_DO) ? DRIVE_HIGH : DRIVE_LOW;
            }
        } else if (!(ctrl & MXC_MCR_GPIO4_PULL_DIS)) {
            // With the output off, the data-out bit selects the pull's direction.
            *pull = (ctrl & MXC_MCR_GPIO4_DO) ? PULL_UP : PULL_DOWN;
        }
        return;
    }
    int port = pin < FIRST_PIN[1] ? 0 : pin < FIRST_PIN[2] ? 1 : pin < FIRST_PIN[3] ? 2 : 3;
    const mxc_gpio_regs_t &g = zr_host_gpio_blocks[port];
    uint32_t bit = 1u << (pin - FIRST_PIN[port]);
    *drive = DRIVE_NONE;
    if ((g.en0.raw & bit) && (g.outen.raw & bit)) {
        *drive = (g.out.raw & bit) ? DRIVE_HIGH : DRIVE_LOW;
    }
    // The pull resistors belong to the pad whatever its function.
    bool up = g.padctrl0.raw & bit;
    bool down = g.padctrl1.raw & bit;
    *pull = up && !down ? PULL_UP : down && !up ? PULL_DOWN : PULL_NONE;
}

// A pin's new level: its interrupt flag (edge mode: the edge the polarity names, or both) and
// the trace.
void pin_changed(int pin, bool now_high, uint64_t now_ns) {
    if (pin < FIRST_PIN[4]) {
        int port = pin < FIRST_PIN[1] ? 0 : pin < FIRST_PIN[2] ? 1 : pin < FIRST_PIN[3] ? 2 : 3;
        mxc_gpio_regs_t &g = zr_host_gpio_blocks[port];
        uint32_t bit = 1u << (pin - FIRST_PIN[port]);
        if ((g.intmode.raw & bit) &&
            ((g.dualedge.raw & bit) || (bool)(g.intpol.raw & bit) == now_high)) {
            g.intfl.raw |= bit;
        }
    }
    host_vcd_change(now_ns, pin, now_high);
    host_lines_changed(pin, now_high, now_ns);
}

void report_short(int high_pin, int low_pin) {
    fprintf(stderr,
            "zarnic: short circuit on the wire %s=%s (%s drives high, %s drives low; low wins)%s",
            pin_name(high_pin), pin_name(low_pin), pin_name(high_pin), pin_name(low_pin),
            isatty(2) ? "\r\n" : "\n");
}

void recompute(uint64_t now_ns) {
    struct net_t {
        int16_t high_pin, low_pin; // a driver of each level, -1 for none
        bool up, down, button;
    };
    net_t nets[N_PINS];
    int root[N_PINS];
    for (int k = 0; k < N_PINS; k++) {
        nets[k] = {-1, -1, false, false, false};
    }
    for (int k = 0; k < N_PINS; k++) {
        root[k] = net_root(k);
        net_t &n = nets[root[k]];
        drive_t drive;
        pull_t pull;
        pad_state(k, &drive, &pull);
        if (drive == DRIVE_HIGH && n.high_pin < 0) {
            n.high_pin = (int16_t)k;
        } else if (drive == DRIVE_LOW && n.low_pin < 0) {
            n.low_pin = (int16_t)k;
        }
        n.up |= pull == PULL_UP;
        n.down |= pull == PULL_DOWN;
        n.button |= k == PIN_BUTTON && button_held;
    }
    const host_line_driver_t *const *outside;
    size_t n_outside = host_line_drivers(&outside);
    for (size_t i = 0; i < n_outside; i++) {
        const host_line_driver_t &d = *outside[i];
        if (d.pin < 0) {
            continue;
        }
        net_t &n = nets[root[d.pin]];
        if (d.drive == LINE_HIGH && n.high_pin < 0) {
            n.high_pin = d.pin;
        } else if (d.drive == LINE_LOW && n.low_pin < 0) {
            n.low_pin = d.pin;
        }
        n.up |= d.pull == LINE_PULL_UP;
        n.down |= d.pull == LINE_PULL_DOWN;
    }
    uint8_t net_level[N_PINS];
    for (int k = 0; k < N_PINS; k++) {
        if (root[k] != k) {
            continue;
        }
        const net_t &n = nets[k];
        uint8_t v = level[k];
        if (n.low_pin >= 0) {
            v = 0;
            if (n.high_pin >= 0 && !short_reported[k]) {
                short_reported[k] = true;
                report_short(n.high_pin, n.low_pin);
            }
        } else if (n.high_pin >= 0) {
            v = 1;
        } else if (n.button) {
            v = 0;
        } else if (n.up != n.down) {
            v = n.up ? 1 : 0;
        }
        net_level[k] = v;
    }
    for (int k = 0; k < N_PINS; k++) {
        uint8_t v = net_level[root[k]];
        if (v != level[k]) {
            level[k] = v;
            pin_changed(k, v != 0, now_ns);
        }
    }
}

// ---- the pins timer: presses, releases and the trace's deadline ----

void pins_timer(uint64_t now_ns);

// Presses that began hold the button; presses that ended are dropped.
void update_presses(uint64_t now_ns) {
    bool held = false;
    int kept = 0;
    for (int k = 0; k < n_presses; k++) {
        press_t p = presses[k];
        if (!p.held && p.start <= now_ns) {
            // Found late, a press still lasts as long as it was to (and no press passes
            // unseen even if it was to end already).
            p.held = true;
            uint64_t late = now_ns - p.start;
            p.end = std::max(p.end + late, now_ns + MIN_PRESS_NS);
        }
        if (p.held && p.end <= now_ns) {
            continue;
        }
        held |= p.held;
        presses[kept++] = p;
    }
    n_presses = kept;
    if (held != button_held) {
        button_held = held;
        recompute(now_ns);
    }
}

void arm_timer() {
    uint64_t next = host_vcd_flush_deadline();
    for (int k = 0; k < n_presses; k++) {
        uint64_t t = presses[k].held ? presses[k].end : presses[k].start;
        if (next == 0 || t < next) {
            next = t;
        }
    }
    if (next != armed_deadline) {
        armed_deadline = next;
        host_irq_set_timer(HOST_TIMER_PINS, next, next != 0 ? pins_timer : nullptr);
    }
}

void pins_timer(uint64_t now_ns) {
    (void)now_ns;
    lock_t lock;
    host_lines_advance();
    uint64_t now = host_lines_now();
    armed_deadline = 0; // the slot fired and is free
    update_presses(now);
    uint64_t due = host_vcd_flush_deadline();
    if (due != 0 && due <= now) {
        host_vcd_flush();
    }
    arm_timer();
}

// After a register write or a press: levels, trace deadline.
void settle() {
    uint64_t now = host_lines_now();
    host_lines_take_dirty();
    recompute(now);
    host_lines_settle(); // listeners that answered at once
    if (powered) {
        arm_timer();
    }
}

void power_off_hook() {
    lock_t lock;
    bool resetting = host_is_resetting();
    if (resetting) {
        char text[N_PINS + 1];
        for (int k = 0; k < N_PINS; k++) {
            text[k] = level[k] ? '1' : '0';
        }
        text[N_PINS] = '\0';
        setenv(LEVELS_ENV, text, 1);
    }
    host_lines_advance();
    host_vcd_stop(host_lines_now(), resetting);
}

// ---- register access ----

constexpr unsigned word_of(size_t offset) {
    return (unsigned)(offset / sizeof(zr_reg32_t));
}
#define GPIO_WORD(field) word_of(offsetof(mxc_gpio_regs_t, field))

// The register a `_set` or `_clr` register acts on, or -1 for a plain register.
int base_of(unsigned word, bool *set) {
    switch (word) {
    case GPIO_WORD(en0_set):
    case GPIO_WORD(outen_set):
    case GPIO_WORD(out_set):
    case GPIO_WORD(inten_set):
    case GPIO_WORD(wken_set):
    case GPIO_WORD(en1_set):
    case GPIO_WORD(en2_set):
        *set = true;
        return (int)word - 1;
    case GPIO_WORD(en0_clr):
    case GPIO_WORD(outen_clr):
    case GPIO_WORD(out_clr):
    case GPIO_WORD(inten_clr):
    case GPIO_WORD(wken_clr):
    case GPIO_WORD(en1_clr):
    case GPIO_WORD(en2_clr):
        *set = false;
        return (int)word - 2;
    case GPIO_WORD(intfl_clr):
        *set = false;
        return (int)GPIO_WORD(intfl);
    default:
        return -1;
    }
}

// Registers whose value decides what a pad drives or pulls.
bool moves_levels(unsigned word) {
    return word == GPIO_WORD(en0) || word == GPIO_WORD(outen) || word == GPIO_WORD(out) ||
           word == GPIO_WORD(padctrl0) || word == GPIO_WORD(padctrl1);
}

// Which GPIO block and word a register is, or false for a register of another block.
bool locate_gpio(const zr_reg32_t *reg, int *port, unsigned *word) {
    const char *p = reinterpret_cast<const char *>(reg);
    const char *base = reinterpret_cast<const char *>(zr_host_gpio_blocks);
    if (p < base || p >= base + sizeof(zr_host_gpio_blocks)) {
        return false;
    }
    size_t off = (size_t)(p - base);
    *port = (int)(off / sizeof(mxc_gpio_regs_t));
    *word = word_of(off % sizeof(mxc_gpio_regs_t));
    return true;
}

zr_reg32_t *gpio_word(int port, unsigned word) {
    return reinterpret_cast<zr_reg32_t *>(&zr_host_gpio_blocks[port]) + word;
}

uint32_t gpio_in(int port) {
    uint32_t v = 0;
    for (int pad = 0; pad < PADS[port]; pad++) {
        v |= (uint32_t)level[pin_index(port, pad)] << pad;
    }
    return v & zr_host_gpio_blocks[port].inen.raw;
}

// The input bits of gpio4_ctrl show the pads' levels.
constexpr uint32_t GPIO4_IN_BITS = MXC_MCR_GPIO4_IN | (MXC_MCR_GPIO4_IN << 4);
uint32_t gpio4_ctrl_read() {
    uint32_t v = zr_host_mcr_block.gpio4_ctrl.raw & ~GPIO4_IN_BITS;
    v |= level[pin_index(4, 0)] ? (uint32_t)MXC_MCR_GPIO4_IN : 0u;
    v |= level[pin_index(4, 1)] ? MXC_MCR_GPIO4_IN << 4 : 0;
    return v;
}

// ---- option parsing ----

bool parse_ms(const char *s, size_t len, uint64_t *out, char *err, size_t err_len) {
    uint64_t v = 0;
    bool ok = len > 0 && len <= 10;
    for (size_t k = 0; ok && k < len; k++) {
        ok = s[k] >= '0' && s[k] <= '9';
        v = v * 10 + (uint64_t)(s[k] - '0');
    }
    if (!ok || v > 0xFFFFFFFFull) {
        snprintf(err, err_len, "'%.*s' is not a number of milliseconds (0 to 4294967295)", (int)len,
                 s);
        return false;
    }
    *out = v;
    return true;
}

} // namespace

// ---- register access from the driver code ----

uint32_t zr_host_reg_read(const zr_reg32_t *reg) {
    lock_t lock;
    ensure_ready();
    host_lines_advance();
    int port;
    unsigned word;
    uint32_t bus_value;
    if (host_bus_reg_read(reg, &bus_value)) {
        if (host_lines_take_dirty()) {
            settle();
        }
        return bus_value;
    }
    if (locate_gpio(reg, &port, &word)) {
        bool set;
        int base = base_of(word, &set);
        if (base >= 0) {
            return gpio_word(port, (unsigned)base)->raw;
        }
        if (word == GPIO_WORD(in)) {
            host_lines_input_read(port);
            if (host_lines_take_dirty()) {
                settle();
            }
            return gpio_in(port);
        }
        return reg->raw;
    }
    if (reg == &zr_host_mcr_block.gpio4_ctrl) {
        host_lines_input_read(4);
        if (host_lines_take_dirty()) {
            settle();
        }
        return gpio4_ctrl_read();
    }
    return reg->raw;
}

void zr_host_reg_write(zr_reg32_t *reg, uint32_t value) {
    lock_t lock;
    ensure_ready();
    host_lines_advance();
    if (host_bus_reg_write(reg, value)) {
        if (host_lines_take_dirty()) {
            settle();
        }
        return;
    }
    int port;
    unsigned word;
    if (locate_gpio(reg, &port, &word)) {
        bool set;
        int base = base_of(word, &set);
        if (base >= 0) {
            zr_reg32_t *target = gpio_word(port, (unsigned)base);
            value = set ? target->raw | value : target->raw & ~value;
            reg = target;
            word = (unsigned)base;
        } else if (word == GPIO_WORD(in) || word == GPIO_WORD(intfl)) {
            return; // read-only: the input levels; the flags clear through intfl_clr
        }
        bool changed = reg->raw != value;
        reg->raw = value;
        if (changed && moves_levels(word)) {
            settle();
        }
        return;
    }
    if (reg == &zr_host_mcr_block.gpio4_ctrl) {
        value = (value & ~GPIO4_IN_BITS) | (reg->raw & GPIO4_IN_BITS);
    }
    bool changed = reg->raw != value;
    reg->raw = value;
    if (changed && (reg == &zr_host_mcr_block.gpio4_ctrl || reg == &zr_host_mcr_block.outen)) {
        settle();
    }
}

// ---- the board's hardware as the command line sets it up ----

void host_gpio_init() {
    lock_t lock;
    ensure_ready();
    if (!powered) {
        powered = true;
        host_at_power_off(power_off_hook);
        // Also when the program ends by a plain exit: the hook may run twice, harmlessly.
        atexit(power_off_hook);
    }
    uint64_t now = host_lines_now();
    recompute(now);
    update_presses(now);
    arm_timer();
}

bool host_gpio_add_wire(const char *spec, char *err, size_t err_len) {
    const char *eq = strchr(spec, '=');
    if (eq == nullptr || eq == spec || eq[1] == '\0' || strchr(eq + 1, '=') != nullptr) {
        snprintf(err, err_len, "expected two pins joined by '=', e.g. P0_4=P0_5");
        return false;
    }
    size_t len_a = (size_t)(eq - spec);
    size_t len_b = strlen(eq + 1);
    int a = pin_by_name(spec, len_a);
    int b = pin_by_name(eq + 1, len_b);
    if (a < 0 || b < 0) {
        a < 0 ? unknown_pin(err, err_len, spec, len_a) : unknown_pin(err, err_len, eq + 1, len_b);
        return false;
    }
    if (a == b) {
        snprintf(err, err_len, "a pin cannot be wired to itself (both ends are %s)", pin_name(a));
        return false;
    }
    lock_t lock;
    ensure_ready();
    int ra = net_root(a);
    int rb = net_root(b);
    if (ra != rb) {
        // The merged net keeps the level of the first pin's net.
        net_parent[rb] = ra;
        short_reported[ra] = short_reported[ra] || short_reported[rb];
        if (powered) {
            settle();
        }
    }
    return true;
}

bool host_gpio_add_press(const char *spec, char *err, size_t err_len) {
    const char *at = strchr(spec, '@');
    const char *colon = at != nullptr ? strchr(at + 1, ':') : nullptr;
    if (at == nullptr || colon == nullptr || at == spec) {
        snprintf(err, err_len, "expected PIN@MS:DURATION_MS, e.g. S2@500:100");
        return false;
    }
    size_t pin_len = (size_t)(at - spec);
    int pin = pin_by_name(spec, pin_len);
    if (pin < 0) {
        unknown_pin(err, err_len, spec, pin_len);
        return false;
    }
    if (pin != PIN_BUTTON) {
        snprintf(err, err_len, "%.*s is not a button (the board's one button is S2, on P1_27)",
                 (int)pin_len, spec);
        return false;
    }
    uint64_t at_ms;
    uint64_t len_ms;
    if (!parse_ms(at + 1, (size_t)(colon - at - 1), &at_ms, err, err_len) ||
        !parse_ms(colon + 1, strlen(colon + 1), &len_ms, err, err_len)) {
        return false;
    }
    if (len_ms == 0) {
        snprintf(err, err_len, "a press lasts at least 1 ms");
        return false;
    }
    lock_t lock;
    ensure_ready();
    if (n_option_presses >= MAX_OPTION_PRESSES) {
        snprintf(err, err_len, "at most %d presses can be scheduled", MAX_OPTION_PRESSES);
        return false;
    }
    n_option_presses++;
    presses[n_presses++] = {at_ms * 1000000ull, (at_ms + len_ms) * 1000000ull, false};
    if (powered) {
        update_presses(host_lines_now());
        arm_timer();
    }
    return true;
}

void host_gpio_press_button_now(uint32_t duration_ms) {
    if (duration_ms == 0) {
        return;
    }
    lock_t lock;
    ensure_ready();
    uint64_t now = host_lines_now();
    uint64_t end = now + (uint64_t)duration_ms * 1000000ull;
    // A press while the table is full lengthens the press that ends last instead.
    if (n_presses < MAX_PRESSES) {
        presses[n_presses++] = {now, end, false};
    } else {
        press_t *last = &presses[0];
        for (int k = 1; k < n_presses; k++) {
            if (presses[k].end > last->end) {
                last = &presses[k];
            }
        }
        last->start = std::min(last->start, now);
        last->end = std::max(last->end, end);
    }
    update_presses(now);
    if (powered) {
        arm_timer();
    }
}

bool host_vcd_open(const char *path) {
    lock_t lock;
    ensure_ready();
    const char *names[N_PINS];
    for (int k = 0; k < N_PINS; k++) {
        names[k] = pin_name(k);
    }
    return host_vcd_start(path, N_PINS, names, level);
}

// ---- the side the bus controllers and bench devices see (host_lines.h) ----

void host_gpio_lock() {
    pthread_mutex_lock(&model_lock);
    ensure_ready();
}

void host_gpio_unlock() {
    pthread_mutex_unlock(&model_lock);
}

void host_gpio_update(uint64_t t) {
    recompute(t);
    if (powered) {
        arm_timer();
    }
}

bool host_gpio_level(int pin) {
    return level[pin] != 0;
}

int host_gpio_net(int pin) {
    return net_root(pin);
}

void host_gpio_join(int a, int b) {
    int ra = net_root(a);
    int rb = net_root(b);
    if (ra != rb) {
        net_parent[rb] = ra;
        short_reported[ra] = short_reported[ra] || short_reported[rb];
        if (powered) {
            settle();
        }
    }
}

int host_gpio_pad_function(int pin) {
    if (pin >= FIRST_PIN[4]) {
        return (zr_host_mcr_block.outen.raw >> (pin - FIRST_PIN[4])) & 1u ? 1 : 0;
    }
    int port = pin < FIRST_PIN[1] ? 0 : pin < FIRST_PIN[2] ? 1 : pin < FIRST_PIN[3] ? 2 : 3;
    const mxc_gpio_regs_t &g = zr_host_gpio_blocks[port];
    uint32_t bit = 1u << (pin - FIRST_PIN[port]);
    if (g.en0.raw & bit) {
        return 0;
    }
    return 1 + ((g.en1.raw & bit) ? 1 : 0) + ((g.en2.raw & bit) ? 2 : 0);
}

int host_gpio_pin_by_name(const char *name) {
    return pin_by_name(name, strlen(name));
}

const char *host_gpio_pin_name(int pin) {
    return pin_name(pin);
}
