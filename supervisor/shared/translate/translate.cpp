// Expansion of packed messages.
//
// A record is a length byte and a bit stream. Each step reads one canonical Huffman code from
// the class that class_map gives for the category of the last byte produced, then appends an
// interned string (symbol 1 + an 11-bit qstr number), a dictionary word (symbols 128..237) or
// one character (any other symbol, UTF-8 when 128 or more). The tables come from the build.

#include "supervisor/shared/translate/translate.h"

#include "py/mpprint.h"
#include "py/qstr.h"

#include "genhdr/compressed_data.generated.h"

namespace {

static_assert(sizeof(lengths) == 3 * max_code_len);
static_assert(sizeof(wlencount) == maxlen - minlen + 1);
static_assert(word_end - word_start + 1 == 110);

// Most significant bit first, byte after byte.
struct bit_reader {
    const uint8_t *byte;
    uint8_t mask;

    unsigned next() {
        unsigned bit = (*byte & mask) ? 1 : 0;
        mask >>= 1;
        if (mask == 0) {
            mask = 0x80;
            ++byte;
        }
        return bit;
    }
};

// The output buffer holds exactly length + 1 bytes. A write past length can only come from a
// corrupt record or a qstr table that does not match the build; it is dropped, never written.
struct fixed_out {
    char *buf;
    size_t len;
    size_t cap;

    void put_byte(uint8_t b) {
        if (len < cap) {
            buf[len++] = static_cast<char>(b);
        }
    }
    // Code points are below 256, so UTF-8 needs at most two bytes.
    void put_char(unsigned c) {
        if (c < 0x80) {
            put_byte(static_cast<uint8_t>(c));
        } else {
            put_byte(static_cast<uint8_t>(0xC0 | (c >> 6)));
            put_byte(static_cast<uint8_t>(0x80 | (c & 0x3F)));
        }
    }
    // Category of the last byte produced, the index into class_map.
    unsigned category() const {
        if (len == 0) {
            return 0;
        }
        uint8_t b = static_cast<uint8_t>(buf[len - 1]);
        if (b == ' ') {
            return 0;
        }
        if (b >= 'a' && b <= 'z') {
            return 1;
        }
        if (b >= 'A' && b <= 'Z') {
            return 2;
        }
        if (b >= '0' && b <= '9') {
            return 3;
        }
        if (b == '%') {
            return 5;
        }
        if (b >= 0x80) {
            return 6;
        }
        return 4;
    }
};

// One canonical Huffman code of class c. `first` is one past the last code of the current
// length and `total` the number of codes up to and including it, so a code below `first` is
// symbol number total + code - first of the class. Returns -1 for a code longer than 13 bits,
// which only a corrupt record can contain.
int decode_symbol(bit_reader &bits, unsigned c) {
    const uint8_t *count = &lengths[max_code_len * c];
    unsigned code = bits.next();
    unsigned first = count[0];
    unsigned total = count[0];
    unsigned len = 1;
    while (code >= first) {
        if (len == max_code_len) {
            return -1;
        }
        first = 2 * first + count[len];
        total += count[len];
        ++len;
        code = 2 * code + bits.next();
    }
    return values[values_offset[c] + total + code - first];
}

// Dictionary word number n: the first wlencount[0] words have minlen bytes, the next
// wlencount[1] one byte more, and so on.
void put_word(fixed_out &out, unsigned n) {
    const uint8_t *word = words;
    unsigned word_len = minlen;
    for (unsigned i = 0; i < sizeof(wlencount); ++i, ++word_len) {
        if (n < wlencount[i]) {
            word += n * word_len;
            for (unsigned k = 0; k < word_len; ++k) {
                out.put_char(word[k]);
            }
            return;
        }
        n -= wlencount[i];
        word += wlencount[i] * word_len;
    }
}

} // namespace

size_t decompress_length(const compressed_string *msg) {
    return size_t(msg->data) + 1;
}

char *decompress(const compressed_string *msg, char *buffer) {
    fixed_out out{buffer, 0, msg->data};
    bit_reader bits{msg->tail, 0x80};
    // Every valid symbol produces at least one byte, which bounds the loop even for a
    // corrupt record.
    for (size_t step = 0; out.len < out.cap && step < out.cap; ++step) {
        int sym = decode_symbol(bits, class_map[out.category()]);
        if (sym < 0) {
            break;
        }
        if (sym == 1) {
            qstr q = 0;
            for (unsigned i = 0; i < translation_qstr_bits; ++i) {
                q = 2 * q + bits.next();
            }
            for (const char *s = qstr_str(q); *s; ++s) {
                out.put_byte(static_cast<uint8_t>(*s));
            }
        } else if (unsigned(sym) >= word_start && unsigned(sym) <= word_end) {
            put_word(out, unsigned(sym) - word_start);
        } else {
            out.put_char(unsigned(sym));
        }
    }
    buffer[out.len] = '\0';
    return buffer;
}

void serial_write_compressed(const compressed_string *msg) {
    zy_printf(&zy_sys_stdout_print, "%S", msg);
}

#if defined(ZARNIC_HOST)
const zy_msg_catalogue_entry *zy_msg_catalogue(size_t *n) {
    *n = ZY_ARRAY_SIZE(zy_msg_catalogue_table);
    return zy_msg_catalogue_table;
}
#endif
