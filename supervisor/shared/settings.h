#pragma once
// settings.toml: `key = value` lines read by os.getenv, supervisor.get_setting and the
// supervisor itself. Every lookup reads the file afresh, one byte at a time, and stops at the
// first table header, so nothing of the file is kept in memory.
//
// Where the file is: the root of the internal drive on the board; with no internal drive (the
// host's direct mode) "settings.toml" in the current directory of the mounted volume, read
// through the running interpreter's virtual file system.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/vstr.h"

enum settings_err_t : uint8_t {
    SETTINGS_OK = 0,
    SETTINGS_ERR_OPEN = 1,      // no drive or no file
    SETTINGS_ERR_UNICODE = 2,   // an escape above U+10FFFF
    SETTINGS_ERR_LENGTH = 3,    // the value does not fit the caller's buffer
    SETTINGS_ERR_NOT_FOUND = 4, // no such key before the first table header
    SETTINGS_ERR_BAD_VALUE = 5,
};

// Appends the value's text to vstr; *quoted tells whether it was a quoted string.
settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted);
settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr);
// Into a fixed buffer with a terminating NUL; SETTINGS_ERR_LENGTH when value + NUL do not fit.
// Needs no interpreter on the board.
settings_err_t settings_get_buf_terminated(const char *key, char *buffer, size_t size,
                                           bool *quoted);

// Typed reads. The results 2, 3 and 5 also print a diagnostic on the console; a missing file or
// key is silent. *value is untouched unless the result is SETTINGS_OK.
settings_err_t settings_get_int(const char *key, zy_int_t *value);
settings_err_t settings_get_float(const char *key, zy_float_t *value);
// A quoted value as str; an unquoted one as True/False, int or float (needs an interpreter).
settings_err_t settings_get_obj(const char *key, zy_obj_t *value);
