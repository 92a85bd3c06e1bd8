// The console's line editor. One static record holds the line being edited; the console shows
// the prompt, then the text from orig_line_len (the length of the buffer when this prompt
// began: editing never goes left of it), with the terminal's cursor kept over cursor_pos.
//
// Every change is drawn at once: typed text is written from the cursor to the end and the
// cursor stepped back; a deletion steps back, clears to the end of the line and redraws the
// rest. Cursor movement counts whole characters, so UTF-8 text moves and deletes as the
// terminal shows it; the bytes of a character are collected until it is complete.

#include "shared/readline/readline.h"

#include <cstring>

#include "py/misc.h"
#include "py/mpprint.h"
#include "py/stream.h"
#include "py/unicode.h"
#include "py/vstr.h"
#include "py/zystate.h"
#include "shared/runtime/repl.h"

#if defined(ZARNIC_HOST)
#include "ports/host/host_console.h"
#endif

namespace {

enum escape_state_t : uint8_t {
    ESEQ_NONE = 0,
    ESEQ_ESC = 1,               // after ESC
    ESEQ_ESC_BRACKET = 2,       // after ESC [
    ESEQ_ESC_BRACKET_DIGIT = 3, // after ESC [ and a digit
    ESEQ_ESC_O = 4,             // after ESC O
};

// Bits of auto_indent_state.
constexpr uint8_t AUTO_INDENT_ENABLED = 0x01;
constexpr uint8_t AUTO_INDENT_JUST_ADDED = 0x02;

constexpr int CHAR_BS = 8;
constexpr int CHAR_TAB = 9;
constexpr int CHAR_ESC = 27;
constexpr int CHAR_DEL = 127;

struct readline_t {
    vstr_t *line;
    size_t orig_line_len;
    uint8_t escape_seq;
    int hist_cur; // -1 while not browsing the history
    size_t cursor_pos;
    uint8_t utf8_cont_chars; // continuation bytes still due for the character being typed
    char escape_seq_buf[1];  // the digit of ESC [ digit ~ (0 once more digits came)
    int last_nl;             // the line end just received, CR or LF; 0 after any other byte
    uint8_t auto_indent_state;
    const char *prompt;
};

readline_t rl;

constexpr size_t HIST_SIZE = ZYLO_READLINE_HIST_SIZE;

bool is_cont_byte(char c) {
    return ((uint8_t)c & 0xC0) == 0x80;
}

// ---- screen output ----

void tx(const char *text, size_t len) {
    if (len > 0) {
        zy_hal_stdout_tx_strn(text, len);
    }
}

void tx_str(const char *text) {
    zy_hal_stdout_tx_strn(text, strlen(text));
}

size_t columns(size_t from, size_t to) {
    return utf8_charlen(reinterpret_cast<const uint8_t *>(rl.line->buf + from), to - from);
}

void move_back(size_t n) {
    if (n == 0) {
        return;
    }
    if (n <= 4) {
        tx("\b\b\b\b", n);
        return;
    }
    char seq[16];
    size_t len = 0;
    seq[len++] = '\033';
    seq[len++] = '[';
    char digits[10];
    size_t k = 0;
    do {
        digits[k++] = (char)('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (k > 0) {
        seq[len++] = digits[--k];
    }
    seq[len++] = 'D';
    tx(seq, len);
}

// Draws the text from the cursor to the end (after clearing the rest of the screen line when
// it has become shorter) and puts the terminal's cursor back over cursor_pos.
void redraw_tail(bool erase) {
    if (erase) {
        tx_str("\033[K");
    }
    tx(rl.line->buf + rl.cursor_pos, rl.line->len - rl.cursor_pos);
    move_back(columns(rl.cursor_pos, rl.line->len));
}

void cursor_left_to(size_t pos) {
    move_back(columns(pos, rl.cursor_pos));
    rl.cursor_pos = pos;
}

void cursor_right_to(size_t pos) {
    tx(rl.line->buf + rl.cursor_pos, pos - rl.cursor_pos); // drawing over moves the cursor
    rl.cursor_pos = pos;
}

// Byte index of the character before pos, and of the one after the character at pos.
size_t char_before(size_t pos) {
    pos--;
    while (pos > rl.orig_line_len && is_cont_byte(rl.line->buf[pos])) {
        pos--;
    }
    return pos;
}

size_t char_after(size_t pos) {
    pos++;
    while (pos < rl.line->len && is_cont_byte(rl.line->buf[pos])) {
        pos++;
    }
    return pos;
}

// ---- editing ----

// Removes n bytes at the cursor and redraws the rest of the line.
void erase_range_at_cursor(size_t n) {
    vstr_cut_out_bytes(rl.line, rl.cursor_pos, n);
    redraw_tail(true);
}

void insert_at_cursor(const char *text, size_t n, bool draw) {
    char *p = vstr_ins_blank_bytes(rl.line, rl.cursor_pos, n);
    memcpy(p, text, n);
    if (draw) {
        tx(rl.line->buf + rl.cursor_pos, rl.line->len - rl.cursor_pos);
        rl.cursor_pos += n;
        move_back(columns(rl.cursor_pos, rl.line->len));
    } else {
        rl.cursor_pos += n;
    }
}

// A character whose bytes were still arriving is dropped when something else comes first.
void abandon_partial_char() {
    if (rl.utf8_cont_chars == 0) {
        return;
    }
    rl.utf8_cont_chars = 0;
    size_t start = rl.cursor_pos;
    while (start > rl.orig_line_len && is_cont_byte(rl.line->buf[start - 1])) {
        start--;
    }
    if (start > rl.orig_line_len) {
        start--; // the lead byte
    }
    vstr_cut_out_bytes(rl.line, start, rl.cursor_pos - start);
    rl.cursor_pos = start;
}

// Replaces the text after orig_line_len with text, leaving the cursor at its end.
void replace_input(const char *text) {
    cursor_left_to(rl.orig_line_len);
    size_t old_columns = columns(rl.orig_line_len, rl.line->len);
    rl.line->len = rl.orig_line_len;
    vstr_add_str(rl.line, text);
    bool shorter = columns(rl.orig_line_len, rl.line->len) < old_columns;
    if (shorter) {
        tx_str("\033[K");
    }
    cursor_right_to(rl.line->len);
}

void history_older() {
    int next = rl.hist_cur + 1;
    if (next < (int)HIST_SIZE && ZY_STATE_VM(readline_hist)[next] != nullptr) {
        rl.hist_cur = next;
        replace_input(ZY_STATE_VM(readline_hist)[next]);
    }
}

void history_newer() {
    if (rl.hist_cur >= 0) {
        rl.hist_cur--;
        replace_input(rl.hist_cur >= 0 ? ZY_STATE_VM(readline_hist)[rl.hist_cur] : "");
    }
}

void key_home() {
    cursor_left_to(rl.orig_line_len);
}

void key_end() {
    cursor_right_to(rl.line->len);
}

void key_left() {
    if (rl.cursor_pos > rl.orig_line_len) {
        cursor_left_to(char_before(rl.cursor_pos));
    }
}

void key_right() {
    if (rl.cursor_pos < rl.line->len) {
        cursor_right_to(char_after(rl.cursor_pos));
    }
}

void key_delete() {
    if (rl.cursor_pos < rl.line->len) {
        erase_range_at_cursor(char_after(rl.cursor_pos) - rl.cursor_pos);
    }
}

void key_backspace() {
    if (rl.cursor_pos <= rl.orig_line_len) {
        return;
    }
    const char *buf = rl.line->buf;
    size_t spaces = 0;
    while (rl.orig_line_len + spaces < rl.cursor_pos && buf[rl.orig_line_len + spaces] == ' ') {
        spaces++;
    }
    size_t from;
    if (rl.orig_line_len + spaces == rl.cursor_pos) {
        // Only indentation before the cursor: take back one level of it.
        from = rl.cursor_pos - (spaces >= 4 ? 4 : 1);
    } else {
        from = char_before(rl.cursor_pos);
    }
    size_t n = rl.cursor_pos - from;
    cursor_left_to(from);
    erase_range_at_cursor(n);
}

void key_tab() {
    if (rl.line->len > 0 && rl.cursor_pos > 0 &&
        unichar_isspace((uint8_t)rl.line->buf[rl.cursor_pos - 1])) {
        insert_at_cursor("    ", 4, true);
        return;
    }
    const char *completion = nullptr;
    int n = zy_repl_autocomplete(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len,
                                 &zy_plat_print, &completion);
    if (n < 0) {
        // The candidates were listed below: show the line again.
        tx_str(rl.prompt);
        tx(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len);
        redraw_tail(false);
    } else if (n > 0) {
        insert_at_cursor(completion, (size_t)n, true);
    }
}

void key_clear_screen() {
    tx_str("\033[;H\033[2J");
    tx_str(rl.prompt);
    tx(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len);
    redraw_tail(false);
}

void typed_byte(int c) {
    char ch = (char)c;
    if (c < 0x80) {
        insert_at_cursor(&ch, 1, true);
        return;
    }
    if (is_cont_byte(ch)) {
        if (rl.utf8_cont_chars == 0) {
            return; // a continuation byte without a lead byte is not text
        }
        insert_at_cursor(&ch, 1, false);
        if (--rl.utf8_cont_chars == 0) {
            // The character is complete: draw it and the rest of the line.
            size_t start = rl.cursor_pos - 1;
            while (is_cont_byte(rl.line->buf[start])) {
                start--;
            }
            tx(rl.line->buf + start, rl.line->len - start);
            move_back(columns(rl.cursor_pos, rl.line->len));
        }
        return;
    }
    uint8_t lead = (uint8_t)c;
    uint8_t due = lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF8 ? 3 : 0;
    if (due == 0) {
        return; // not the start of any character
    }
    insert_at_cursor(&ch, 1, false);
    rl.utf8_cont_chars = due;
}

int process_escape(int c) {
    switch (rl.escape_seq) {
    case ESEQ_ESC:
        rl.escape_seq = c == '[' ? ESEQ_ESC_BRACKET : c == 'O' ? ESEQ_ESC_O : ESEQ_NONE;
        break;
    case ESEQ_ESC_BRACKET:
        rl.escape_seq = ESEQ_NONE;
        if (c >= '0' && c <= '9') {
            rl.escape_seq_buf[0] = (char)c;
            rl.escape_seq = ESEQ_ESC_BRACKET_DIGIT;
        } else if (c == 'A') {
            history_older();
        } else if (c == 'B') {
            history_newer();
        } else if (c == 'C') {
            key_right();
        } else if (c == 'D') {
            key_left();
        } else if (c == 'F') {
            key_end();
        } else if (c == 'H') {
            key_home();
        }
        break;
    case ESEQ_ESC_BRACKET_DIGIT:
        if (c >= 0x30 && c <= 0x3F) {
            // More parameter bytes (ESC [ 1 5 ~, ESC [ 1 ; 5 C): a key this editor does not
            // use, whose bytes are swallowed up to the final one.
            rl.escape_seq_buf[0] = 0;
            break;
        }
        rl.escape_seq = ESEQ_NONE;
        if (c == '~') {
            switch (rl.escape_seq_buf[0]) {
            case '1':
            case '7':
                key_home();
                break;
            case '3':
                key_delete();
                break;
            case '4':
            case '8':
                key_end();
                break;
            default:
                break;
            }
        }
        break;
    case ESEQ_ESC_O:
        rl.escape_seq = ESEQ_NONE;
        if (c == 'F') {
            key_end();
        } else if (c == 'H') {
            key_home();
        }
        break;
    default:
        rl.escape_seq = ESEQ_NONE;
        break;
    }
    return -1;
}

// Indents the new line as the last complete line asks: its own indentation, one level more
// after a colon; nothing after two lines of only spaces (that is how a block ends).
void auto_indent() {
    if (!(rl.auto_indent_state & AUTO_INDENT_ENABLED)) {
        return;
    }
    vstr_t *line = rl.line;
    size_t len = line->len;
    if (len < 2 || line->buf[len - 1] != '\n') {
        return;
    }
    const char *buf = line->buf;
    size_t start = len - 1; // start of the last complete line, which ends at len - 1
    while (start > 0 && buf[start - 1] != '\n') {
        start--;
    }
    size_t spaces = 0;
    while (start + spaces < len - 1 && buf[start + spaces] == ' ') {
        spaces++;
    }
    if (start + spaces == len - 1 && start > 0) {
        // That line is only spaces: look at the one before it.
        size_t prev_end = start - 1;
        size_t prev = prev_end;
        while (prev > 0 && buf[prev - 1] != '\n') {
            prev--;
        }
        bool blank = true;
        for (size_t i = prev; i < prev_end; i++) {
            blank = blank && buf[i] == ' ';
        }
        if (blank) {
            return;
        }
    }
    size_t levels = spaces / 4 + (buf[len - 2] == ':' ? 1 : 0);
    for (size_t i = 0; i < levels; i++) {
        insert_at_cursor("    ", 4, true);
        rl.auto_indent_state |= AUTO_INDENT_JUST_ADDED;
    }
}

int readline_plain(vstr_t *line, const char *prompt) {
    tx_str(prompt);
    for (;;) {
        int c = zy_hal_stdin_rx_chr();
        if (c < 0) {
            return CHAR_CTRL_D;
        }
        if (c == '\n') {
            if (line->len > 0 && line->buf[line->len - 1] == '\r') {
                line->len--;
            }
            return 0;
        }
        vstr_add_byte(line, (uint8_t)c);
    }
}

} // namespace

// A host program run from the command line reads its own standard input, which the terminal
// has already edited and echoed: there lines are taken as they come.
__attribute__((weak)) bool readline_input_is_plain() {
#if defined(ZARNIC_HOST)
    return host_console_direct;
#else
    return false;
#endif
}

void readline_init0() {
    for (size_t i = 0; i < HIST_SIZE; i++) {
        ZY_STATE_VM(readline_hist)[i] = nullptr;
    }
    rl.last_nl = 0;
}

void readline_push_history(const char *text) {
    const char **hist = ZY_STATE_VM(readline_hist);
    if (text[0] == '\0' || (hist[0] != nullptr && strcmp(hist[0], text) == 0)) {
        return;
    }
    size_t len = strlen(text);
    char *copy = static_cast<char *>(m_malloc_maybe(len + 1));
    if (copy == nullptr) {
        return; // short of memory: the line is not remembered
    }
    memcpy(copy, text, len + 1);
    for (size_t i = HIST_SIZE - 1; i > 0; i--) {
        hist[i] = hist[i - 1];
    }
    hist[0] = copy;
}

void readline_init(vstr_t *line, const char *prompt) {
    rl.line = line;
    rl.orig_line_len = line->len;
    rl.escape_seq = ESEQ_NONE;
    rl.escape_seq_buf[0] = 0;
    rl.hist_cur = -1;
    rl.cursor_pos = line->len;
    rl.utf8_cont_chars = 0;
    rl.prompt = prompt;
    tx_str(prompt);
    if (line->len == 0) {
        rl.auto_indent_state = AUTO_INDENT_ENABLED;
    }
    auto_indent();
}

int readline_process_char(int c) {
    c &= 0xFF;
    bool just_indented = rl.auto_indent_state & AUTO_INDENT_JUST_ADDED;
    rl.auto_indent_state &= (uint8_t)~AUTO_INDENT_JUST_ADDED;
    int previous_nl = rl.last_nl;
    rl.last_nl = 0;
    if (rl.utf8_cont_chars > 0 && !(is_cont_byte((char)c) && rl.escape_seq == ESEQ_NONE)) {
        abandon_partial_char();
    }
    if (rl.escape_seq != ESEQ_NONE) {
        return process_escape(c);
    }

    bool empty = rl.line->len == rl.orig_line_len;
    if (c >= CHAR_CTRL_A && c <= CHAR_CTRL_E) {
        if (empty) {
            return c;
        }
        if (c == CHAR_CTRL_A) {
            key_home();
        } else if (c == CHAR_CTRL_C) {
            return c; // cancels the line
        } else if (c == CHAR_CTRL_E) {
            key_end();
        }
        return -1; // Ctrl-B and Ctrl-D mean nothing inside a line
    }
    if (c == '\r' || c == '\n') {
        if (previous_nl != 0 && previous_nl != c) {
            return -1; // the second half of CR LF (or LF CR): the same Enter
        }
        rl.last_nl = c;
        tx_str("\r\n");
        readline_push_history(vstr_null_terminated_str(rl.line) + rl.orig_line_len);
        return 0;
    }
    if (c == CHAR_CTRL_L) {
        key_clear_screen();
    } else if (c == CHAR_ESC) {
        rl.escape_seq = ESEQ_ESC;
    } else if (c == CHAR_BS || c == CHAR_DEL) {
        key_backspace();
    } else if (just_indented && c == CHAR_TAB) {
        rl.auto_indent_state &= (uint8_t)~AUTO_INDENT_ENABLED;
    } else if (just_indented && c == ' ') {
        // Text that brings its own indentation (pasted, most likely): the automatic
        // indentation makes way for it, and stays off for the rest of this input.
        rl.auto_indent_state &= (uint8_t)~AUTO_INDENT_ENABLED;
        vstr_cut_tail_bytes(rl.line, 3);
        rl.cursor_pos -= 3;
        move_back(3);
    } else if (c == CHAR_TAB) {
        key_tab();
    } else if (c >= 32) {
        typed_byte(c);
    }
    return -1;
}

int readline(vstr_t *line, const char *prompt) {
    if (readline_input_is_plain()) {
        return readline_plain(line, prompt);
    }
    readline_init(line, prompt);
    for (;;) {
        int c = zy_hal_stdin_rx_chr();
        if (c < 0) {
            // The console has gone for good (only on the host): as Ctrl-D, ending input.
            abandon_partial_char();
            return CHAR_CTRL_D;
        }
        int result = readline_process_char(c);
        if (result >= 0) {
            return result;
        }
    }
}
