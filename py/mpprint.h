#pragma once
// Output channels and the interpreter's printf. A zy_print_t is a data pointer and a write
// function, so the same printing code can write to the console, to sys.stdout, to a string
// being built or to a stream. zy_printf adds %q (interned string), %S (packed message) and
// %b (boolean) to the usual conversions.

#include <cstdarg>
#include "py/obj.h"

struct compressed_string;

typedef void (*zy_print_strn_t)(void *data, const char *str, size_t len);

struct zy_print_t {
    void *data;
    zy_print_strn_t print_strn;
};

// Printing with separators for JSON (item and key separators).
struct zy_print_ext_t {
    zy_print_t base;
    const char *item_separator;
    const char *key_separator;
};

enum : unsigned {
    PF_FLAG_LEFT_ADJUST = 0x001,
    PF_FLAG_SHOW_SIGN = 0x002,
    PF_FLAG_SPACE_SIGN = 0x004,
    PF_FLAG_SHOW_PREFIX = 0x008,
    PF_FLAG_PAD_AFTER_SIGN = 0x010,
    PF_FLAG_CENTER_ADJUST = 0x020,
    PF_FLAG_ADD_PERCENT = 0x040,
    PF_FLAG_SHOW_OCTAL_LETTER = 0x080,
    PF_FLAG_ALWAYS_DECIMAL = 0x100,
};
#define PF_FLAG_SEP_POS (9) // digit-group separator character in bits 9-16
// Float printing only, above the separator: the value is a float object's, so repr mode need
// only read back as the same object (ZY_FMT_OPT_WORD); the digits are those of the value
// times 100, computed exactly (the '%' presentation type; the '%' sign itself is
// PF_FLAG_ADD_PERCENT).
#define PF_FLAG_FLOAT_WORD (0x20000u)
#define PF_FLAG_PERCENT_OF (0x40000u)

// The console channel (each LF goes out as CR LF) and the sys.stdout channel.
extern const zy_print_t zy_plat_print;
extern const zy_print_t zy_sys_stdout_print;
// Write function of zy_sys_stdout_print: a write through the sys.stdout stream object.
void zy_sys_stdout_print_strn(void *data, const char *str, size_t len);

int zy_print_str(const zy_print_t *print, const char *str);
int zy_print_strn(const zy_print_t *print, const char *str, size_t len, unsigned flags, char fill,
                  int width);
int zy_print_zy_int(const zy_print_t *print, zy_obj_t x, unsigned base, int base_char,
                    unsigned flags, char fill, int width, int prec);
int zy_print_float(const zy_print_t *print, zy_float_t f, char fmt, unsigned flags, char fill,
                   int width, int prec);

int zy_printf(const zy_print_t *print, const char *fmt, ...);
int zy_vprintf(const zy_print_t *print, const char *fmt, va_list args);
int zy_cprintf(const zy_print_t *print, const compressed_string *compressed_fmt, ...);
int zy_vcprintf(const zy_print_t *print, const compressed_string *compressed_fmt, va_list args);

// Byte-level console output used by zy_plat_print; the port supplies it.
void zy_hal_stdout_tx_strn(const char *str, size_t len);
void zy_hal_stdout_tx_strn_cooked(const char *str, size_t len);
