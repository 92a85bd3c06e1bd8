#pragma once
// Byte readers: the small interface through which the lexer pulls source text one byte at a
// time. A reader is three words (data, readbyte, close); the memory reader serves a buffer,
// the file reader a named file (the host build reads it with POSIX calls).

#include "py/obj.h"

// Returned by readbyte at the end of the input (the unsigned value of -1).
#define ZY_READER_EOF ((zy_uint_t)(-1))
// A free_len meaning that the text lives in read-only memory and is never freed.
#define ZY_READER_IS_ROM ((size_t)(-1))

struct zy_reader_t {
    void *data;
    zy_uint_t (*readbyte)(void *data);
    void (*close)(void *data);
};

struct zy_reader_mem_t {
    size_t free_len; // bytes to free at close; 0 or ZY_READER_IS_ROM: the caller keeps the text
    const uint8_t *beg;
    const uint8_t *cur;
    const uint8_t *end;
};

void zy_reader_new_mem(zy_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len);
// Opens filename for reading; raises OSError when it cannot be opened.
void zy_reader_new_file(zy_reader_t *reader, qstr filename);
