// The zlib module: decompress, which inflates DEFLATE data in zlib (RFC 1950), gzip (RFC 1952)
// or raw (RFC 1951) framing.
//
// The headers and trailers are read here, by the rules of this module; zlib's inflate decodes
// the DEFLATE data itself (as a raw stream) and provides the two checksums. The output grows in
// 256-byte steps, and every allocation, zlib's own state and window included, is made on the
// collected heap through zlib's allocation hooks, so running out of memory is a MemoryError.
// Failures are ValueError(status) with the decompressor's negative status code.

#include <zlib.h>

#include "py/objarray.h"
#include "py/objmodule.h"
#include "py/runtime.h"

// Status codes of the decompressor.
enum : int {
    ZLIB_STATUS_DONE = 1,
    ZLIB_STATUS_MORE_OUTPUT = 0,
    ZLIB_STATUS_DATA_ERROR = -3,
    ZLIB_STATUS_CHECKSUM_ERROR = -4,
};

enum class zlib_checksum_t : uint8_t { NONE, ADLER32, CRC32 };

// The output grows by this much whenever inflate fills it.
#define ZLIB_OUTPUT_STEP (256)

// One decompression: lives on the heap for the length of one call.
struct zlib_decomp_t {
    z_stream strm;     // zlib's inflate of the DEFLATE data
    const uint8_t *in; // input position (headers and trailers)
    const uint8_t *in_end;
    uint8_t *out;     // the output buffer
    size_t out_len;   // bytes produced
    size_t out_alloc; // the buffer's size
    bool eof;         // a read went past the end of the input
    bool inflating;   // strm holds an inflate state to end
    zlib_checksum_t checksum_kind;
    uint32_t checksum; // Adler-32, or zlib's finished form of the CRC-32
};

// ---- zlib's allocation hooks: the collected heap ----

static voidpf zlib_zalloc(voidpf opaque, uInt items, uInt size) {
    (void)opaque;
    if (size != 0 && items > SIZE_MAX / size) {
        return Z_NULL;
    }
    return m_malloc_maybe((size_t)items * size);
}

static void zlib_zfree(voidpf opaque, voidpf ptr) {
    (void)opaque;
    m_free(ptr);
}

// ---- reading the framing ----

// The next input byte; past the end, 0 and the end-of-input flag.
static uint8_t zlib_get_byte(zlib_decomp_t *d) {
    if (d->in < d->in_end) {
        return *d->in++;
    }
    d->eof = true;
    return 0;
}

static void zlib_skip(zlib_decomp_t *d, size_t n) {
    while (n-- > 0 && !d->eof) {
        zlib_get_byte(d);
    }
}

static void zlib_skip_zero_terminated(zlib_decomp_t *d) {
    while (zlib_get_byte(d) != 0) {
    }
}

static uint32_t zlib_get_le32(zlib_decomp_t *d) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        v |= (uint32_t)zlib_get_byte(d) << (8 * i);
    }
    return v;
}

static uint32_t zlib_get_be32(zlib_decomp_t *d) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        v = (v << 8) | zlib_get_byte(d);
    }
    return v;
}

// Reads the header the framing asks for; sets the checksum kind and *window_bits (the history
// the DEFLATE data may refer to). Returns 0 or ZLIB_STATUS_DATA_ERROR.
static int zlib_read_header(zlib_decomp_t *d, zy_int_t wbits, int *window_bits) {
    *window_bits = 15;
    if (wbits < 0) {
        d->checksum_kind = zlib_checksum_t::NONE;
        return 0;
    }
    if (wbits < 16) {
        unsigned cmf = zlib_get_byte(d);
        unsigned flg = zlib_get_byte(d);
        // FCHECK makes the pair a multiple of 31; method 8 (deflate) with a window of at most
        // 32 KiB; no preset dictionary.
        if ((cmf * 256 + flg) % 31 != 0 || (cmf & 0x8F) != 8 || (flg & 0x20) != 0) {
            return ZLIB_STATUS_DATA_ERROR;
        }
        *window_bits = (int)(cmf >> 4) + 8;
        d->checksum_kind = zlib_checksum_t::ADLER32;
        d->checksum = (uint32_t)adler32(0, Z_NULL, 0);
    } else {
        if (zlib_get_byte(d) != 0x1F || zlib_get_byte(d) != 0x8B || zlib_get_byte(d) != 8) {
            return ZLIB_STATUS_DATA_ERROR;
        }
        unsigned flg = zlib_get_byte(d);
        if (flg > 31) {
            return ZLIB_STATUS_DATA_ERROR;
        }
        zlib_skip(d, 6);  // modification time, extra flags, operating system
        if (flg & 0x04) { // FEXTRA
            unsigned xlen = zlib_get_byte(d);
            xlen |= (unsigned)zlib_get_byte(d) << 8;
            zlib_skip(d, xlen);
        }
        if (flg & 0x08) { // FNAME
            zlib_skip_zero_terminated(d);
        }
        if (flg & 0x10) { // FCOMMENT
            zlib_skip_zero_terminated(d);
        }
        if (flg & 0x02) { // FHCRC
            zlib_skip(d, 2);
        }
        d->checksum_kind = zlib_checksum_t::CRC32;
        // zlib's CRC function keeps the register inverted between calls: its start value 0 is
        // the all-ones register, and its result is already the inverted (final) CRC.
        d->checksum = (uint32_t)crc32(0, Z_NULL, 0);
    }
    return d->eof ? ZLIB_STATUS_DATA_ERROR : 0;
}

static void zlib_update_checksum(zlib_decomp_t *d, const uint8_t *data, size_t len) {
    if (len == 0) {
        return;
    }
    switch (d->checksum_kind) {
    case zlib_checksum_t::ADLER32:
        d->checksum = (uint32_t)adler32(d->checksum, data, (uInt)len);
        break;
    case zlib_checksum_t::CRC32:
        d->checksum = (uint32_t)crc32(d->checksum, data, (uInt)len);
        break;
    case zlib_checksum_t::NONE:
        break;
    }
}

// ---- inflating ----

static void zlib_end(zlib_decomp_t *d) {
    if (d->inflating) {
        inflateEnd(&d->strm);
        d->inflating = false;
    }
}

// Frees everything of a failed decompression and raises: MemoryError for an allocation of
// `bytes` that failed, else ValueError(status).
ZY_NORETURN static void zlib_fail(zlib_decomp_t *d, int status, size_t bytes) {
    zlib_end(d);
    m_free(d->out);
    m_free(d);
    if (status == 0) {
        m_malloc_fail(bytes);
    }
    zy_raise_type_arg(&zy_type_ValueError, ZY_OBJ_NEW_SMALL_INT(status));
}

// Runs the inflater until the DEFLATE data ends; returns a status.
static int zlib_inflate_all(zlib_decomp_t *d, int window_bits) {
    d->strm.zalloc = zlib_zalloc;
    d->strm.zfree = zlib_zfree;
    d->strm.opaque = Z_NULL;
    d->strm.next_in = const_cast<Bytef *>(d->in);
    d->strm.avail_in = (uInt)(d->in_end - d->in);
    int ret = inflateInit2(&d->strm, -window_bits);
    if (ret == Z_MEM_ERROR) {
        zlib_fail(d, 0, sizeof(z_stream));
    }
    if (ret != Z_OK) {
        return ZLIB_STATUS_DATA_ERROR;
    }
    d->inflating = true;
    for (;;) {
        if (d->out_len == d->out_alloc) {
            // Full (the decompressor's status 0): grow the output and go on.
            size_t new_alloc = d->out_alloc + ZLIB_OUTPUT_STEP;
            uint8_t *p = m_renew_maybe<uint8_t>(d->out, new_alloc, true);
            if (p == nullptr) {
                zlib_fail(d, 0, new_alloc);
            }
            d->out = p;
            d->out_alloc = new_alloc;
        }
        size_t room = d->out_alloc - d->out_len;
        d->strm.next_out = d->out + d->out_len;
        d->strm.avail_out = (uInt)room;
        ret = inflate(&d->strm, Z_NO_FLUSH);
        size_t produced = room - d->strm.avail_out;
        zlib_update_checksum(d, d->out + d->out_len, produced);
        d->out_len += produced;
        switch (ret) {
        case Z_STREAM_END:
            d->in = d->strm.next_in;
            zlib_end(d);
            return ZLIB_STATUS_DONE;
        case Z_MEM_ERROR:
            // zlib asked for its state or window and the heap could not give it.
            zlib_fail(d, 0, (size_t)1 << window_bits);
        case Z_OK:
        case Z_BUF_ERROR:
            if (d->strm.avail_out == 0) {
                continue; // more output to come
            }
            // Output room left but nothing more to do: the input ended inside the data.
            d->eof = true;
            return ZLIB_STATUS_DATA_ERROR;
        default:
            return ZLIB_STATUS_DATA_ERROR; // bad block, bad code, distance too far back
        }
    }
}

// Checks the trailer after the DEFLATE data; returns a status.
static int zlib_check_trailer(zlib_decomp_t *d) {
    switch (d->checksum_kind) {
    case zlib_checksum_t::ADLER32:
        if (zlib_get_be32(d) != d->checksum) {
            return ZLIB_STATUS_CHECKSUM_ERROR;
        }
        break;
    case zlib_checksum_t::CRC32:
        if (zlib_get_le32(d) != d->checksum) {
            return ZLIB_STATUS_CHECKSUM_ERROR;
        }
        zlib_get_le32(d); // the length modulo 2^32: not checked
        break;
    case zlib_checksum_t::NONE:
        break;
    }
    return ZLIB_STATUS_DONE;
}

static zy_obj_t zlib_decompress(size_t n_args, const zy_obj_t *args) {
    zy_buffer_info_t bufinfo;
    zy_get_buffer_raise(args[0], &bufinfo, ZY_BUFFER_READ);
    zy_int_t wbits = n_args > 1 ? zy_obj_get_int_truncated(args[1]) : 0;

    zlib_decomp_t *d = m_new<zlib_decomp_t>(1);
    memset(d, 0, sizeof(*d));
    d->in = static_cast<const uint8_t *>(bufinfo.buf);
    d->in_end = d->in + bufinfo.len;
    // The first guess at the output's size: the input's, rounded up to whole 16-byte blocks.
    d->out_alloc = (bufinfo.len + 15) & ~(size_t)15;
    if (d->out_alloc != 0) {
        d->out = m_new_maybe<uint8_t>(d->out_alloc);
        if (d->out == nullptr) {
            zlib_fail(d, 0, d->out_alloc);
        }
    }

    int window_bits;
    int status = zlib_read_header(d, wbits, &window_bits);
    if (status == 0) {
        status = zlib_inflate_all(d, window_bits);
    }
    if (status == ZLIB_STATUS_DONE) {
        status = zlib_check_trailer(d);
    }
    if (status != ZLIB_STATUS_DONE) {
        zlib_fail(d, status, 0);
    }

    size_t len = d->out_len;
    uint8_t *out = d->out;
    m_free(d);
    if (len == 0) {
        m_free(out);
        return zy_obj_new_bytearray(0, nullptr);
    }
    // The bytearray takes the output buffer itself, trimmed to what was produced.
    out = m_renew<uint8_t>(out, len);
    return zy_obj_new_bytearray_by_ref(len, out);
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zlib_decompress_obj, 1, 2, zlib_decompress);

static const zy_rom_map_elem_t zlib_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_zlib)},
    {ZY_ROM_QSTR(ZY_QSTR_decompress), ZY_ROM_PTR(&zlib_decompress_obj)},
};
static ZY_DEFINE_CONST_DICT(zlib_module_globals, zlib_module_globals_table);

extern const zy_obj_module_t zy_module_zlib;
const zy_obj_module_t zy_module_zlib = {{&zy_type_module},
                                        const_cast<zy_obj_dict_t *>(&zlib_module_globals)};
