#pragma once
// What the friendly REPL knows about Python text without compiling it: whether typed input
// needs another line, and the completions of the name before the cursor.

#include <cstddef>

struct zy_print_t;

// True when text (NUL-terminated) is not yet a complete statement: an open bracket or
// triple-quoted string, a trailing backslash, or a compound statement that no empty line has
// ended yet.
bool zy_repl_continue_with_input(const char *text);

// Completes the dotted name that ends text[0:len]. Returns the number of bytes to insert,
// pointed to by *completion; 0 when there is nothing to add; -1 when several names fit and
// their list has been printed to print.
int zy_repl_autocomplete(const char *text, size_t len, const zy_print_t *print,
                         const char **completion);
