#pragma once
// The packed form of a message: a length byte, then a bit stream of canonical Huffman codes.
// Records are generated at build time (tools/makecompressed.py) and expanded by translate.h.

#include <cstdint>

struct compressed_string {
    uint8_t data;   // length in bytes of the expanded text, 1 to 255
    uint8_t tail[]; // the bit stream, most significant bit of each byte first
};
