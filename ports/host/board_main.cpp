// Board mode: the simulated board boots and talks to its user through the serial console.
// The start-up follows the board's (port, port heap, serial console, the safe-mode window);
// then each console session gets a fresh interpreter running a small line console: the board
// echoes what it receives, Backspace erases, Enter runs the line (a compound statement takes
// continuation lines up to an empty one), Ctrl-C cancels, and Ctrl-D on an empty line ends the
// session with a soft reboot into a new interpreter. The board's drive and its run loop come
// later; until then the board mounts nothing, so Python code sees none of the host's files.

#include <cstring>

#include "ports/host/host_board.h"
#include "ports/host/host_port.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/mpprint.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/zystate.h"
#include "shared-bindings/atexit/__init__.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/safe_mode.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/translate/translate.h"
#include "supervisor/shared/version.h"

namespace {

constexpr int CHAR_CTRL_C = 3;
constexpr int CHAR_CTRL_D = 4;
constexpr int CHAR_BS = 8;
constexpr int CHAR_ESC = 27;
constexpr int CHAR_DEL = 127;

const char line_clear[] = "\033[2K\033[0G";

// The line ending that ended the previous line: the other one straight after it (CR LF or
// LF CR) is the same Enter and is swallowed.
int last_newline;

// Reads one line onto the end of line, echoing it. Returns 0 when Enter ended it, or the
// control character (Ctrl-C; Ctrl-D on an empty line) that ended input.
int read_line(vstr_t *line, const char *prompt) {
    zy_hal_stdout_tx_str(prompt);
    size_t start = line->len;
    int escape = 0; // 1 after ESC, 2 inside ESC [ or ESC O (skipped to its final byte)
    for (;;) {
        int c = zy_hal_stdin_rx_chr();
        int previous = last_newline;
        last_newline = 0;
        if (escape == 1) {
            escape = c == '[' || c == 'O' ? 2 : 0;
            continue;
        }
        if (escape == 2) {
            escape = c >= 0x40 && c <= 0x7E ? 0 : 2;
            continue;
        }
        if (c == '\r' || c == '\n') {
            if (previous != 0 && previous != c && line->len == start) {
                continue; // the second half of CR LF
            }
            last_newline = c;
            zy_hal_stdout_tx_str("\r\n");
            return 0;
        }
        if (c == CHAR_CTRL_C) {
            return CHAR_CTRL_C;
        }
        if (c == CHAR_CTRL_D) {
            if (line->len == start) {
                return CHAR_CTRL_D;
            }
            continue;
        }
        if (c == CHAR_BS || c == CHAR_DEL) {
            if (line->len > start) {
                // One character back, over the continuation bytes of a UTF-8 sequence.
                size_t len = line->len - 1;
                while (len > start && (line->buf[len] & 0xC0) == 0x80) {
                    len--;
                }
                line->len = len;
                zy_hal_stdout_tx_str("\b \b");
            }
            continue;
        }
        if (c == CHAR_ESC) {
            escape = 1;
            continue;
        }
        if (c < 32 && c != '\t') {
            continue;
        }
        char ch = (char)c;
        vstr_add_byte(line, (uint8_t)c);
        zy_hal_stdout_tx_strn(&ch, 1);
    }
}

bool starts_with_word(const char *text, size_t len, const char *word) {
    size_t n = strlen(word);
    if (len < n || memcmp(text, word, n) != 0) {
        return false;
    }
    if (len == n) {
        return true;
    }
    char next = text[n];
    return !(next == '_' || (next >= '0' && next <= '9') || (next >= 'a' && next <= 'z') ||
             (next >= 'A' && next <= 'Z') || (uint8_t)next >= 0x80);
}

// Whether the text typed so far needs another line: an open bracket or triple-quoted string,
// a trailing backslash, or a compound statement that no empty line has ended yet.
bool needs_more_input(const char *text, size_t len) {
    if (len == 0) {
        return false;
    }
    static const char *const compound[] = {"if",   "while", "for",   "try",
                                           "with", "def",   "class", "async"};
    bool is_compound = text[0] == '@';
    for (const char *word : compound) {
        is_compound = is_compound || starts_with_word(text, len, word);
    }
    // Quote state: 0 none, '\'' or '"' single, 'A' or 'D' triple.
    char quote = 0;
    int brackets = 0;
    for (size_t i = 0; i < len; i++) {
        char c = text[i];
        if (c == '\'' || c == '"') {
            bool triple = i + 2 < len && text[i + 1] == c && text[i + 2] == c;
            char triple_kind = c == '\'' ? 'A' : 'D';
            if (triple && (quote == 0 || quote == triple_kind)) {
                quote = quote == 0 ? triple_kind : 0;
                i += 2;
            } else if (quote == 0) {
                quote = c;
            } else if (quote == c) {
                quote = 0;
            }
        } else if (c == '\\' && quote != 0 && i + 1 < len &&
                   (text[i + 1] == '\'' || text[i + 1] == '"' || text[i + 1] == '\\')) {
            i++;
        } else if (quote == 0 && (c == '(' || c == '[' || c == '{')) {
            brackets++;
        } else if (quote == 0 && (c == ')' || c == ']' || c == '}')) {
            brackets--;
        }
    }
    if (quote == 'A' || quote == 'D' || (quote == 0 && brackets > 0)) {
        return true;
    }
    return text[len - 1] == '\\' || (is_compound && text[len - 1] != '\n');
}

// What running a piece of console input asks of the session.
enum class session_t { go_on, soft_reboot };

session_t execute(vstr_t *source) {
    nlr_buf_t nlr;
    session_t next = session_t::go_on;
    if (nlr_push(&nlr) == 0) {
        zy_lexer_t *lex =
            zy_lexer_new_from_str_len(ZY_QSTR__lt_stdin_gt_, source->buf, source->len, 0);
        zy_hal_set_interrupt_char(CHAR_CTRL_C);
        zy_parse_compile_execute(lex, ZY_PARSE_SINGLE_INPUT, &ZY_STATE_VM(dict_main),
                                 &ZY_STATE_VM(dict_main));
        zy_hal_set_interrupt_char(-1);
        zy_handle_pending(ZY_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        nlr_pop();
    } else {
        zy_hal_set_interrupt_char(-1);
        zy_handle_pending(ZY_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
        zy_obj_t exc = ZY_OBJ_FROM_PTR(nlr.ret_val);
        if (zy_obj_is_exception_instance(exc) && zy_obj_exception_match(exc, &zy_type_SystemExit)) {
            next = session_t::soft_reboot; // sys.exit() at the console restarts the board
        } else {
            zy_obj_print_exception(&zy_plat_print, exc);
        }
    }
    return next;
}

// One console session in the current interpreter; returns when it asks for a soft reboot.
void console_session() {
    zy_hal_stdout_tx_str("\r\n" ZARNIC_VERSION_LINE "\r\n");
    vstr_t line;
    vstr_init(&line, 32);
    for (;;) {
        vstr_reset(&line);
        nlr_buf_t nlr;
        volatile int ended_by = 0;
        if (nlr_push(&nlr) == 0) {
            ended_by = read_line(&line, ">>> ");
            while (ended_by == 0 && needs_more_input(line.buf, line.len)) {
                vstr_add_byte(&line, '\n');
                ended_by = read_line(&line, "... ");
                if (ended_by == CHAR_CTRL_D) {
                    ended_by = 0; // run what there is
                    break;
                }
            }
            nlr_pop();
        } else {
            // An exception while waiting for input (an interrupt planted just as the last
            // line finished): report it and prompt again.
            zy_handle_pending(ZY_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
            zy_hal_stdout_tx_str("\r\n");
            zy_obj_print_exception(&zy_plat_print, ZY_OBJ_FROM_PTR(nlr.ret_val));
            continue;
        }
        if (ended_by == CHAR_CTRL_C) {
            zy_printf(&zy_plat_print, "\r\n%q\r\n", (qstr)ZY_QSTR_KeyboardInterrupt);
            continue;
        }
        if (ended_by == CHAR_CTRL_D) {
            return;
        }
        if (line.len > 0 && execute(&line) == session_t::soft_reboot) {
            return;
        }
    }
}

} // namespace

// The board's drive: brought up once at boot and mounted in every interpreter. The storage
// code supplies these; without it the board has no drive.
__attribute__((weak)) bool board_storage_init() {
    return true;
}
__attribute__((weak)) void board_storage_mount_vm() {}

void host_board_main() {
    safe_mode_t safe = port_init();
    set_safe_mode(safe);
    port_heap_init();
    serial_early_init();
    serial_write(line_clear);
    supervisor_status_bar_init();
    if (!board_storage_init() && safe == SAFE_MODE_NONE) {
        safe = SAFE_MODE_NO_ZARNIC;
    }
    if (safe == SAFE_MODE_NONE) {
        safe = wait_for_safe_mode_reset();
    }
    set_safe_mode(safe);
    serial_write(line_clear);
    serial_init();
    if (safe != SAFE_MODE_NONE) {
        print_safe_mode_message(safe);
    }
    supervisor_status_bar_request_update(false);
    for (;;) {
        if (!zarnic_host_vm_start(ZYLO_DEFAULT_HEAP_START_SIZE, zarnic_host_pystack_size)) {
            reset_into_safe_mode(SAFE_MODE_NO_HEAP);
        }
        board_storage_mount_vm();
        // The console colour, shown once as the console opens.
        status_led_init();
        new_status_color(STATUS_WHITE);
        status_led_deinit();
        _current_executing_filename = "REPL";
        supervisor_status_bar_update();
        console_session();
        shared_module_atexit_execute(nullptr);
        atexit_reset();
        _current_executing_filename = nullptr;
        supervisor_status_bar_update();
        serial_write_compressed(ZY_MSG(soft_reboot));
        zarnic_host_vm_stop();
    }
}
