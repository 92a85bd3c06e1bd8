// settings.toml lookups: a byte-at-a-time scan of the file for one `key = value` line, the
// value forms (quoted strings with escapes, bare text), and the typed conversions.

#include "supervisor/shared/settings.h"

#include <cmath>
#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/gc.h"
#include "py/mpprint.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/zystate.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// ---- the file, one byte at a time ----

// The file is read from the internal drive when there is one, else (the host's direct mode)
// through the running interpreter's file system, relative to its current directory.
struct settings_file_t {
    bool open;
    bool on_drive;
    supervisor_vfs_file_t fp;
    zy_obj_t stream;
};

bool file_open(settings_file_t *f) {
    f->open = false;
    fs_user_mount_t *drive = filesystem_zarnic();
    if (drive != nullptr) {
        f->on_drive = true;
        if (supervisor_vfs_open_file(drive, "/settings.toml", SUPERVISOR_FS_OPEN_READ, 0, &f->fp) !=
            SUPERVISOR_FS_OK) {
            return false;
        }
        f->open = true;
        return true;
    }
    f->on_drive = false;
    if (!gc_alloc_possible() || ZY_STATE_VM(vfs_mount_table) == nullptr) {
        return false;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zy_obj_t args[2] = {zy_obj_new_str("settings.toml", 13), ZY_OBJ_NEW_QSTR(ZY_QSTR_rb)};
        zy_obj_t stream = zy_vfs_open(2, args, nullptr);
        const zy_stream_p_t *proto = zy_get_stream(stream);
        if (proto != nullptr && proto->read != nullptr && proto->ioctl != nullptr) {
            f->stream = stream;
            f->open = true;
        }
        nlr_pop();
    }
    return f->open;
}

void file_close(settings_file_t *f) {
    if (!f->open) {
        return;
    }
    f->open = false;
    if (f->on_drive) {
        supervisor_vfs_close_file(&f->fp);
    } else {
        int err;
        zy_get_stream(f->stream)->ioctl(f->stream, ZY_STREAM_CLOSE, 0, &err);
        f->stream = ZY_OBJ_NULL;
    }
}

// The next byte; past the end (or on a read error) 0, and the file is closed.
uint8_t file_get(settings_file_t *f) {
    if (!f->open) {
        return 0;
    }
    uint8_t c = 0;
    size_t n = 0;
    if (f->on_drive) {
        if (supervisor_vfs_read_file(&f->fp, &c, 1, &n) != SUPERVISOR_FS_OK) {
            n = 0;
        }
    } else {
        int err;
        zy_uint_t got = zy_get_stream(f->stream)->read(f->stream, &c, 1, &err);
        n = got == ZY_STREAM_ERROR ? 0 : (size_t)got;
    }
    if (n == 0) {
        file_close(f);
        return 0;
    }
    return c;
}

// ---- where the value goes ----

// Either a growing string or a fixed buffer; a fixed buffer counts the bytes that do not fit
// without storing them, so the caller can tell the value was too long.
struct settings_sink_t {
    vstr_t *vstr;
    char *buf;
    size_t size;
    size_t len; // bytes of the value so far
};

void sink_put(settings_sink_t *s, uint8_t c) {
    if (s->vstr != nullptr) {
        vstr_add_byte(s->vstr, (char)c);
    } else if (s->len < s->size) {
        s->buf[s->len] = (char)c;
    }
    s->len++;
}

// Drops the value's bytes after the first `len`.
void sink_cut(settings_sink_t *s, size_t len) {
    if (s->vstr != nullptr) {
        vstr_cut_tail_bytes(s->vstr, s->len - len);
    }
    s->len = len;
}

void sink_put_utf8(settings_sink_t *s, uint32_t cp) {
    if (cp < 0x80) {
        sink_put(s, (uint8_t)cp);
    } else if (cp < 0x800) {
        sink_put(s, (uint8_t)(0xC0 | (cp >> 6)));
        sink_put(s, (uint8_t)(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        sink_put(s, (uint8_t)(0xE0 | (cp >> 12)));
        sink_put(s, (uint8_t)(0x80 | ((cp >> 6) & 0x3F)));
        sink_put(s, (uint8_t)(0x80 | (cp & 0x3F)));
    } else {
        sink_put(s, (uint8_t)(0xF0 | (cp >> 18)));
        sink_put(s, (uint8_t)(0x80 | ((cp >> 12) & 0x3F)));
        sink_put(s, (uint8_t)(0x80 | ((cp >> 6) & 0x3F)));
        sink_put(s, (uint8_t)(0x80 | (cp & 0x3F)));
    }
}

// ---- the scan ----

bool is_blank(uint8_t c) {
    return c == ' ' || c == '\t';
}

int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The rest of a quoted value, after its opening quote.
settings_err_t read_quoted(settings_file_t *f, settings_sink_t *s) {
    for (;;) {
        uint8_t c = file_get(f);
        if (c == '"') {
            break;
        }
        if (c == '\n' || c == 0) {
            return SETTINGS_ERR_BAD_VALUE; // the string does not end on its line
        }
        if (c == '\\') {
            c = file_get(f);
            int digits = 0;
            switch (c) {
            case 'b':
                c = 8;
                break;
            case 'f':
                c = 12;
                break;
            case 'n':
                c = 10;
                break;
            case 'r':
                c = 13;
                break;
            case 't':
                c = 9;
                break;
            case 'v':
                c = 11;
                break;
            case 'u':
                digits = 4;
                break;
            case 'U':
                digits = 8;
                break;
            case 0:
                return SETTINGS_ERR_BAD_VALUE;
            default:
                break; // the escaped character itself: \" and \\ among them
            }
            if (digits > 0) {
                uint32_t cp = 0;
                for (int i = 0; i < digits; i++) {
                    int v = hex_value(file_get(f));
                    if (v < 0) {
                        return SETTINGS_ERR_BAD_VALUE;
                    }
                    cp = cp << 4 | (uint32_t)v;
                }
                if (cp > 0x10FFFF) {
                    return SETTINGS_ERR_UNICODE;
                }
                sink_put_utf8(s, cp);
                continue;
            }
        }
        sink_put(s, c);
    }
    // Only blanks and a comment may follow on the line.
    uint8_t c = file_get(f);
    while (is_blank(c) || c == '\r') {
        c = file_get(f);
    }
    if (c != '#' && c != '\n' && c != 0) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    return SETTINGS_OK;
}

// An unquoted value from its first byte c: up to the end of the line or a comment, without
// trailing blanks and carriage returns.
void read_bare(settings_file_t *f, settings_sink_t *s, uint8_t c) {
    size_t kept = s->len;
    while (c != '\n' && c != '#' && c != 0) {
        sink_put(s, c);
        if (!is_blank(c) && c != '\r') {
            kept = s->len;
        }
        c = file_get(f);
    }
    sink_cut(s, kept);
}

settings_err_t lookup(const char *key, settings_sink_t *s, bool *quoted) {
    *quoted = false;
    settings_file_t f;
    f.stream = ZY_OBJ_NULL;
    if (!file_open(&f)) {
        return SETTINGS_ERR_OPEN;
    }
    settings_err_t result = SETTINGS_ERR_NOT_FOUND;
    for (;;) {
        uint8_t c = file_get(&f);
        while (is_blank(c)) {
            c = file_get(&f);
        }
        if (c == '[' || c == 0) {
            break; // a table header or the end: keys under tables are never seen
        }
        // The key, byte for byte, then optional blanks and "=".
        const char *k = key;
        while (*k != '\0' && c == (uint8_t)*k) {
            k++;
            c = file_get(&f);
        }
        if (*k == '\0') {
            while (is_blank(c)) {
                c = file_get(&f);
            }
            if (c == '=') {
                c = file_get(&f);
                while (is_blank(c)) {
                    c = file_get(&f);
                }
                if (c == '\n' || c == '\r' || c == 0) {
                    result = SETTINGS_ERR_BAD_VALUE; // nothing after "="
                } else if (c == '"') {
                    *quoted = true;
                    result = read_quoted(&f, s);
                } else {
                    read_bare(&f, s, c);
                    result = SETTINGS_OK;
                }
                break;
            }
        }
        // Another key (or no key at all): on to the next line.
        while (c != '\n' && c != 0) {
            c = file_get(&f);
        }
        if (c == 0) {
            break;
        }
    }
    file_close(&f);
    return result;
}

// ---- typed conversions ----

// An integer of settings syntax: optional sign; a leading 0 is a base prefix (o, x, b in either
// case) or the whole number; '_' may follow any digit; the magnitude fits a signed 32-bit int.
bool parse_int(const char *text, zy_int_t *out) {
    const char *p = text;
    bool neg = false;
    if (*p == '+' || *p == '-') {
        neg = *p == '-';
        p++;
    }
    uint32_t base = 10;
    if (*p == '0') {
        char n = p[1];
        if (n == 'o' || n == 'O') {
            base = 8;
            p += 2;
        } else if (n == 'x' || n == 'X') {
            base = 16;
            p += 2;
        } else if (n == 'b' || n == 'B') {
            base = 2;
            p += 2;
        } else if (n >= '0' && n <= '9') {
            return false; // no leading zeros
        }
    }
    uint32_t acc = 0;
    int digits = 0;
    for (;; p++) {
        if (*p == '_' && digits > 0) {
            continue;
        }
        int v = hex_value((uint8_t)*p);
        if (v < 0 || (uint32_t)v >= base) {
            break;
        }
        if (acc > (0xFFFFFFFFu - (uint32_t)v) / base) {
            return false; // more than 32 bits
        }
        acc = acc * base + (uint32_t)v;
        digits++;
        if (base == 10 && digits == 1 && v == 0) {
            p++;
            break; // a plain 0
        }
    }
    while (is_blank((uint8_t)*p)) {
        p++;
    }
    if (digits == 0 || *p != '\0') {
        return false;
    }
    if (acc > (neg ? 2147483648u : 2147483647u)) {
        return false;
    }
    *out = neg ? (zy_int_t)(0u - acc) : (zy_int_t)acc;
    return true;
}

bool parse_float(const char *text, zy_float_t *out) {
    const char *p = text;
    bool neg = false;
    if (*p == '+' || *p == '-') {
        neg = *p == '-';
        p++;
    }
    zy_float_t v;
    if (strcmp(p, "inf") == 0) {
        v = (zy_float_t)INFINITY;
    } else if (strcmp(p, "nan") == 0) {
        v = (zy_float_t)NAN;
    } else {
        if (p[0] == '0' && p[1] >= '0' && p[1] <= '9') {
            return false; // no leading zeros
        }
        size_t len = strlen(p);
        const char *end = zy_parse_float_internal(p, len, &v);
        if (end == nullptr || end == p || end != p + len) {
            return false;
        }
    }
    *out = neg ? -v : v;
    return true;
}

// The value into a fixed buffer for a typed conversion; quoted values are no numbers.
settings_err_t get_bare(const char *key, char *buf, size_t size) {
    bool quoted;
    settings_err_t err = settings_get_buf_terminated(key, buf, size, &quoted);
    if (err == SETTINGS_OK && quoted) {
        err = SETTINGS_ERR_BAD_VALUE;
    }
    return err;
}

// The diagnostic of a typed read that the supervisor makes for its own keys.
void report(const char *key, settings_err_t err) {
    const compressed_string *problem;
    switch (err) {
    case SETTINGS_ERR_UNICODE:
        problem = ZY_MSG(settings_err_unicode);
        break;
    case SETTINGS_ERR_LENGTH:
        problem = ZY_MSG(settings_err_length);
        break;
    case SETTINGS_ERR_BAD_VALUE:
        problem = ZY_MSG(settings_err_bad_value);
        break;
    default:
        return; // a missing file or key is not a problem
    }
    zy_cprintf(&zy_plat_print, ZY_MSG(settings_key_error), key, (int)err);
    zy_cprintf(&zy_plat_print, problem);
    zy_print_str(&zy_plat_print, "\n");
}

constexpr size_t BOOL_BUFFER = 16;
constexpr size_t INT_BUFFER = 16;
constexpr size_t FLOAT_BUFFER = 48;

} // namespace

settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted) {
    settings_sink_t s = {vstr, nullptr, 0, 0};
    return lookup(key, &s, quoted);
}

settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr) {
    bool quoted;
    return settings_get_vstr(key, vstr, &quoted);
}

settings_err_t settings_get_buf_terminated(const char *key, char *buffer, size_t size,
                                           bool *quoted) {
    settings_sink_t s = {nullptr, buffer, size, 0};
    settings_err_t err = lookup(key, &s, quoted);
    if (size > 0) {
        buffer[s.len < size ? s.len : size - 1] = '\0';
    }
    if (err == SETTINGS_OK && s.len >= size) {
        err = SETTINGS_ERR_LENGTH;
    }
    return err;
}

settings_err_t settings_get_int(const char *key, zy_int_t *value) {
    char buf[INT_BUFFER];
    settings_err_t err = get_bare(key, buf, sizeof(buf));
    if (err == SETTINGS_OK && !parse_int(buf, value)) {
        err = SETTINGS_ERR_BAD_VALUE;
    }
    report(key, err);
    return err;
}

settings_err_t settings_get_float(const char *key, zy_float_t *value) {
    char buf[FLOAT_BUFFER];
    settings_err_t err = get_bare(key, buf, sizeof(buf));
    if (err == SETTINGS_OK && !parse_float(buf, value)) {
        err = SETTINGS_ERR_BAD_VALUE;
    }
    report(key, err);
    return err;
}

settings_err_t settings_get_obj(const char *key, zy_obj_t *value) {
    vstr_t text;
    vstr_init(&text, FLOAT_BUFFER);
    bool quoted;
    settings_err_t err = settings_get_vstr(key, &text, &quoted);
    if (err != SETTINGS_OK) {
        vstr_clear(&text);
        return err;
    }
    if (quoted) {
        *value = zy_obj_new_str_from_vstr(&text);
        return SETTINGS_OK;
    }
    const char *t = vstr_null_terminated_str(&text);
    size_t len = text.len;
    zy_int_t i;
    zy_float_t fl;
    if (len < BOOL_BUFFER && (strcmp(t, "true") == 0 || strcmp(t, "false") == 0)) {
        *value = zy_obj_new_bool(t[0] == 't');
    } else if (len < INT_BUFFER && parse_int(t, &i)) {
        *value = zy_obj_new_int(i);
    } else if (len < FLOAT_BUFFER && parse_float(t, &fl)) {
        *value = zy_obj_new_float(fl);
    } else {
        err = SETTINGS_ERR_BAD_VALUE;
    }
    vstr_clear(&text);
    return err;
}
