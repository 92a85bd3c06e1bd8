#pragma once
// The console's line editor: one line typed at a prompt, with cursor movement, history,
// automatic indentation and Tab completion, echoed and redrawn on the console as it changes.
// The friendly REPL builds multi-line input by calling it once per line on the same buffer;
// input() uses it for one line.

#include <cstddef>

struct vstr_t;

// Console control characters.
enum : int {
    CHAR_CTRL_A = 1,
    CHAR_CTRL_B = 2,
    CHAR_CTRL_C = 3,
    CHAR_CTRL_D = 4,
    CHAR_CTRL_E = 5,
    CHAR_CTRL_L = 12,
};

// Forgets the history (every interpreter starts without one).
void readline_init0();

// Reads one line onto the end of line (which may hold earlier lines of the same input) after
// writing prompt. Returns 0 when Enter ended it, or the control character (Ctrl-A to Ctrl-E)
// that ended input: Ctrl-C cancels a line being typed; the others end input only on an empty
// line. The end of console input counts as Ctrl-D.
int readline(vstr_t *line, const char *prompt);

// The editor one character at a time, as readline drives it: readline_init starts a line
// (writing the prompt), readline_process_char takes one input byte and returns -1 while the
// line goes on, else what readline returns.
void readline_init(vstr_t *line, const char *prompt);
int readline_process_char(int c);

// Whether console input arrives edited already, so that readline takes it without echo or
// editing. The default says so for a host program's own standard input; a port (or a test)
// may supply its own answer.
bool readline_input_is_plain();

// Adds text as the newest history entry (not when empty or equal to the newest one).
void readline_push_history(const char *text);
