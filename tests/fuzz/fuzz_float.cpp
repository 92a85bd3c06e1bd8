// Fuzz target for float text. The first four bytes make a float that is formatted in every
// mode with a precision from the fifth byte, and whose repr must read back as the same float;
// the rest is parsed as a decimal and, when it is plain digits, a point and an exponent,
// compared with the C library's correctly rounded conversion.
// Crashes, assertion failures and wrong values are the faults this looks for.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "py/formatfloat.h"
#include "py/parsenum.h"

namespace {

uint32_t bits(float f) {
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    return u;
}

// Text that strtof reads the same way as the parser: digits, at most one point, and an
// exponent with digits.
bool plain_decimal(const std::string &s) {
    size_t i = 0;
    bool digit = false;
    bool point = false;
    for (; i < s.size() && s[i] != 'e'; ++i) {
        if (s[i] == '.' && !point) {
            point = true;
        } else if (s[i] >= '0' && s[i] <= '9') {
            digit = true;
        } else {
            return false;
        }
    }
    if (!digit) {
        return false;
    }
    if (i == s.size()) {
        return true;
    }
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        ++i;
    }
    if (i == s.size() || s.size() - i > 6) {
        return false; // no exponent digits, or an exponent the two sides might cap differently
    }
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    std::string text;
    if (size > 5) {
        text.assign(reinterpret_cast<const char *>(data) + 5, size - 5);
    }
    float v = 0.0f;
    const char *end = zy_parse_float_internal(text.data(), text.size(), &v);
    if (end != nullptr && end == text.data() + text.size() && plain_decimal(text)) {
        float want = strtof(text.c_str(), nullptr);
        if (bits(v) != bits(want)) {
            fprintf(stderr, "'%s' parses to %08x, strtof gives %08x\n", text.c_str(), bits(v),
                    bits(want));
            abort();
        }
    }

    uint32_t u = 0;
    memcpy(&u, data, size < 4 ? size : 4);
    float f;
    memcpy(&f, &u, sizeof(f));
    int prec = size > 4 ? data[4] % 40 - 1 : 6;
    char buf[33];
    for (char c : {'e', 'f', 'g', 'E', 'F', 'G'}) {
        int len = zy_format_float(f, buf, sizeof(buf), c, prec, (u & 1) != 0 ? '+' : 0);
        if (len < 0 || static_cast<size_t>(len) != strlen(buf)) {
            abort();
        }
    }
    int len = zy_format_float(f, buf, sizeof(buf), 'g', ZY_FLOAT_REPR_PREC, 0);
    if (std::isfinite(f)) {
        const char *s = buf[0] == '-' ? buf + 1 : buf;
        float back = 0.0f;
        zy_parse_float_internal(s, static_cast<size_t>(buf + len - s), &back);
        if (buf[0] == '-') {
            back = -back;
        }
        if (bits(back) != bits(f)) {
            fprintf(stderr, "%08x prints as %s, which reads back as %08x\n", u, buf, bits(back));
            abort();
        }
    }
    return 0;
}

// A decimal whose tail decides a tie, after four bytes that make the float 0.1.
extern "C" size_t zarnic_fuzz_seed(uint8_t *buf, size_t max) {
    static const char seed[] = "\xcd\xcc\xcc\x3d\x07"
                               "1.0000000596046447753906250000001e-3";
    size_t n = sizeof(seed) - 1;
    if (n > max) {
        n = max;
    }
    memcpy(buf, seed, n);
    return n;
}
