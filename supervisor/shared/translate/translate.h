#pragma once
// Packed messages. Every human-readable message lives in flash as a compressed_string, named
// ZY_MSG(identifier) after its entry in py/messages.def, and is expanded on demand: into a
// caller's buffer (decompress) or onto sys.stdout (serial_write_compressed, or %S in printf).

#include <cstddef>
#include <cstdint>

#include "supervisor/shared/translate/compressed_string.h"
#include "genhdr/compressed.generated.h"

#define ZY_MSG(id) (&zy_msg_##id)

// Bytes needed to expand msg: the text's length plus one for the NUL. Never raises.
size_t decompress_length(const compressed_string *msg);

// Expands msg into buffer, which holds decompress_length(msg) bytes; returns buffer,
// NUL-terminated. Needs the interned-string pools (qstr_init) for messages that name one.
// Never raises or allocates, so it is safe on the error paths that report heap exhaustion.
char *decompress(const compressed_string *msg, char *buffer);

// Prints msg through sys.stdout.
void serial_write_compressed(const compressed_string *msg);

#if defined(ZARNIC_HOST)
// The whole catalogue with the original texts, for tests on the host.
struct zy_msg_catalogue_entry {
    const char *name;             // identifier in py/messages.def
    const char *text;             // original text (UTF-8)
    const compressed_string *msg; // its packed record
    uint16_t record_bytes;        // size of the record, length byte included
    uint16_t bits;                // bits of the stream that carry codes
};
const zy_msg_catalogue_entry *zy_msg_catalogue(size_t *n);
#endif
