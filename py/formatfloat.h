#pragma once
// Float to text: the one routine every printed float goes through (repr, str, %-formatting,
// str.format and zy_printf's %e/%f/%g).

#include "py/misc.h"

// Writes the text of f into buf (NUL-terminated, at most bufSize bytes including the NUL) and
// returns its length. fmt is one of 'e', 'E', 'f', 'F', 'g', 'G'; prec < 0 means 6, and
// ZY_FLOAT_REPR_PREC selects repr mode (the shortest text of up to 9 significant digits that
// reads back as f). sign (0, '+' or ' ') is written before non-negative values.
#define ZY_FLOAT_REPR_PREC (99)
int zy_format_float(float f, char *buf, size_t bufSize, char fmt, int prec, char sign);
