// Packed messages: every catalogue entry expands back to its text, and the record format's
// corner cases (a lone interned name, padding bits, the longest text) decode exactly.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "py/qstr.h"
#include "supervisor/shared/translate/translate.h"

namespace {

class Translate : public ::testing::Test {
  protected:
    void SetUp() override { qstr_init(); }

    static const zy_msg_catalogue_entry &entry(const char *name) {
        size_t n;
        const zy_msg_catalogue_entry *cat = zy_msg_catalogue(&n);
        for (size_t i = 0; i < n; ++i) {
            if (std::strcmp(cat[i].name, name) == 0) {
                return cat[i];
            }
        }
        ADD_FAILURE() << "no catalogue entry " << name;
        return cat[0];
    }

    // Expands msg into a buffer of exactly decompress_length bytes followed by guard bytes,
    // and checks that the guard is untouched.
    static std::string expand(const compressed_string *msg) {
        size_t len = decompress_length(msg);
        std::vector<char> buf(len + 8, '#');
        char *r = decompress(msg, buf.data());
        EXPECT_EQ(r, buf.data());
        EXPECT_EQ(std::string(buf.data() + len, 8), std::string(8, '#')) << "wrote past the end";
        EXPECT_EQ(buf[len - 1], '\0');
        return std::string(buf.data());
    }

    // Bits [from, from + n) of a record's stream, most significant first.
    static unsigned stream_bits(const compressed_string *msg, unsigned from, unsigned n) {
        unsigned v = 0;
        for (unsigned i = from; i < from + n; ++i) {
            v = 2 * v + ((msg->tail[i / 8] >> (7 - i % 8)) & 1);
        }
        return v;
    }
};

TEST_F(Translate, EveryEntryExpandsToItsText) {
    size_t n;
    const zy_msg_catalogue_entry *cat = zy_msg_catalogue(&n);
    ASSERT_EQ(n, zy_msg_count);
    ASSERT_GT(n, 40u);
    size_t text_bytes = 0, packed_bytes = 0;
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(cat[i].name);
        size_t len = std::strlen(cat[i].text);
        EXPECT_EQ(decompress_length(cat[i].msg), len + 1);
        EXPECT_EQ(expand(cat[i].msg), cat[i].text);
        EXPECT_EQ(cat[i].record_bytes, 1u + (cat[i].bits + 7u) / 8u);
        text_bytes += len;
        packed_bytes += cat[i].record_bytes;
    }
    // The records must actually be smaller than the texts.
    EXPECT_LT(packed_bytes * 10, text_bytes * 7);
}

TEST_F(Translate, TextsAreTheCataloguesOwnWording) {
    // Independent of the generator's escape handling and host table.
    EXPECT_EQ(expand(ZY_MSG(pystack_exhausted)), "pystack exhausted");
    EXPECT_EQ(expand(ZY_MSG(traceback_header)), "Traceback (most recent call last):");
    EXPECT_EQ(expand(ZY_MSG(q_must_be_of_type_q_not_q)), "%q must be of type %q, not %q");
    EXPECT_EQ(expand(ZY_MSG(kwargs_not_implemented)),
              "keyword argument(s) not implemented - use normal args instead");
    // Code points 238-255 come out as two UTF-8 bytes; escapes are the C ones.
    EXPECT_EQ(expand(ZY_MSG(test_non_ascii)), "M\xc3\xb6"
                                              "bius \"strip\" \xc3\xb1"
                                              "and\xc3\xba: \\ \t\n\xc3\xbf");
}

TEST_F(Translate, SingleInternedNameIsOneEscapeAndElevenBits) {
    const zy_msg_catalogue_entry &e = entry("test_one_qstr");
    EXPECT_EQ(expand(e.msg), qstr_str(ZY_QSTR_KeyboardInterrupt));
    // One code word (at most 13 bits) and the 11-bit number, which ends the stream.
    ASSERT_GT(e.bits, 11u);
    EXPECT_LE(e.bits, 13u + 11u);
    EXPECT_EQ(stream_bits(e.msg, e.bits - 11, 11), unsigned(ZY_QSTR_KeyboardInterrupt));
}

TEST_F(Translate, PaddingBitsOfTheLastByteAreIgnored) {
    size_t n;
    const zy_msg_catalogue_entry *cat = zy_msg_catalogue(&n);
    size_t mid_byte = 0;
    for (size_t i = 0; i < n; ++i) {
        if (cat[i].bits % 8 == 0) {
            continue;
        }
        SCOPED_TRACE(cat[i].name);
        ++mid_byte;
        // Copy the record and fill its unused bits with ones (the generator writes zeros).
        std::vector<uint8_t> rec(reinterpret_cast<const uint8_t *>(cat[i].msg),
                                 reinterpret_cast<const uint8_t *>(cat[i].msg) +
                                     cat[i].record_bytes);
        rec.back() |= uint8_t(0xFF >> (cat[i].bits % 8));
        EXPECT_EQ(expand(reinterpret_cast<const compressed_string *>(rec.data())), cat[i].text);
    }
    EXPECT_GT(mid_byte, 0u);
}

TEST_F(Translate, LongestTextFillsTwoHundredFiftySixBytes) {
    const zy_msg_catalogue_entry &e = entry("test_longest");
    EXPECT_EQ(e.msg->data, 255);
    EXPECT_EQ(decompress_length(e.msg), 256u);
    std::string got = expand(e.msg);
    EXPECT_EQ(got.size(), 255u);
    EXPECT_EQ(got, e.text);
}

TEST_F(Translate, SerialWriteGoesToStdout) {
    testing::internal::CaptureStdout();
    serial_write_compressed(ZY_MSG(test_one_qstr));
    serial_write_compressed(ZY_MSG(press_any_key_for_repl));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "KeyboardInterruptPress any key to enter the REPL. Use CTRL-D to reload.");
}

} // namespace
