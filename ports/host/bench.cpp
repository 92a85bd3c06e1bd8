// The bench file (--bench FILE): which devices sit on which of the simulated board's pins.
//
// The file is TOML: one [[kind]] table per device (kind i2c, spi, uart, onewire or touch),
// keys with strings, integers, floats, booleans and arrays as values. It is checked whole
// before anything is attached, and the first problem is reported as one line naming the file,
// the line and what is wrong: an unknown kind, device or key, a missing or mistyped value,
// pins that no controller of that kind is routed to, a pin used twice, two devices at one
// address. The README describes the keys.

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "peripherals/max32690/periph.h"
#include "ports/host/bench_devices.h"
#include "ports/host/host_board.h"
#include "ports/host/host_irq.h"
#include "ports/host/host_lines.h"

namespace {

// ---- values ----

struct value_t {
    enum kind_t { STRING, INT, FLOAT, BOOL, ARRAY } kind = INT;
    std::string s;
    long long i = 0;
    double f = 0;
    bool b = false;
    std::vector<value_t> items;
    int line = 0;
};

struct entry_t {
    std::string key;
    value_t value;
    bool used = false;
};

struct table_t {
    std::string kind;
    int line = 0;
    std::vector<entry_t> entries;
};

const char *kind_name(value_t::kind_t k) {
    switch (k) {
    case value_t::STRING:
        return "a string";
    case value_t::INT:
        return "an integer";
    case value_t::FLOAT:
        return "a number";
    case value_t::BOOL:
        return "true or false";
    case value_t::ARRAY:
        return "an array";
    }
    return "a value";
}

// ---- errors: the first one wins ----

struct failure_t {
    std::string path;
    char *err;
    size_t err_len;
    bool failed = false;
};
failure_t *fail_ctx;

bool fail(int line, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
bool fail(int line, const char *fmt, ...) {
    if (fail_ctx->failed) {
        return false;
    }
    fail_ctx->failed = true;
    char msg[400];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof(msg), fmt, ap);
    va_end(ap);
    // One line, whatever the file held: control characters in quoted text are shown as '?'.
    for (char *c = msg; *c != '\0'; c++) {
        if ((unsigned char)*c < 0x20 || *c == 0x7F) {
            *c = '?';
        }
    }
    if (line > 0) {
        snprintf(fail_ctx->err, fail_ctx->err_len, "%s:%d: %s", fail_ctx->path.c_str(), line, msg);
    } else {
        snprintf(fail_ctx->err, fail_ctx->err_len, "%s: %s", fail_ctx->path.c_str(), msg);
    }
    return false;
}

// ---- the TOML reader ----

// A character for a message: itself in quotes, or what it is.
std::string describe(char c) {
    char text[32];
    if (c == '\0' || c == '\n' || c == '\r') {
        return "the end of the line";
    }
    if ((unsigned char)c < 0x20 || (unsigned char)c >= 0x7F) {
        snprintf(text, sizeof(text), "the byte 0x%02X", (unsigned)(unsigned char)c);
    } else {
        snprintf(text, sizeof(text), "'%c'", c);
    }
    return text;
}

struct reader_t {
    const std::string &text;
    size_t pos = 0;
    int line = 1;

    explicit reader_t(const std::string &t) : text(t) {}
    bool at_end() const { return pos >= text.size(); }
    char peek() const { return at_end() ? '\0' : text[pos]; }
    char get() {
        char c = text[pos++];
        if (c == '\n') {
            line++;
        }
        return c;
    }
    void skip_blanks() {
        while (!at_end() && (peek() == ' ' || peek() == '\t')) {
            pos++;
        }
    }
    void skip_comment() {
        if (peek() == '#') {
            while (!at_end() && peek() != '\n') {
                pos++;
            }
        }
    }
    // Blanks, comments and line ends (inside arrays).
    void skip_space() {
        for (;;) {
            skip_blanks();
            skip_comment();
            if (!at_end() && (peek() == '\n' || peek() == '\r')) {
                get();
                continue;
            }
            return;
        }
    }
    // The rest of the line must be empty or a comment.
    bool end_of_line() {
        skip_blanks();
        skip_comment();
        if (peek() == '\r') {
            pos++;
        }
        if (at_end()) {
            return true;
        }
        if (peek() != '\n') {
            return fail(line, "unexpected %s after the value", describe(peek()).c_str());
        }
        get();
        return true;
    }
};

bool is_bare(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

bool read_key(reader_t &r, std::string *out) {
    if (r.peek() == '"') {
        r.get();
        while (!r.at_end() && r.peek() != '"' && r.peek() != '\n') {
            *out += r.get();
        }
        if (r.peek() != '"') {
            return fail(r.line, "unterminated quoted key");
        }
        r.get();
        return true;
    }
    while (!r.at_end() && is_bare(r.peek())) {
        *out += r.get();
    }
    if (out->empty()) {
        return fail(r.line, "expected a key, found %s", describe(r.peek()).c_str());
    }
    return true;
}

bool read_value(reader_t &r, value_t *v);

bool read_string(reader_t &r, value_t *v) {
    char quote = r.get();
    v->kind = value_t::STRING;
    while (!r.at_end() && r.peek() != quote) {
        char c = r.get();
        if (c == '\n') {
            return fail(v->line, "unterminated string");
        }
        if (c == '\\' && quote == '"') {
            char e = r.at_end() ? '\0' : r.get();
            switch (e) {
            case 'n':
                c = '\n';
                break;
            case 't':
                c = '\t';
                break;
            case '\\':
            case '"':
                c = e;
                break;
            default:
                return fail(r.line, "unknown escape \\ then %s in a string", describe(e).c_str());
            }
        }
        v->s += c;
    }
    if (r.at_end()) {
        return fail(v->line, "unterminated string");
    }
    r.get();
    return true;
}

bool read_number(reader_t &r, value_t *v) {
    std::string word;
    while (!r.at_end() && (is_bare(r.peek()) || r.peek() == '.' || r.peek() == '+')) {
        word += r.get();
    }
    if (word == "true" || word == "false") {
        v->kind = value_t::BOOL;
        v->b = word == "true";
        return true;
    }
    std::string digits;
    for (char c : word) {
        if (c != '_') {
            digits += c;
        }
    }
    const char *s = digits.c_str();
    char *end = nullptr;
    bool is_float = digits.find_first_of(".eE") != std::string::npos &&
                    digits.compare(0, 2, "0x") != 0 && digits.compare(0, 3, "-0x") != 0;
    errno = 0;
    if (is_float) {
        v->kind = value_t::FLOAT;
        v->f = strtod(s, &end);
    } else {
        v->kind = value_t::INT;
        int base = 10;
        const char *p = s;
        bool neg = false;
        if (*p == '-' || *p == '+') {
            neg = *p == '-';
            p++;
        }
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'o' || p[1] == 'b')) {
            base = p[1] == 'x' ? 16 : p[1] == 'o' ? 8 : 2;
            p += 2;
        }
        v->i = strtoll(p, &end, base);
        if (neg) {
            v->i = -v->i;
        }
        if (end == p) {
            end = const_cast<char *>(s);
        }
    }
    if (digits.empty() || end == s || *end != '\0' || errno != 0) {
        return fail(v->line, "'%s' is not a value (strings need quotes)", word.c_str());
    }
    return true;
}

bool read_array(reader_t &r, value_t *v) {
    r.get(); // '['
    v->kind = value_t::ARRAY;
    for (;;) {
        r.skip_space();
        if (r.at_end()) {
            return fail(v->line, "unterminated array");
        }
        if (r.peek() == ']') {
            r.get();
            return true;
        }
        value_t item;
        if (!read_value(r, &item)) {
            return false;
        }
        v->items.push_back(item);
        r.skip_space();
        if (r.peek() == ',') {
            r.get();
        } else if (r.peek() != ']') {
            return fail(r.line, "expected ',' or ']' in the array");
        }
    }
}

bool read_value(reader_t &r, value_t *v) {
    v->line = r.line;
    char c = r.peek();
    if (c == '"' || c == '\'') {
        return read_string(r, v);
    }
    if (c == '[') {
        return read_array(r, v);
    }
    if (c == '{') {
        return fail(r.line, "inline tables are not used in bench files: give each device its "
                            "own [[kind]] table");
    }
    return read_number(r, v);
}

bool parse(const std::string &text, std::vector<table_t> *tables) {
    reader_t r(text);
    for (;;) {
        r.skip_space();
        if (r.at_end()) {
            return true;
        }
        if (r.peek() == '[') {
            int line = r.line;
            r.get();
            if (r.peek() != '[') {
                return fail(line, "tables are arrays of tables here: write [[kind]], one per "
                                  "device");
            }
            r.get();
            r.skip_blanks();
            std::string name;
            if (!read_key(r, &name)) {
                return false;
            }
            r.skip_blanks();
            if (r.get() != ']' || r.at_end() || r.get() != ']') {
                return fail(line, "expected ']]' after [[%s", name.c_str());
            }
            if (!r.end_of_line()) {
                return false;
            }
            table_t t;
            t.kind = name;
            t.line = line;
            tables->push_back(t);
            continue;
        }
        int line = r.line;
        std::string key;
        if (!read_key(r, &key)) {
            return false;
        }
        r.skip_blanks();
        if (r.peek() != '=') {
            return fail(line, "expected '=' after the key '%s'", key.c_str());
        }
        r.get();
        r.skip_blanks();
        if (tables->empty()) {
            return fail(line, "'%s' comes before any [[kind]] table", key.c_str());
        }
        entry_t e;
        e.key = key;
        if (!read_value(r, &e.value) || !r.end_of_line()) {
            return false;
        }
        for (const entry_t &other : tables->back().entries) {
            if (other.key == key) {
                return fail(line, "'%s' is given twice in this table", key.c_str());
            }
        }
        tables->back().entries.push_back(e);
    }
}

// ---- reading a table's keys ----

struct keys_t {
    table_t &t;
    std::string what; // "[[i2c]] eeprom", for messages

    entry_t *find(const char *key) {
        for (entry_t &e : t.entries) {
            if (e.key == key) {
                e.used = true;
                return &e;
            }
        }
        return nullptr;
    }
    int line_of(const char *key) {
        entry_t *e = find(key);
        return e ? e->value.line : t.line;
    }
    bool require(const char *key, entry_t **out) {
        *out = find(key);
        if (*out == nullptr) {
            return fail(t.line, "%s needs '%s'", what.c_str(), key);
        }
        return true;
    }
    bool wrong_type(const entry_t *e, const char *wanted) {
        return fail(e->value.line, "'%s' in %s must be %s, not %s", e->key.c_str(), what.c_str(),
                    wanted, kind_name(e->value.kind));
    }
    bool string(const char *key, bool required, std::string *out) {
        entry_t *e = find(key);
        if (e == nullptr) {
            return required ? fail(t.line, "%s needs '%s'", what.c_str(), key) : true;
        }
        if (e->value.kind != value_t::STRING) {
            return wrong_type(e, "a string");
        }
        *out = e->value.s;
        return true;
    }
    bool integer(const char *key, long long lo, long long hi, long long *out) {
        entry_t *e = find(key);
        if (e == nullptr) {
            return true; // *out keeps its default
        }
        if (e->value.kind != value_t::INT) {
            return wrong_type(e, "an integer");
        }
        if (e->value.i < lo || e->value.i > hi) {
            return fail(e->value.line, "'%s' in %s must be %lld to %lld, not %lld", key,
                        what.c_str(), lo, hi, e->value.i);
        }
        *out = e->value.i;
        return true;
    }
    bool number(const char *key, double lo, double hi, double *out) {
        entry_t *e = find(key);
        if (e == nullptr) {
            return true;
        }
        double v;
        if (e->value.kind == value_t::INT) {
            v = (double)e->value.i;
        } else if (e->value.kind == value_t::FLOAT) {
            v = e->value.f;
        } else {
            return wrong_type(e, "a number");
        }
        if (!(v >= lo && v <= hi)) {
            return fail(e->value.line, "'%s' in %s must be %g to %g, not %g", key, what.c_str(), lo,
                        hi, v);
        }
        *out = v;
        return true;
    }
    bool pin(const char *key, int *out) {
        entry_t *e;
        if (!require(key, &e)) {
            return false;
        }
        if (e->value.kind != value_t::STRING) {
            return wrong_type(e, "a pin name in quotes (\"P0_4\")");
        }
        int p = host_gpio_pin_by_name(e->value.s.c_str());
        if (p < 0) {
            return fail(e->value.line,
                        "unknown pin '%s' (pins are P0_0 to P4_1, LED0, LED1, LED2 and S2)",
                        e->value.s.c_str());
        }
        *out = p;
        return true;
    }
    // A curve: a number (constant) or [[ms, value], ...] with ms increasing.
    bool curve(const char *key, double lo, double hi, host_curve_t *out) {
        entry_t *e = find(key);
        if (e == nullptr) {
            return true;
        }
        const value_t &v = e->value;
        if (v.kind == value_t::INT || v.kind == value_t::FLOAT) {
            double x = v.kind == value_t::INT ? (double)v.i : v.f;
            if (!(x >= lo && x <= hi)) {
                return fail(v.line, "'%s' in %s must be %g to %g", key, what.c_str(), lo, hi);
            }
            out->n = 1;
            out->ms[0] = 0;
            out->value[0] = x;
            return true;
        }
        if (v.kind != value_t::ARRAY || v.items.empty() ||
            (int)v.items.size() > host_curve_t::MAX_POINTS) {
            return fail(v.line,
                        "'%s' in %s must be a number or a list of up to %d [ms, value] "
                        "points",
                        key, what.c_str(), host_curve_t::MAX_POINTS);
        }
        out->n = 0;
        for (const value_t &p : v.items) {
            if (p.kind != value_t::ARRAY || p.items.size() != 2 ||
                p.items[0].kind != value_t::INT ||
                (p.items[1].kind != value_t::INT && p.items[1].kind != value_t::FLOAT)) {
                return fail(p.line, "each point of '%s' is [milliseconds, value], like [500, 21.5]",
                            key);
            }
            long long ms = p.items[0].i;
            double x = p.items[1].kind == value_t::INT ? (double)p.items[1].i : p.items[1].f;
            if (ms < 0 || (out->n > 0 && (uint64_t)ms <= out->ms[out->n - 1])) {
                return fail(p.line, "the points of '%s' need increasing times from 0 on", key);
            }
            if (!(x >= lo && x <= hi)) {
                return fail(p.line, "values of '%s' in %s must be %g to %g", key, what.c_str(), lo,
                            hi);
            }
            out->ms[out->n] = (uint64_t)ms;
            out->value[out->n++] = x;
        }
        return true;
    }
    bool no_unknown_keys() {
        for (const entry_t &e : t.entries) {
            if (!e.used) {
                return fail(e.value.line, "unknown key '%s' in %s", e.key.c_str(), what.c_str());
            }
        }
        return true;
    }
};

// ---- who uses which pin ----

struct pin_use_t {
    std::string owner; // what shares the pin: "I2C bus P2_7/P2_8", "1-Wire bus", ...
    int line;
};
pin_use_t pin_uses[HOST_GPIO_PIN_COUNT];

// Claims pin for owner; a pin may be shared only by uses with the same owner name.
bool use_pin(int pin, const std::string &owner, int line) {
    pin_use_t &u = pin_uses[pin];
    if (u.line != 0 && u.owner != owner) {
        return fail(line, "%s is already used by the %s at line %d", host_gpio_pin_name(pin),
                    u.owner.c_str(), u.line);
    }
    if (u.line == 0) {
        u.owner = owner;
        u.line = line;
    }
    return true;
}

int row_pin(const mcu_pin_obj_t *p) {
    return host_gpio_pin(p->port, (int)mcu_pin_pad(p));
}

std::string pin_list(const int *pins, int n) {
    std::string s;
    for (int k = 0; k < n; k++) {
        s += (k ? "/" : "");
        s += host_gpio_pin_name(pins[k]);
    }
    return s;
}

// The roles of the given pins must be exactly a row's, in the row's order.
template <typename Row, int N>
bool check_route(const char *bus, const Row *rows, int n_rows, const int (&given)[N],
                 void (*pins_of)(const Row &, int *), const char *roles, int line,
                 int *controller) {
    std::string choices;
    for (int k = 0; k < n_rows; k++) {
        int row[N];
        pins_of(rows[k], row);
        bool same = true, same_set = true;
        for (int i = 0; i < N; i++) {
            same &= row[i] == given[i];
            bool found = false;
            for (int j = 0; j < N; j++) {
                found |= row[j] == given[i];
            }
            same_set &= found;
        }
        if (same) {
            *controller = rows[k].idx;
            return true;
        }
        if (same_set) {
            return fail(line, "%s %s: %s%d has them as %s %s", roles, pin_list(given, N).c_str(),
                        bus, rows[k].idx, roles, pin_list(row, N).c_str());
        }
        choices += (k ? ", " : "");
        choices += pin_list(row, N);
    }
    return fail(line, "no %s controller is routed to %s %s (%s pins: %s)", bus, roles,
                pin_list(given, N).c_str(), roles, choices.c_str());
}

void i2c_pins(const mxc_i2c_pin_row_t &r, int *out) {
    out[0] = row_pin(r.scl);
    out[1] = row_pin(r.sda);
}
void spi_pins(const mxc_spi_pin_row_t &r, int *out) {
    out[0] = row_pin(r.sck);
    out[1] = row_pin(r.mosi);
    out[2] = row_pin(r.miso);
}
void uart_pins(const mxc_uart_pin_row_t &r, int *out) {
    out[0] = row_pin(r.tx);
    out[1] = row_pin(r.rx);
}

std::string dir_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string resolve(const std::string &base_dir, const std::string &p) {
    return p.empty() || p[0] == '/' ? p : base_dir + p;
}

// ---- the devices, checked first and attached after ----

struct i2c_plan_t {
    bool eeprom;
    int scl, sda;
    uint8_t address;
    uint32_t size, page;
    double write_ms;
    std::string image;
    uint8_t chip_id;
    host_curve_t temperature, humidity;
    int line;
};
struct spi_plan_t {
    int sck, mosi, miso, cs;
    uint32_t jedec, size;
    double program_ms, erase_ms;
    std::string image;
};
struct uart_plan_t {
    int tx, rx;
    bool loopback;
    bool pty;
    std::string link;
};
struct onewire_plan_t {
    int pin;
    bool thermometer;
    uint64_t serial;
    host_curve_t temperature;
    double conversion_ms;
    int line;
};
struct touch_plan_t {
    int pin;
    uint16_t raw, touched_raw;
    std::vector<host_interval_t> touched;
    bool resistor_up;
};

struct bench_t {
    std::vector<i2c_plan_t> i2c;
    std::vector<spi_plan_t> spi;
    std::vector<uart_plan_t> uart;
    std::vector<onewire_plan_t> onewire;
    std::vector<touch_plan_t> touch;
    std::string dir;
};

constexpr const char *KINDS = "i2c, spi, uart, onewire, touch";

bool plan_i2c(keys_t &k, bench_t *b) {
    i2c_plan_t p{};
    p.line = k.t.line;
    std::string device;
    if (!k.string("device", true, &device)) {
        return false;
    }
    if (device != "eeprom" && device != "sensor") {
        return fail(k.line_of("device"), "unknown I2C device '%s' (known: eeprom, sensor)",
                    device.c_str());
    }
    p.eeprom = device == "eeprom";
    k.what = "[[i2c]] " + device;
    int given[2];
    int controller;
    // The main and the alternate pin pairs are all routes.
    mxc_i2c_pin_row_t rows[6];
    for (int r = 0; r < 3; r++) {
        rows[r] = mxc_i2c_pin_rows[r];
        rows[3 + r] = mxc_i2c_alt_pin_rows[r];
    }
    if (!k.pin("scl", &given[0]) || !k.pin("sda", &given[1]) ||
        !check_route("I2C", rows, 6, given, i2c_pins, "SCL/SDA", k.line_of("scl"), &controller)) {
        return false;
    }
    p.scl = given[0];
    p.sda = given[1];
    long long address = p.eeprom ? 0x50 : 0x40;
    if (!k.integer("address", 0x08, 0x77, &address)) {
        return false;
    }
    p.address = (uint8_t)address;
    if (p.eeprom) {
        long long size = 256;
        if (!k.integer("size", 128, 65536, &size)) {
            return false;
        }
        bool power2 = (size & (size - 1)) == 0;
        if (!power2 || (size > 256 && size < 4096)) {
            return fail(k.line_of("size"),
                        "'size' in %s must be 128 or 256 (one address byte) or a power of two "
                        "from 4096 to 65536 (two)",
                        k.what.c_str());
        }
        long long page = size <= 256 ? 8 : size <= 8192 ? 32 : size <= 32768 ? 64 : 128;
        if (!k.integer("page", 1, size, &page)) {
            return false;
        }
        if ((page & (page - 1)) != 0) {
            return fail(k.line_of("page"), "'page' in %s must be a power of two", k.what.c_str());
        }
        p.size = (uint32_t)size;
        p.page = (uint32_t)page;
        p.write_ms = 5;
        if (!k.number("write_ms", 0, 1000, &p.write_ms) || !k.string("image", false, &p.image)) {
            return false;
        }
    } else {
        long long chip_id = 0x5A;
        if (!k.integer("chip_id", 0, 255, &chip_id)) {
            return false;
        }
        p.chip_id = (uint8_t)chip_id;
        p.temperature = {1, {0}, {21.0}};
        p.humidity = {1, {0}, {45.0}};
        if (!k.curve("temperature", -327.0, 327.0, &p.temperature) ||
            !k.curve("humidity", 0.0, 100.0, &p.humidity)) {
            return false;
        }
    }
    std::string owner = "I2C bus " + pin_list(given, 2);
    if (!use_pin(p.scl, owner, k.t.line) || !use_pin(p.sda, owner, k.t.line)) {
        return false;
    }
    for (const i2c_plan_t &other : b->i2c) {
        if (other.scl == p.scl && other.sda == p.sda && other.address == p.address) {
            return fail(k.line_of("address"),
                        "two I2C devices at address 0x%02X on %s (the other is at line %d)",
                        p.address, pin_list(given, 2).c_str(), other.line);
        }
    }
    if (!k.no_unknown_keys()) {
        return false;
    }
    b->i2c.push_back(p);
    return true;
}

bool plan_spi(keys_t &k, bench_t *b) {
    spi_plan_t p{};
    std::string device;
    if (!k.string("device", true, &device)) {
        return false;
    }
    if (device != "flash") {
        return fail(k.line_of("device"), "unknown SPI device '%s' (known: flash)", device.c_str());
    }
    k.what = "[[spi]] " + device;
    int given[3];
    int controller;
    if (!k.pin("sck", &given[0]) || !k.pin("mosi", &given[1]) || !k.pin("miso", &given[2]) ||
        !check_route("SPI", mxc_spi_pin_rows, 5, given, spi_pins, "SCK/MOSI/MISO", k.line_of("sck"),
                     &controller) ||
        !k.pin("cs", &p.cs)) {
        return false;
    }
    p.sck = given[0];
    p.mosi = given[1];
    p.miso = given[2];
    long long jedec = 0xEF4014;
    if (!k.integer("jedec_id", 0, 0xFFFFFF, &jedec)) {
        return false;
    }
    p.jedec = (uint32_t)jedec;
    unsigned capacity = p.jedec & 0xFFu;
    long long size = capacity >= 12 && capacity <= 26 ? 1ll << capacity : 1 << 20;
    if (!k.integer("size", 4096, 1 << 26, &size)) {
        return false;
    }
    if ((size & (size - 1)) != 0) {
        return fail(k.line_of("size"), "'size' in %s must be a power of two", k.what.c_str());
    }
    p.size = (uint32_t)size;
    p.program_ms = 0.7;
    p.erase_ms = 30;
    if (!k.number("program_ms", 0, 1000, &p.program_ms) ||
        !k.number("erase_ms", 0, 10000, &p.erase_ms) || !k.string("image", false, &p.image)) {
        return false;
    }
    std::string owner = "SPI bus " + pin_list(given, 3);
    if (!use_pin(p.sck, owner, k.t.line) || !use_pin(p.mosi, owner, k.t.line) ||
        !use_pin(p.miso, owner, k.t.line) ||
        !use_pin(p.cs, "chip select of the flash", k.line_of("cs"))) {
        return false;
    }
    if (!k.no_unknown_keys()) {
        return false;
    }
    b->spi.push_back(p);
    return true;
}

bool plan_uart(keys_t &k, bench_t *b) {
    uart_plan_t p{};
    k.what = "[[uart]]";
    int given[2];
    int controller;
    if (!k.pin("tx", &given[0]) || !k.pin("rx", &given[1]) ||
        !check_route("UART", mxc_uart_pin_rows, 4, given, uart_pins, "TX/RX", k.line_of("tx"),
                     &controller)) {
        return false;
    }
    p.tx = given[0];
    p.rx = given[1];
    entry_t *loop = k.find("loopback");
    entry_t *pty = k.find("pty");
    if (loop != nullptr) {
        if (loop->value.kind != value_t::BOOL) {
            return k.wrong_type(loop, "true or false");
        }
        p.loopback = loop->value.b;
    }
    if (pty != nullptr) {
        if (pty->value.kind == value_t::BOOL) {
            p.pty = pty->value.b;
        } else if (pty->value.kind == value_t::STRING && !pty->value.s.empty()) {
            p.pty = true;
            p.link = resolve(b->dir, pty->value.s);
        } else {
            return k.wrong_type(pty, "true or the path of a link to make");
        }
    }
    if (p.loopback == p.pty) {
        return fail(k.t.line, "[[uart]] needs one of 'loopback = true' or 'pty = \"PATH\"'");
    }
    if (!use_pin(p.tx, "UART on " + pin_list(given, 2), k.t.line) ||
        !use_pin(p.rx, "UART on " + pin_list(given, 2), k.t.line)) {
        return false;
    }
    for (const uart_plan_t &other : b->uart) {
        if (other.tx == p.tx) {
            return fail(k.t.line, "the UART on %s has two [[uart]] tables",
                        pin_list(given, 2).c_str());
        }
    }
    if (!k.no_unknown_keys()) {
        return false;
    }
    b->uart.push_back(p);
    return true;
}

bool plan_onewire(keys_t &k, bench_t *b) {
    onewire_plan_t p{};
    p.line = k.t.line;
    std::string device;
    if (!k.string("device", false, &device)) {
        return false;
    }
    if (!device.empty() && device != "ds18b20") {
        return fail(k.line_of("device"), "unknown 1-Wire device '%s' (known: ds18b20)",
                    device.c_str());
    }
    p.thermometer = !device.empty();
    k.what = p.thermometer ? "[[onewire]] ds18b20" : "[[onewire]]";
    if (!k.pin("pin", &p.pin) || !use_pin(p.pin, "1-Wire bus", k.line_of("pin"))) {
        return false;
    }
    if (p.thermometer) {
        long long serial = 1;
        for (const onewire_plan_t &o : b->onewire) {
            serial += o.thermometer ? 1 : 0;
        }
        if (!k.integer("serial", 0, 0xFFFFFFFFFFFFll, &serial)) {
            return false;
        }
        p.serial = (uint64_t)serial;
        for (const onewire_plan_t &o : b->onewire) {
            if (o.thermometer && o.pin == p.pin && o.serial == p.serial) {
                return fail(k.line_of("serial"),
                            "two thermometers with serial number 0x%012llX on %s (the other is "
                            "at line %d)",
                            serial, host_gpio_pin_name(p.pin), o.line);
            }
        }
        p.temperature = {1, {0}, {21.0}};
        p.conversion_ms = 0;
        if (!k.curve("temperature", -55.0, 125.0, &p.temperature) ||
            !k.number("conversion_ms", 0, 10000, &p.conversion_ms)) {
            return false;
        }
    }
    if (!k.no_unknown_keys()) {
        return false;
    }
    b->onewire.push_back(p);
    return true;
}

bool plan_touch(keys_t &k, bench_t *b) {
    touch_plan_t p{};
    k.what = "[[touch]]";
    if (!k.pin("pin", &p.pin) || !use_pin(p.pin, "touch pad", k.line_of("pin"))) {
        return false;
    }
    if (p.pin >= host_gpio_pin(4, 0)) {
        // The pad counts the reads of its port's input register; port 4's pads are read
        // through a control register that every other use of them reads too.
        return fail(k.line_of("pin"), "touch pads can be on ports 0 to 3, not on %s",
                    host_gpio_pin_name(p.pin));
    }
    for (const touch_plan_t &o : b->touch) {
        if (o.pin == p.pin) {
            return fail(k.line_of("pin"), "%s has two touch pads", host_gpio_pin_name(p.pin));
        }
    }
    long long raw = 1000, touched_raw = 2000;
    if (!k.integer("raw", 0, 65535, &raw) || !k.integer("touched_raw", 0, 65535, &touched_raw)) {
        return false;
    }
    p.raw = (uint16_t)raw;
    p.touched_raw = (uint16_t)touched_raw;
    std::string resistor = "pull-down";
    if (!k.string("resistor", false, &resistor)) {
        return false;
    }
    if (resistor != "pull-down" && resistor != "pull-up") {
        return fail(k.line_of("resistor"),
                    "'resistor' in [[touch]] is \"pull-down\" or "
                    "\"pull-up\", not \"%s\"",
                    resistor.c_str());
    }
    p.resistor_up = resistor == "pull-up";
    entry_t *t = k.find("touched");
    if (t != nullptr) {
        if (t->value.kind != value_t::ARRAY) {
            return k.wrong_type(t, "a list of [from_ms, to_ms] times");
        }
        for (const value_t &iv : t->value.items) {
            if (iv.kind != value_t::ARRAY || iv.items.size() != 2 ||
                iv.items[0].kind != value_t::INT || iv.items[1].kind != value_t::INT ||
                iv.items[0].i < 0 || iv.items[1].i <= iv.items[0].i) {
                return fail(iv.line, "each time of 'touched' is [from_ms, to_ms] with from < to, "
                                     "like [500, 800]");
            }
            p.touched.push_back({(uint64_t)iv.items[0].i, (uint64_t)iv.items[1].i});
        }
    }
    if (!k.no_unknown_keys()) {
        return false;
    }
    b->touch.push_back(p);
    return true;
}

bool attach(const bench_t &b, char *err, size_t err_len) {
    for (const i2c_plan_t &p : b.i2c) {
        host_i2c_bus_t *bus = host_i2c_bus(p.scl, p.sda);
        if (bus == nullptr) {
            snprintf(err, err_len, "too many I2C buses");
            return false;
        }
        if (p.eeprom) {
            std::string image = resolve(b.dir, p.image);
            if (!host_i2c_add_eeprom(bus, p.address, p.size, p.page, (uint64_t)(p.write_ms * 1e6),
                                     p.image.empty() ? nullptr : image.c_str(), err, err_len)) {
                return false;
            }
        } else {
            host_i2c_add_sensor(bus, p.address, p.chip_id, p.temperature, p.humidity);
        }
    }
    for (const spi_plan_t &p : b.spi) {
        std::string image = resolve(b.dir, p.image);
        if (!host_spi_add_flash(p.sck, p.mosi, p.miso, p.cs, p.jedec, p.size,
                                (uint64_t)(p.program_ms * 1e6), (uint64_t)(p.erase_ms * 1e6),
                                p.image.empty() ? nullptr : image.c_str(), err, err_len)) {
            return false;
        }
    }
    for (const onewire_plan_t &p : b.onewire) {
        if (p.thermometer) {
            host_onewire_add_ds18b20(p.pin, p.serial, p.temperature,
                                     (uint64_t)(p.conversion_ms * 1e6));
        } else {
            host_onewire_bus(p.pin);
        }
    }
    for (const touch_plan_t &p : b.touch) {
        host_touch_add_pad(p.pin, p.raw, p.touched_raw, p.touched.data(), (int)p.touched.size(),
                           p.resistor_up);
    }
    for (const uart_plan_t &p : b.uart) {
        if (p.loopback) {
            host_uart_add_loopback(p.tx, p.rx);
        } else if (!host_uart_add_pty(p.tx, p.rx, p.link.empty() ? nullptr : p.link.c_str(), err,
                                      err_len)) {
            return false;
        }
    }
    return true;
}

// ---- memory images ----

struct image_t {
    uint8_t *mem;
    size_t size;
    std::string path;
};
std::vector<image_t> *images;

void save_images() {
    if (images == nullptr) {
        return;
    }
    for (const image_t &im : *images) {
        FILE *f = fopen(im.path.c_str(), "wb");
        if (f == nullptr || fwrite(im.mem, 1, im.size, f) != im.size) {
            fprintf(stderr, "zarnic: cannot save the device image %s: %s\n", im.path.c_str(),
                    strerror(errno));
        }
        if (f != nullptr) {
            fclose(f);
        }
    }
}

} // namespace

bool host_image_attach(uint8_t *mem, size_t size, uint8_t fill, const char *path, char *err,
                       size_t err_len) {
    memset(mem, fill, size);
    FILE *f = fopen(path, "rb");
    if (f != nullptr) {
        size_t n = fread(mem, 1, size, f);
        (void)n; // a shorter file leaves the rest erased
        fclose(f);
    } else if (errno != ENOENT) {
        snprintf(err, err_len, "cannot read the image %s: %s", path, strerror(errno));
        return false;
    }
    if (images == nullptr) {
        images = new std::vector<image_t>();
        host_at_power_off(save_images);
        atexit(save_images);
    }
    images->push_back({mem, size, path});
    return true;
}

namespace {

// Reads, checks and (with attach) puts on the pins the bench file `text`, named `name` in
// messages; `dir` resolves the relative paths in it.
bool load(const char *name, const std::string &text, const std::string &dir, bool attach_devices,
          char *err, size_t err_len) {
    failure_t failure;
    failure.path = name;
    failure.err = err;
    failure.err_len = err_len;
    fail_ctx = &failure;
    for (pin_use_t &u : pin_uses) {
        u = pin_use_t{};
    }
    std::vector<table_t> tables;
    if (!parse(text, &tables)) {
        return false;
    }
    bench_t bench;
    bench.dir = dir;
    for (table_t &t : tables) {
        keys_t k{t, "[[" + t.kind + "]]"};
        bool ok;
        if (t.kind == "i2c") {
            ok = plan_i2c(k, &bench);
        } else if (t.kind == "spi") {
            ok = plan_spi(k, &bench);
        } else if (t.kind == "uart") {
            ok = plan_uart(k, &bench);
        } else if (t.kind == "onewire") {
            ok = plan_onewire(k, &bench);
        } else if (t.kind == "touch") {
            ok = plan_touch(k, &bench);
        } else {
            ok = fail(t.line, "unknown device kind [[%s]] (known: %s)", t.kind.c_str(), KINDS);
        }
        if (!ok) {
            return false;
        }
    }
    return !attach_devices || attach(bench, err, err_len);
}

} // namespace

bool host_bench_load(const char *path, char *err, size_t err_len) {
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        snprintf(err, err_len, "can't open the bench file '%s': %s", path, strerror(errno));
        return false;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        text.append(buf, n);
    }
    fclose(f);
    return load(path, text, dir_of(path), true, err, err_len);
}

bool host_bench_check(const char *text, size_t len, char *err, size_t err_len) {
    return load("bench", std::string(text, len), std::string(), false, err, err_len);
}
