// The json module: Python values to JSON text through the printers' JSON mode, and JSON text to
// Python values with a single-pass reader.
//
// The reader takes one byte at a time, from a stream's read function or from the buffer a
// `readinto` method fills, and keeps an explicit stack of the containers it is inside, so
// nesting costs heap, not machine stack. It does not check separators: ',' and ':' are skipped
// wherever they stand, and either closing bracket closes either kind of container. It looks
// ahead only when it must (after a number), so `load` stops right after a closing bracket and
// the next document on the same stream can be read by the next call.

#include "py/mpprint.h"
#include "py/objmodule.h"
#include "py/objarray.h"
#include "py/objseq.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"
#include "supervisor/shared/translate/translate.h"

#define JSON_EAGAIN (11)
#define JSON_EIO    (5)

// Size of the buffer handed to a `readinto` method.
#define JSON_READINTO_BUFFER_SIZE (64)

// ---- output ----

// The separators argument: None gives ", " and ": "; otherwise exactly two strings.
static void json_get_separators(zy_obj_t separators, zy_print_ext_t *ext) {
    if (separators == zy_const_none) {
        ext->item_separator = ", ";
        ext->key_separator = ": ";
        return;
    }
    zy_obj_t *items;
    zy_obj_get_array_fixed_n(separators, 2, &items);
    ext->item_separator =
        zy_obj_str_get_str(zy_arg_validate_type_string(items[0], ZY_QSTR_separators));
    ext->key_separator =
        zy_obj_str_get_str(zy_arg_validate_type_string(items[1], ZY_QSTR_separators));
}

static zy_obj_t json_dump(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    enum { ARG_obj, ARG_stream, ARG_separators };
    static const zy_arg_t allowed_args[] = {
        {ZY_QSTR_obj, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_obj = ZY_OBJ_NULL}},
        {ZY_QSTR_stream, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_obj = ZY_OBJ_NULL}},
        {ZY_QSTR_separators, ZY_ARG_KW_ONLY | ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
    };
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed_args)];
    zy_arg_parse_all(n_args, pos_args, kw_args, ZY_ARRAY_SIZE(allowed_args), allowed_args, args);
    zy_obj_t stream = args[ARG_stream].u_obj;
    zy_get_stream_raise(stream, ZY_STREAM_OP_WRITE);
    zy_print_ext_t ext;
    json_get_separators(args[ARG_separators].u_obj, &ext);
    // The text goes to the stream piece by piece as it is produced.
    ext.base.data = ZY_OBJ_TO_PTR(stream);
    ext.base.print_strn = zy_stream_write_adaptor;
    zy_obj_print_helper(&ext.base, args[ARG_obj].u_obj, PRINT_JSON);
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_KW(json_dump_obj, 2, json_dump);

static zy_obj_t json_dumps(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    enum { ARG_obj, ARG_separators };
    static const zy_arg_t allowed_args[] = {
        {ZY_QSTR_obj, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_obj = ZY_OBJ_NULL}},
        {ZY_QSTR_separators, ZY_ARG_KW_ONLY | ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
    };
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed_args)];
    zy_arg_parse_all(n_args, pos_args, kw_args, ZY_ARRAY_SIZE(allowed_args), allowed_args, args);
    zy_print_ext_t ext;
    json_get_separators(args[ARG_separators].u_obj, &ext);
    vstr_t vstr;
    vstr_init_print(&vstr, 8, &ext.base);
    zy_obj_print_helper(&ext.base, args[ARG_obj].u_obj, PRINT_JSON);
    // Every piece printed is ASCII or the text of a str (the separators too), so it is UTF-8.
    return zy_obj_new_str_from_utf8_vstr(&vstr);
}
static ZY_DEFINE_CONST_FUN_OBJ_KW(json_dumps_obj, 1, json_dumps);

// ---- input ----

// Where the reader's bytes come from: a stream's read function, or (read == null) the buffer
// of python_readinto[2] filled by python_readinto[0..1].
struct json_stream_t {
    zy_obj_t stream_obj;
    zy_uint_t (*read)(zy_obj_t obj, void *buf, zy_uint_t size, int *errcode);
    int errcode;
    zy_obj_t python_readinto[3]; // the loaded method, its object and the buffer argument
    // The buffer handed to readinto. It lives on the heap, not on the reader's stack, so that a
    // readinto that keeps it, or resizes it, cannot reach a dead stack frame.
    zy_obj_array_t *bytearray_obj;
    size_t start; // the unread part of bytearray_obj: [start, end)
    size_t end;
    uint8_t cur; // the byte looked at but not yet taken, when have_cur; 0 at end of input
    bool have_cur;
};

ZY_NORETURN static void json_syntax_error() {
    zy_raise_ValueError(ZY_MSG(json_syntax_error));
}

// The next byte of the source, 0 at its end.
static uint8_t json_read_byte(json_stream_t *s) {
    if (s->read != nullptr) {
        uint8_t b;
        zy_uint_t out = s->read(s->stream_obj, &b, 1, &s->errcode);
        if (out == ZY_STREAM_ERROR) {
            zy_raise_OSError(s->errcode);
        }
        return out == 0 ? 0 : b;
    }
    if (s->start >= s->end) {
        zy_obj_t ret = zy_call_method_n_kw(1, 0, s->python_readinto);
        if (ret == zy_const_none) {
            zy_raise_OSError(JSON_EAGAIN);
        }
        zy_int_t n = zy_obj_get_int(ret);
        // The method may have resized the buffer; a count it cannot hold is a broken reader.
        if (n < 0 || (size_t)n > s->bytearray_obj->len) {
            zy_raise_OSError(JSON_EIO);
        }
        s->start = 0;
        s->end = (size_t)n;
        if (n == 0) {
            return 0;
        }
    }
    return static_cast<uint8_t *>(s->bytearray_obj->items)[s->start++];
}

static uint8_t json_peek(json_stream_t *s) {
    if (!s->have_cur) {
        s->cur = json_read_byte(s);
        s->have_cur = true;
    }
    return s->cur;
}

static uint8_t json_take(json_stream_t *s) {
    uint8_t c = json_peek(s);
    s->have_cur = false;
    return c;
}

static bool json_is_space(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

static bool json_is_digit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// The rest of a literal word whose first letter has been taken.
static void json_expect_word(json_stream_t *s, const char *rest) {
    for (; *rest != '\0'; ++rest) {
        if (json_take(s) != (uint8_t)*rest) {
            json_syntax_error();
        }
    }
}

// A number starting with first: it and every following digit, '.', 'e', 'E', '+' or '-'.
static zy_obj_t json_read_number(json_stream_t *s, uint8_t first, vstr_t *vstr) {
    vstr_reset(vstr);
    vstr_add_byte(vstr, first);
    bool is_float = false;
    for (;;) {
        uint8_t c = json_peek(s);
        if (c == '.' || c == 'e' || c == 'E') {
            is_float = true;
        } else if (!json_is_digit(c) && c != '+' && c != '-') {
            break;
        }
        vstr_add_byte(vstr, c);
        json_take(s);
    }
    // Bad number text is a syntax error like every other one, not the number parser's own.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zy_obj_t value = is_float
                             ? zy_parse_num_decimal(vstr->buf, vstr->len, false, false, nullptr)
                             : zy_parse_num_integer(vstr->buf, vstr->len, 10, nullptr);
        nlr_pop();
        return value;
    }
    zy_obj_t exc = ZY_OBJ_FROM_PTR(nlr.ret_val);
    if (zy_obj_exception_match(exc, &zy_type_ValueError)) {
        json_syntax_error();
    }
    nlr_jump(nlr.ret_val);
}

// Value of a hexadecimal digit of a \u escape, taken without validation: other bytes give
// some value, as a lenient reader would.
static unsigned json_hex_digit(uint8_t c) {
    unsigned v = (unsigned)((c | 0x20) - '0');
    if (v > 9) {
        v -= 'a' - ('9' + 1);
    }
    return v & 0xF;
}

// A string whose opening quote has been taken, up to and including its closing quote.
static zy_obj_t json_read_string(json_stream_t *s, vstr_t *vstr) {
    vstr_reset(vstr);
    for (;;) {
        uint8_t c = json_take(s);
        if (c == 0) {
            json_syntax_error();
        }
        if (c == '"') {
            break;
        }
        if (c == '\\') {
            c = json_take(s);
            switch (c) {
            case 0:
                json_syntax_error();
            case 'b':
                c = 8;
                break;
            case 'f':
                c = 12;
                break;
            case 'n':
                c = '\n';
                break;
            case 'r':
                c = '\r';
                break;
            case 't':
                c = '\t';
                break;
            case 'u': {
                unsigned code = 0;
                for (int i = 0; i < 4; ++i) {
                    uint8_t d = json_take(s);
                    if (d == 0) {
                        json_syntax_error();
                    }
                    code = (code << 4) | json_hex_digit(d);
                }
                // A surrogate stays a code point of its own: pairs are not combined.
                vstr_add_char(vstr, code);
                continue;
            }
            default:
                break; // any other escaped byte stands for itself
            }
        }
        vstr_add_byte(vstr, c);
    }
    return zy_obj_new_str(vstr->buf, vstr->len); // UnicodeError for bad UTF-8
}

// Reads one value. With whole_input, only whitespace may follow it; otherwise reading stops
// right after the value (after the byte that ends a number).
static zy_obj_t json_load_value(json_stream_t *s, bool whole_input) {
    vstr_t vstr;
    vstr_init(&vstr, 8);
    zy_obj_t stack = ZY_OBJ_NULL;   // the enclosing containers, a list made on first use
    zy_obj_t current = ZY_OBJ_NULL; // the innermost open container
    zy_obj_t key = ZY_OBJ_NULL;     // a dictionary's key waiting for its value
    zy_obj_t result = ZY_OBJ_NULL;
    for (;;) {
        uint8_t c = json_take(s);
        zy_obj_t value;
        bool container = false;
        switch (c) {
        case 0:
            json_syntax_error(); // end of input inside a value
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case ',':
        case ':':
            continue;
        case '"':
            value = json_read_string(s, &vstr);
            break;
        case 't':
            json_expect_word(s, "rue");
            value = zy_const_true;
            break;
        case 'f':
            json_expect_word(s, "alse");
            value = zy_const_false;
            break;
        case 'n':
            json_expect_word(s, "ull");
            value = zy_const_none;
            break;
        case '[':
            value = zy_obj_new_list(0, nullptr);
            container = true;
            break;
        case '{':
            value = zy_obj_new_dict(0);
            container = true;
            break;
        case ']':
        case '}': {
            if (current == ZY_OBJ_NULL) {
                json_syntax_error();
            }
            zy_obj_list_t *st = ZY_OBJ_TO_PTR<zy_obj_list_t>(stack);
            if (stack == ZY_OBJ_NULL || st->len == 0) {
                result = current; // the outermost container is complete
                goto done;
            }
            current = st->items[--st->len];
            st->items[st->len] = ZY_OBJ_NULL;
            key = ZY_OBJ_NULL; // a key left without a value is dropped
            continue;
        }
        default:
            if (c == '-' || json_is_digit(c)) {
                value = json_read_number(s, c, &vstr);
                break;
            }
            json_syntax_error();
        }

        if (current == ZY_OBJ_NULL) {
            if (!container) {
                result = value; // a scalar at the top level is the whole document
                goto done;
            }
            current = value;
            continue;
        }
        if (zy_obj_is_exact_type(current, &zy_type_list)) {
            zy_obj_list_append(current, value);
        } else if (key == ZY_OBJ_NULL) {
            if (container) {
                json_syntax_error(); // a container cannot be a key
            }
            key = value;
            continue;
        } else {
            zy_obj_dict_store(current, key, value);
            key = ZY_OBJ_NULL;
        }
        if (container) {
            if (stack == ZY_OBJ_NULL) {
                stack = zy_obj_new_list(0, nullptr);
            }
            zy_obj_list_append(stack, current);
            current = value;
        }
    }
done:
    vstr_clear(&vstr);
    if (whole_input) {
        for (uint8_t c; (c = json_take(s)) != 0;) {
            if (!json_is_space(c)) {
                json_syntax_error();
            }
        }
    }
    return result;
}

static zy_obj_t json_load(zy_obj_t source) {
    json_stream_t s = {};
    s.stream_obj = source;
    const zy_stream_p_t *p = zy_get_stream(source);
    if (p != nullptr) {
        s.read = zy_get_stream_raise(source, ZY_STREAM_OP_READ)->read;
    } else {
        zy_load_method(source, ZY_QSTR_readinto, s.python_readinto); // AttributeError if absent
        s.bytearray_obj = array_new(BYTEARRAY_TYPECODE, JSON_READINTO_BUFFER_SIZE);
        s.python_readinto[2] = ZY_OBJ_FROM_PTR(s.bytearray_obj);
    }
    return json_load_value(&s, false);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(json_load_obj, json_load);

static zy_obj_t json_loads(zy_obj_t text) {
    zy_buffer_info_t bufinfo;
    zy_get_buffer_raise(text, &bufinfo, ZY_BUFFER_READ);
    // A temporary in-memory file over the text itself: nothing is copied.
    vstr_t vstr = {bufinfo.len, bufinfo.len, static_cast<char *>(bufinfo.buf), true};
    zy_obj_stringio_t sio = {{&zy_type_bytesio}, &vstr, 0, text};
    json_stream_t s = {};
    s.stream_obj = ZY_OBJ_FROM_PTR(&sio);
    s.read = zy_get_stream(s.stream_obj)->read;
    return json_load_value(&s, true);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(json_loads_obj, json_loads);

static const zy_rom_map_elem_t json_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_json)},
    {ZY_ROM_QSTR(ZY_QSTR_dump), ZY_ROM_PTR(&json_dump_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_dumps), ZY_ROM_PTR(&json_dumps_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_load), ZY_ROM_PTR(&json_load_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_loads), ZY_ROM_PTR(&json_loads_obj)},
};
static ZY_DEFINE_CONST_DICT(json_module_globals, json_module_globals_table);

extern const zy_obj_module_t zy_module_json;
const zy_obj_module_t zy_module_json = {{&zy_type_module},
                                        const_cast<zy_obj_dict_t *>(&json_module_globals)};
