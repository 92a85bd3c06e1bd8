#pragma once
// Exact references for the float conversion tests: a plain big integer on std::vector, kept
// apart from the core's own exact arithmetic so that the two cannot share a mistake.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace exact_ref {

// Unsigned, 32-bit words, least significant first.
struct Big {
    std::vector<uint32_t> w;

    explicit Big(uint64_t v = 0) {
        while (v != 0) {
            w.push_back(static_cast<uint32_t>(v));
            v >>= 32;
        }
    }
    bool zero() const { return w.empty(); }
    void mul(uint32_t m) {
        uint64_t carry = 0;
        for (auto &x : w) {
            uint64_t p = static_cast<uint64_t>(x) * m + carry;
            x = static_cast<uint32_t>(p);
            carry = p >> 32;
        }
        if (carry != 0) {
            w.push_back(static_cast<uint32_t>(carry));
        }
        trim();
    }
    void mul_pow(uint32_t base, int k) {
        for (int i = 0; i < k; ++i) {
            mul(base);
        }
    }
    void shl(int n) {
        for (int i = 0; i < n; ++i) {
            mul(2);
        }
    }
    uint32_t divmod(uint32_t d) {
        uint64_t r = 0;
        for (size_t i = w.size(); i-- > 0;) {
            uint64_t cur = (r << 32) | w[i];
            w[i] = static_cast<uint32_t>(cur / d);
            r = cur % d;
        }
        trim();
        return static_cast<uint32_t>(r);
    }
    void trim() {
        while (!w.empty() && w.back() == 0) {
            w.pop_back();
        }
    }
    std::string decimal() const {
        Big t = *this;
        std::string s;
        while (!t.zero()) {
            s.insert(s.begin(), static_cast<char>('0' + t.divmod(10)));
        }
        return s.empty() ? "0" : s;
    }
};

inline int cmp(const Big &a, const Big &b) {
    if (a.w.size() != b.w.size()) {
        return a.w.size() < b.w.size() ? -1 : 1;
    }
    for (size_t i = a.w.size(); i-- > 0;) {
        if (a.w[i] != b.w[i]) {
            return a.w[i] < b.w[i] ? -1 : 1;
        }
    }
    return 0;
}

// Sign of d * 10^q - x * 2^e.
inline int cmp_dec_bin(uint64_t d, int q, uint64_t x, int e) {
    Big l(d);
    Big r(x);
    if (q >= 0) {
        l.mul_pow(10, q);
    } else {
        r.mul_pow(10, -q);
    }
    if (e >= 0) {
        r.shl(e);
    } else {
        l.shl(-e);
    }
    return cmp(l, r);
}

// m * 2^e2 for a positive finite float.
inline void parts(float f, uint64_t *m, int *e2) {
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    uint32_t field = (u >> 23) & 0xFF;
    *m = u & 0x7FFFFF;
    *e2 = -149;
    if (field != 0) {
        *m |= 0x800000;
        *e2 = static_cast<int>(field) - 150;
    }
}

// The exact decimal digits of x * 2^e (x > 0), without leading or trailing zeros; *exp10 is the
// power of ten of the first digit.
inline std::string digits_of(uint64_t x, int e, int *exp10) {
    Big b(x);
    int point = 0; // digits after the decimal point
    if (e >= 0) {
        b.shl(e);
    } else {
        b.mul_pow(5, -e);
        point = -e;
    }
    std::string s = b.decimal();
    *exp10 = static_cast<int>(s.size()) - 1 - point;
    while (s.size() > 1 && s.back() == '0') {
        s.pop_back();
    }
    return s;
}

// digits (first digit of weight 10^exp10) rounded to the position of weight 10^pos, ties to
// even. Returns the digits from the first significant one down to that position (empty when
// the value rounds to zero) and updates *exp10 for a carry.
inline std::string round_at(const std::string &digits, int *exp10, int pos) {
    int keep = *exp10 - pos + 1; // digits kept
    if (keep < 0) {
        return "";
    }
    std::string s =
        digits.substr(0, static_cast<size_t>(keep) < digits.size() ? keep : digits.size());
    while (static_cast<int>(s.size()) < keep) {
        s.push_back('0');
    }
    bool up = false;
    if (keep < static_cast<int>(digits.size())) {
        char next = digits[static_cast<size_t>(keep)];
        bool rest =
            digits.find_first_not_of('0', static_cast<size_t>(keep) + 1) != std::string::npos;
        bool odd = !s.empty() && ((s.back() - '0') & 1) != 0;
        up = next > '5' || (next == '5' && (rest || odd));
    }
    if (up) {
        int i = static_cast<int>(s.size()) - 1;
        while (i >= 0 && s[static_cast<size_t>(i)] == '9') {
            s[static_cast<size_t>(i)] = '0';
            --i;
        }
        if (i >= 0) {
            ++s[static_cast<size_t>(i)];
        } else {
            s.insert(s.begin(), '1');
            ++*exp10;
        }
    }
    return s;
}

} // namespace exact_ref
