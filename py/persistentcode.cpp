// Writing and loading precompiled modules (.zyc).

#include "py/persistentcode.h"

#include "py/bc.h"
#include "py/bcverify.h"
#include "py/formatfloat.h"
#include "py/mpprint.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/scope.h"
#include "py/unicode.h"
#include "supervisor/shared/translate/translate.h"

// ---- loading ----
//
// Every number read is checked against what the file can hold and the tables built so far
// before it is used, and the bytecode of each raw code goes through the verifier before the
// loader returns it, so a damaged file gives the incompatible-file ValueError (or MemoryError)
// instead of code that misbehaves.

// Longest string, bytes or fun_data the loader accepts (far beyond what the board could hold).
#define ZYC_MAX_LEN (0x1000000)
// Entries of either module table (string-table entries are 16-bit interned-string numbers).
#define ZYC_MAX_TABLE (0xffff)
// Nesting of constant tuples and of functions inside functions.
#define ZYC_MAX_NESTING (64)

// The reader is closed by this jump callback on every path out of the loader.
struct zyc_load_t {
    nlr_jump_callback_node_t node; // first, so the callback can find the rest
    zy_reader_t *reader;
    // The memory reader over constant data whose bytecode is used in place, or null (the
    // bytecode is then copied to the heap).
    zy_reader_mem_t *rom;
    zy_compiled_module_t *cm;
    size_t n_qstr_table; // entries the code may name (the file's, or one made up)
    bool verify;
};

static void zyc_close_reader(void *ctx) {
    zyc_load_t *ld = static_cast<zyc_load_t *>(ctx);
    ld->reader->close(ld->reader->data);
}

ZY_NORETURN static void zyc_raise_incompatible() {
    zy_raise_ValueError(ZY_MSG(zyc_incompatible));
}

// The reader's result is kept in a type wider than a byte so that the end marker can be told from
// data, and only then is it cut down to 8 bits.
static uint8_t zyc_read_byte(zyc_load_t *ld) {
    zy_uint_t b = ld->reader->readbyte(ld->reader->data);
    if (b == ZY_READER_EOF) {
        // The format has no overall length: running out of data means a broken file.
        zyc_raise_incompatible();
    }
    return (uint8_t)b;
}

static size_t zyc_read_uint(zyc_load_t *ld) {
    size_t v = 0;
    // A 32-bit value has at most 5 groups, whose first carries at most 4 bits.
    for (unsigned n = 0; n < 5; ++n) {
        uint8_t b = zyc_read_byte(ld);
        if (n == 4 && (v >> 25) != 0) {
            zyc_raise_incompatible();
        }
        v = (v << 7) | (b & 0x7f);
        if ((b & 0x80) == 0) {
            return v;
        }
    }
    zyc_raise_incompatible();
}

// Reads n bytes into a new heap block with room for extra bytes after them. The block grows as
// the data arrives, so a length larger than the rest of the file is found out before it costs
// more memory than the file itself.
static uint8_t *zyc_read_block(zyc_load_t *ld, size_t n, size_t extra) {
    if (n > ZYC_MAX_LEN) {
        zyc_raise_incompatible();
    }
    size_t want = n + extra;
    size_t alloc = want < 256 ? (want == 0 ? 1 : want) : 256;
    uint8_t *buf = m_new<uint8_t>(alloc);
    for (size_t i = 0; i < n; ++i) {
        if (i == alloc) {
            size_t grown = alloc * 2 < want ? alloc * 2 : want;
            buf = m_renew<uint8_t>(buf, grown);
            alloc = grown;
        }
        buf[i] = zyc_read_byte(ld);
    }
    if (alloc < want) {
        buf = m_renew<uint8_t>(buf, want);
    }
    return buf;
}

// Reads len bytes and the zero byte after them into a temporary heap block.
static char *zyc_read_text(zyc_load_t *ld, size_t len) {
    char *buf = reinterpret_cast<char *>(zyc_read_block(ld, len, 1));
    if (zyc_read_byte(ld) != 0) {
        zyc_raise_incompatible();
    }
    buf[len] = 0;
    return buf;
}

static qstr zyc_load_qstr(zyc_load_t *ld) {
    size_t v = zyc_read_uint(ld);
    if (v & 1) {
        size_t q = v >> 1;
        if (q == 0 || q >= qstr_static_pool_len) {
            zyc_raise_incompatible();
        }
        return q;
    }
    size_t len = v >> 1;
    if (len > 255) {
        zyc_raise_incompatible(); // longer than any interned string
    }
    char *text = zyc_read_text(ld, len);
    if (!unicode_encoding_check(ZY_ENCODING_UTF8, reinterpret_cast<const uint8_t *>(text), len)) {
        zyc_raise_incompatible();
    }
    qstr q = qstr_from_strn(text, len);
    m_free(text);
    if (q > 0xffff) {
        zyc_raise_incompatible(); // the string table holds 16-bit numbers
    }
    return q;
}

static zy_obj_t zyc_load_obj(zyc_load_t *ld, unsigned depth) {
    uint8_t type = zyc_read_byte(ld);
    switch (type) {
    case ZY_PERSISTENT_OBJ_NONE:
        return zy_const_none;
    case ZY_PERSISTENT_OBJ_FALSE:
        return zy_const_false;
    case ZY_PERSISTENT_OBJ_TRUE:
        return zy_const_true;
    case ZY_PERSISTENT_OBJ_ELLIPSIS:
        return zy_const_ellipsis;
    case ZY_PERSISTENT_OBJ_TUPLE: {
        if (depth >= ZYC_MAX_NESTING) {
            zyc_raise_incompatible();
        }
        zy_cstack_check();
        size_t n = zyc_read_uint(ld);
        if (n > ZYC_MAX_TABLE) {
            zyc_raise_incompatible();
        }
        // Built as a list so that the items arrive before a tuple of their number exists: a
        // count larger than the file costs only the items actually read.
        zy_obj_t items = zy_obj_new_list(0, nullptr);
        for (size_t i = 0; i < n; ++i) {
            zy_obj_list_append(items, zyc_load_obj(ld, depth + 1));
        }
        const zy_obj_list_t *l = ZY_OBJ_TO_PTR<zy_obj_list_t>(items);
        return zy_obj_new_tuple(l->len, l->items);
    }
    case ZY_PERSISTENT_OBJ_STR:
    case ZY_PERSISTENT_OBJ_BYTES:
    case ZY_PERSISTENT_OBJ_INT:
    case ZY_PERSISTENT_OBJ_FLOAT:
    case ZY_PERSISTENT_OBJ_COMPLEX:
        break;
    default:
        zyc_raise_incompatible();
    }
    size_t len = zyc_read_uint(ld);
    if (type == ZY_PERSISTENT_OBJ_BYTES && len == 0) {
        if (zyc_read_byte(ld) != 0) {
            zyc_raise_incompatible();
        }
        return zy_const_empty_bytes;
    }
    char *text;
    if (type == ZY_PERSISTENT_OBJ_STR || type == ZY_PERSISTENT_OBJ_BYTES) {
        text = zyc_read_text(ld, len);
    } else {
        // Numbers carry no terminating zero.
        text = reinterpret_cast<char *>(zyc_read_block(ld, len, 1));
        text[len] = 0;
    }
    zy_obj_t o;
    switch (type) {
    case ZY_PERSISTENT_OBJ_STR:
        if (!unicode_encoding_check(ZY_ENCODING_UTF8, reinterpret_cast<const uint8_t *>(text),
                                    len)) {
            zyc_raise_incompatible();
        }
        o = zy_obj_new_str(text, len);
        break;
    case ZY_PERSISTENT_OBJ_BYTES:
        o = zy_obj_new_bytes(reinterpret_cast<const uint8_t *>(text), len);
        break;
    case ZY_PERSISTENT_OBJ_INT:
        o = zy_parse_num_integer(text, len, 10, nullptr);
        break;
    case ZY_PERSISTENT_OBJ_FLOAT:
        o = zy_parse_num_decimal(text, len, false, false, nullptr);
        break;
    default:
        o = zy_parse_num_decimal(text, len, true, false, nullptr);
        break;
    }
    m_free(text);
    return o;
}

// Scope flags from the signature at the start of fun_data (len bytes).
static uint16_t zyc_scope_flags_of(const uint8_t *fun_data, size_t len) {
    size_t n = 0;
    while (n < len && n < ZY_BC_PRELUDE_SIG_MAX_BYTES && (fun_data[n] & 0x80)) {
        ++n;
    }
    if (n >= len || n >= ZY_BC_PRELUDE_SIG_MAX_BYTES) {
        zyc_raise_incompatible(); // no complete signature
    }
    const uint8_t *p = fun_data;
    zy_bc_prelude_sig_t sig;
    zy_bc_prelude_sig_decode(&p, &sig);
    return (uint16_t)sig.scope_flags;
}

static zy_raw_code_t *zyc_load_raw_code(zyc_load_t *ld, unsigned depth) {
    if (depth >= ZYC_MAX_NESTING) {
        zyc_raise_incompatible();
    }
    zy_cstack_check();
    size_t k = zyc_read_uint(ld);
    if (k & 3) {
        // Machine code of some kind.
        zyc_raise_incompatible();
    }
    size_t len = k >> 3;
    const uint8_t *fun_data;
    if (ld->rom != nullptr) {
        if (len > ZYC_MAX_LEN || len > (size_t)(ld->rom->end - ld->rom->cur)) {
            zyc_raise_incompatible();
        }
        fun_data = ld->rom->cur;
        ld->rom->cur += len;
    } else {
        fun_data = zyc_read_block(ld, len, 0);
    }
    uint16_t scope_flags = zyc_scope_flags_of(fun_data, len);
    zy_raw_code_t **children = nullptr;
    size_t n_children = 0;
    if (k & 4) {
        n_children = zyc_read_uint(ld);
        if (n_children > 0xffff) {
            zyc_raise_incompatible();
        }
        // Grown as the children arrive, like the tuple entries.
        size_t alloc = n_children < 8 ? (n_children == 0 ? 1 : n_children) : 8;
        children = static_cast<zy_raw_code_t **>(m_malloc0(sizeof(zy_raw_code_t *) * alloc));
        for (size_t i = 0; i < n_children; ++i) {
            if (i == alloc) {
                size_t grown = alloc * 2 < n_children ? alloc * 2 : n_children;
                children = m_renew<zy_raw_code_t *>(children, grown);
                alloc = grown;
            }
            children[i] = zyc_load_raw_code(ld, depth + 1);
        }
    }
    zy_raw_code_t *rc = zy_emit_glue_new_raw_code();
    zy_emit_glue_assign_bytecode(rc, fun_data, len, children, n_children, scope_flags);
    if (ld->verify) {
        // The children are checked already; MAKE_FUNCTION and MAKE_CLOSURE look at them.
        zy_bc_verify(rc, &ld->cm->context->constants, ld->n_qstr_table, ld->cm->n_obj);
    }
    return rc;
}

static void zyc_load(zy_reader_t *reader, zy_reader_mem_t *rom, zy_compiled_module_t *cm) {
    zyc_load_t ld;
    ld.reader = reader;
    ld.rom = rom;
    ld.cm = cm;
    ld.verify = !cm->skip_verify;
    nlr_push_jump_callback(&ld.node, zyc_close_reader);

    uint8_t header[4];
    for (size_t i = 0; i < 4; ++i) {
        header[i] = zyc_read_byte(&ld);
    }
    if (header[0] == ZYC_FOREIGN_MAGIC) {
        zy_raise_ValueError(ZY_MSG(zyc_foreign_origin));
    }
    unsigned arch = ZYC_FEATURE_ARCH(header[2]);
    if (header[0] != ZYC_MAGIC || header[1] != ZYC_VERSION ||
        (arch != 0 && ZYC_FEATURE_SUB_VERSION(header[2]) != ZYC_SUB_VERSION) ||
        header[3] > ZYC_SMALL_INT_BITS) {
        zyc_raise_incompatible();
    }
    if (arch != 0) {
        zy_raise_ValueError(ZY_MSG(zyc_native_unsupported));
    }
    if (header[2] & ZYC_FEATURE_HAS_ARCH_FLAGS) {
        zyc_raise_incompatible();
    }

    size_t n_qstr = zyc_read_uint(&ld);
    size_t n_obj = zyc_read_uint(&ld);
    if (n_qstr > ZYC_MAX_TABLE || n_obj > ZYC_MAX_TABLE) {
        zyc_raise_incompatible();
    }
    // Entry 0 of the string table names the source file in tracebacks (and every function names
    // itself by an entry): a file without strings gets an empty name there.
    ld.n_qstr_table = n_qstr == 0 ? 1 : n_qstr;
    // One block: the string table (16-bit entries, rounded up to whole words), then the objects.
    size_t qstr_words =
        (ld.n_qstr_table * sizeof(qstr_short_t) + sizeof(zy_obj_t) - 1) / sizeof(zy_obj_t);
    zy_obj_t *block = static_cast<zy_obj_t *>(
        m_malloc0(sizeof(zy_obj_t) * (qstr_words + n_obj == 0 ? 1 : qstr_words + n_obj)));
    zy_module_constants_t *consts = &cm->context->constants;
    consts->qstr_table = reinterpret_cast<qstr_short_t *>(block);
    consts->obj_table = block + qstr_words;
    cm->n_qstr = 0;
    cm->n_obj = 0;
    consts->qstr_table[0] = ZY_QSTR_;
    for (size_t i = 0; i < n_qstr; ++i) {
        consts->qstr_table[i] = (qstr_short_t)zyc_load_qstr(&ld);
    }
    cm->n_qstr = n_qstr;
    for (size_t i = 0; i < n_obj; ++i) {
        // Unread entries stay null, which the collector skips.
        consts->obj_table[i] = zyc_load_obj(&ld, 0);
    }
    cm->n_obj = n_obj;
    cm->rc = zyc_load_raw_code(&ld, 0);

    nlr_pop_jump_callback(true);
}

void zy_raw_code_load(zy_reader_t *reader, zy_compiled_module_t *cm) {
    zyc_load(reader, nullptr, cm);
}

void zy_raw_code_load_rom(const uint8_t *buf, size_t len, zy_compiled_module_t *cm) {
    zy_reader_t reader;
    zy_reader_new_mem(&reader, buf, len, ZY_READER_IS_ROM);
    zyc_load(&reader, static_cast<zy_reader_mem_t *>(reader.data), cm);
}

void zy_raw_code_load_mem(const uint8_t *buf, size_t len, zy_compiled_module_t *cm) {
    // The reader can live in this frame because the load closes it before it returns or raises.
    zy_reader_t reader;
    zy_reader_new_mem(&reader, buf, len, 0);
    zy_raw_code_load(&reader, cm);
}

void zy_raw_code_load_file(qstr filename, zy_compiled_module_t *cm) {
    zy_reader_t reader;
    zy_reader_new_file(&reader, filename);
    zy_raw_code_load(&reader, cm);
}

// ---- saving ----

static void zyc_write_uint(vstr_t *out, size_t v) {
    // The encoding must be the one zyc_read_uint decodes. A 32-bit value needs at most five
    // groups, so the buffer has room to spare.
    uint8_t buf[8];
    size_t n = zy_bc_encode_uint(buf, v);
    vstr_add_strn(out, reinterpret_cast<const char *>(buf), n);
}

// The length written does not count the zero byte. nul must agree with zyc_load_obj, which expects
// that byte after strings and bytes but not after numbers.
static void zyc_write_text(vstr_t *out, const char *data, size_t len, bool nul) {
    zyc_write_uint(out, len);
    vstr_add_strn(out, data, len);
    if (nul) {
        vstr_add_byte(out, 0);
    }
}

static void zyc_save_qstr(vstr_t *out, qstr q) {
    // Names of the static pool are shared by every build, so they go by number.
    if (q != 0 && q < qstr_static_pool_len) {
        zyc_write_uint(out, (q << 1) | 1);
        return;
    }
    // Numbers outside the static pool depend on what a build or a run has interned, so these
    // strings travel as text and are interned again on loading.
    size_t len;
    const uint8_t *data = qstr_data(q, &len);
    zyc_write_uint(out, len << 1);
    vstr_add_strn(out, reinterpret_cast<const char *>(data), len);
    vstr_add_byte(out, 0);
}

// A float object's text need only read back as the same object; a complex part keeps all 32
// bits and needs the exact text.
static void zyc_save_float_text(vstr_t *out, zy_float_t f, unsigned opts) {
    char buf[32];
    int n = zy_format_float_opts(f, buf, sizeof(buf), 'g', ZY_FLOAT_REPR_PREC, 0, opts);
    vstr_add_strn(out, buf, (size_t)n);
}

static void zyc_save_obj(vstr_t *out, zy_obj_t o) {
    if (o == zy_const_none) {
        vstr_add_byte(out, ZY_PERSISTENT_OBJ_NONE);
    } else if (o == zy_const_false) {
        vstr_add_byte(out, ZY_PERSISTENT_OBJ_FALSE);
    } else if (o == zy_const_true) {
        vstr_add_byte(out, ZY_PERSISTENT_OBJ_TRUE);
    } else if (o == zy_const_ellipsis) {
        vstr_add_byte(out, ZY_PERSISTENT_OBJ_ELLIPSIS);
    } else if (zy_obj_is_str(o) || zy_obj_is_type(o, &zy_type_bytes)) {
        size_t len;
        const char *data = zy_obj_str_get_data(o, &len);
        vstr_add_byte(out, zy_obj_is_str(o) ? ZY_PERSISTENT_OBJ_STR : ZY_PERSISTENT_OBJ_BYTES);
        zyc_write_text(out, data, len, true);
    } else if (zy_obj_is_int(o)) {
        vstr_add_byte(out, ZY_PERSISTENT_OBJ_INT);
        vstr_t text;
        zy_print_t print;
        vstr_init_print(&text, 16, &print);
        zy_obj_print_helper(&print, o, PRINT_REPR);
        zyc_write_text(out, text.buf, text.len, false);
        vstr_clear(&text);
    } else if (zy_obj_is_float(o)) {
        vstr_add_byte(out, ZY_PERSISTENT_OBJ_FLOAT);
        vstr_t text;
        vstr_init(&text, 16);
        zyc_save_float_text(&text, zy_obj_float_get(o), ZY_FMT_OPT_WORD);
        zyc_write_text(out, text.buf, text.len, false);
        vstr_clear(&text);
    } else if (zy_obj_is_type(o, &zy_type_complex)) {
        zy_float_t re;
        zy_float_t im;
        zy_obj_complex_get(o, &re, &im);
        if (re != 0 || __builtin_signbit(re)) {
            // Source constants are imaginary literals; nothing else has an entry form.
            zy_raise_ValueError_varg(ZY_MSG(zyc_cannot_save_s), zy_obj_get_type_str(o));
        }
        vstr_add_byte(out, ZY_PERSISTENT_OBJ_COMPLEX);
        vstr_t text;
        vstr_init(&text, 16);
        zyc_save_float_text(&text, im, 0);
        vstr_add_byte(&text, 'j');
        zyc_write_text(out, text.buf, text.len, false);
        vstr_clear(&text);
    } else if (zy_obj_is_type(o, &zy_type_tuple)) {
        const zy_obj_tuple_t *t = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(o);
        vstr_add_byte(out, ZY_PERSISTENT_OBJ_TUPLE);
        zyc_write_uint(out, t->len);
        for (size_t i = 0; i < t->len; ++i) {
            zyc_save_obj(out, t->items[i]);
        }
    } else {
        zy_raise_ValueError_varg(ZY_MSG(zyc_cannot_save_s), zy_obj_get_type_str(o));
    }
}

static void zyc_save_raw_code(vstr_t *out, const zy_raw_code_t *rc) {
    zy_assert(rc->kind == ZY_CODE_BYTECODE);
    // Inverse of the unpacking in zyc_load_raw_code: bits 0-1 stay 0 for bytecode, and without
    // children both the flag and the count are left out.
    size_t k = ((size_t)rc->fun_data_len << 3) | (rc->n_children > 0 ? 4 : 0);
    zyc_write_uint(out, k);
    vstr_add_strn(out, reinterpret_cast<const char *>(rc->fun_data), rc->fun_data_len);
    if (rc->n_children > 0) {
        zyc_write_uint(out, rc->n_children);
        for (size_t i = 0; i < rc->n_children; ++i) {
            zyc_save_raw_code(out, rc->children[i]);
        }
    }
}

// Bytes are appended as the walk proceeds, so when a constant cannot be saved, out already holds
// an incomplete module that the caller must discard.
void zy_raw_code_save(const zy_compiled_module_t *cm, vstr_t *out) {
    // The bare sub-version as feature byte means architecture 0 and no flags, which is what the
    // loader requires.
    const uint8_t header[4] = {ZYC_MAGIC, ZYC_VERSION, ZYC_SUB_VERSION, ZYC_SMALL_INT_BITS};
    vstr_add_strn(out, reinterpret_cast<const char *>(header), sizeof(header));
    // Both sizes precede the entries because the loader allocates the two tables as one block
    // before it reads any of them.
    zyc_write_uint(out, cm->n_qstr);
    zyc_write_uint(out, cm->n_obj);
    const zy_module_constants_t *consts = &cm->context->constants;
    for (size_t i = 0; i < cm->n_qstr; ++i) {
        zyc_save_qstr(out, consts->qstr_table[i]);
    }
    for (size_t i = 0; i < cm->n_obj; ++i) {
        zyc_save_obj(out, consts->obj_table[i]);
    }
    zyc_save_raw_code(out, cm->rc);
}
