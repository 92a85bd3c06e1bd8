// Running source and the two consoles. parse_compile_execute guards every run with one handler
// and reports how the run ended; the friendly REPL collects input with the line editor; the
// raw REPL takes raw bytes from a host tool and answers with the exact bytes the tools expect:
// "OK" when a program has arrived, its output, 0x04, its error output, 0x04, then ">" for the
// next one. Raw paste streams a program through a reader under a flow-control window, so a host
// can send more than the console's buffers hold.

#include "shared/runtime/pyexec.h"

#include <cstring>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/mpprint.h"
#include "py/parse.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"
#include "py/zystate.h"
#include "shared/readline/readline.h"
#include "shared/runtime/repl.h"
#include "supervisor/shared/translate/translate.h"
#include "supervisor/shared/version.h"

pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

const char pyexec_banner[] = ZARNIC_VERSION_LINE;

namespace {

constexpr size_t RAW_PASTE_WINDOW = 128;

void tx(const char *text) {
    zy_hal_stdout_tx_strn(text, strlen(text));
}

void tx_n(const char *text, size_t len) {
    zy_hal_stdout_tx_strn(text, len);
}

// A packed message, written as it is (its line ends are already CR LF).
void tx_msg(const compressed_string *msg) {
    size_t n = decompress_length(msg);
    char *text = static_cast<char *>(__builtin_alloca(n));
    tx(decompress(msg, text));
}

// Prints an exception with its traceback to the console. Printing runs Python code (a __str__
// of the exception's arguments) that may raise in turn: then that exception is reported
// instead, and if even that fails nothing more is said.
bool print_exception_once(zy_obj_t exc, zy_obj_t *raised) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zy_obj_print_exception(&zy_plat_print, exc);
        nlr_pop();
        return true;
    }
    *raised = ZY_OBJ_FROM_PTR(nlr.ret_val);
    return false;
}

void print_exception_safely(zy_obj_t exc) {
    zy_obj_t raised;
    if (!print_exception_once(exc, &raised)) {
        print_exception_once(raised, &raised);
    }
}

// The exit code that a SystemExit carries; its value is printed when it is neither None nor
// an integer.
int system_exit_code(zy_obj_t exc) {
    zy_obj_t value = zy_obj_exception_get_value(exc);
    if (value == zy_const_none) {
        return 0;
    }
    if (zy_obj_is_int(value) || zy_obj_is_bool(value)) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            int code = (int)zy_obj_get_int_truncated(value);
            nlr_pop();
            return code;
        }
        return 1;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zy_obj_print_helper(&zy_plat_print, value, PRINT_STR);
        zy_print_str(&zy_plat_print, "\n");
        nlr_pop();
    } else {
        print_exception_safely(ZY_OBJ_FROM_PTR(nlr.ret_val));
    }
    return 1;
}

void fill_result(pyexec_result_t *result, int ret, zy_obj_t exc) {
    result->return_code = ret;
    if (ret == 0) {
        return;
    }
    result->exception = exc;
    result->exception_line = -1;
    if (exc == ZY_OBJ_NULL || !zy_obj_is_exception_instance(exc)) {
        return;
    }
    size_t n;
    size_t *values;
    zy_obj_exception_get_traceback(exc, &n, &values);
    if (n >= 3) {
        // Entries are (file, line, block), innermost frame first.
        result->exception_line = (int)values[1];
        const char *file = qstr_str((qstr)values[0]);
        strncpy(result->exception_filename, file, sizeof(result->exception_filename) - 1);
        result->exception_filename[sizeof(result->exception_filename) - 1] = '\0';
    }
}

// ---- the raw-paste reader ----

// Console input as a reader for the lexer, under a flow-control window: after every window of
// bytes taken, 0x01 tells the sender that it may send another window. Ctrl-D ends the input,
// Ctrl-C ends it with a KeyboardInterrupt; either is acknowledged with 0x04.
struct raw_paste_reader_t {
    bool eof;
    uint16_t window_max;
    uint16_t window_remain;
};

zy_uint_t raw_paste_readbyte(void *data) {
    raw_paste_reader_t *self = static_cast<raw_paste_reader_t *>(data);
    if (self->eof) {
        return ZY_READER_EOF;
    }
    int c = zy_hal_stdin_rx_chr();
    if (c == CHAR_CTRL_C || c == CHAR_CTRL_D || c < 0) {
        self->eof = true;
        tx("\x04");
        if (c == CHAR_CTRL_C) {
            zy_obj_t exc = ZY_STATE_VM(zy_kbd_exception);
            zy_obj_exception_clear_traceback(exc);
            nlr_raise(exc);
        }
        return ZY_READER_EOF;
    }
    if (--self->window_remain == 0) {
        tx("\x01");
        self->window_remain = self->window_max;
    }
    return (zy_uint_t)c;
}

// Closing before the end (a syntax error stops the parse early): the sender is told that the
// input has ended and the rest of what it sends is dropped, up to its own end.
void raw_paste_close(void *data) {
    raw_paste_reader_t *self = static_cast<raw_paste_reader_t *>(data);
    if (self->eof) {
        return;
    }
    self->eof = true;
    tx("\x04");
    for (;;) {
        int c = zy_hal_stdin_rx_chr();
        if (c == CHAR_CTRL_C || c == CHAR_CTRL_D || c < 0) {
            break;
        }
    }
}

// ---- console input under a handler ----

// Reading the console runs background work, which may raise a pending exception; growing the
// input may run out of memory. The consoles take their input through these, so such an error
// is reported instead of escaping: each returns false with the exception in *exc.
bool rx_guarded(int *c, zy_obj_t *exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        *c = zy_hal_stdin_rx_chr();
        nlr_pop();
        return true;
    }
    *exc = ZY_OBJ_FROM_PTR(nlr.ret_val);
    return false;
}

bool add_byte_guarded(vstr_t *line, int c, zy_obj_t *exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vstr_add_byte(line, (uint8_t)c);
        nlr_pop();
        return true;
    }
    *exc = ZY_OBJ_FROM_PTR(nlr.ret_val);
    return false;
}

// An exception that arrived while the friendly REPL waited for input.
void report_input_exception(zy_obj_t exc) {
    zy_handle_pending(ZY_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    tx("\r\n");
    print_exception_safely(exc);
}

// ---- friendly REPL input ----

enum class input_end_t { run, cancelled };

// Further lines of a statement that is not complete yet, each after the "... " prompt.
input_end_t read_continuation(vstr_t *line) {
    while (zy_repl_continue_with_input(vstr_null_terminated_str(line))) {
        vstr_add_byte(line, '\n');
        int ret = readline(line, "... ");
        if (ret == CHAR_CTRL_C) {
            tx("\r\n");
            return input_end_t::cancelled;
        }
        if (ret == CHAR_CTRL_D) {
            break; // run what there is
        }
    }
    return input_end_t::run;
}

// Paste mode: raw characters, echoed, until Ctrl-D runs them or Ctrl-C drops them. Nothing is
// indented or completed, so a block keeps exactly the indentation it was pasted with.
input_end_t read_paste(vstr_t *line) {
    tx_msg(ZY_MSG(repl_paste_mode));
    for (;;) {
        int c = zy_hal_stdin_rx_chr();
        if (c == CHAR_CTRL_C || c < 0) {
            tx("\r\n");
            return input_end_t::cancelled;
        }
        if (c == CHAR_CTRL_D) {
            tx("\r\n");
            return input_end_t::run;
        }
        vstr_add_byte(line, (uint8_t)c);
        if (c == '\r') {
            tx("\r\n=== ");
        } else {
            char ch = (char)c;
            tx_n(&ch, 1);
        }
    }
}

} // namespace

// ---- running source ----

int parse_compile_execute(const void *source, int input_kind, int exec_flags,
                          pyexec_result_t *result) {
    int ret;
    bool print_eof = exec_flags & EXEC_FLAG_PRINT_EOF;
    const zy_reader_t *reader = exec_flags & EXEC_FLAG_SOURCE_IS_READER
                                    ? static_cast<const zy_reader_t *>(source)
                                    : nullptr;
    zy_obj_t exc = ZY_OBJ_NULL;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zy_obj_t module_fun = ZY_OBJ_NULL;
        if (!(exec_flags & EXEC_FLAG_SOURCE_IS_ATEXIT)) {
            zy_lexer_t *lex;
            if (exec_flags & EXEC_FLAG_SOURCE_IS_VSTR) {
                const vstr_t *text = static_cast<const vstr_t *>(source);
                lex = zy_lexer_new_from_str_len(ZY_QSTR__lt_stdin_gt_, text->buf, text->len, 0);
            } else if (reader != nullptr) {
                lex = zy_lexer_new(ZY_QSTR__lt_stdin_gt_, *reader);
            } else {
                lex = zy_lexer_new_from_file(qstr_from_str(static_cast<const char *>(source)));
            }
            qstr source_name = lex->source_name;
            if (input_kind == ZY_PARSE_FILE_INPUT) {
                zy_store_global(ZY_QSTR___file__, ZY_OBJ_NEW_QSTR(source_name));
            }
            zy_parse_tree_t tree = zy_parse(lex, (zy_parse_input_kind_t)input_kind);
            module_fun = zy_compile(&tree, source_name, exec_flags & EXEC_FLAG_IS_REPL);
        }
        if (input_kind == ZY_PARSE_FILE_INPUT) {
            gc_collect();
        }
        if (!(exec_flags & EXEC_FLAG_NO_INTERRUPT)) {
            zy_hal_set_interrupt_char(CHAR_CTRL_C);
        }
        if (exec_flags & EXEC_FLAG_SOURCE_IS_ATEXIT) {
            // An exit handler: the registered call, under Ctrl-C like any other code.
            const atexit_callback_t *callback = static_cast<const atexit_callback_t *>(source);
            zy_call_function_n_kw(callback->func, callback->n_pos, callback->n_kw, callback->args);
        } else {
            zy_call_function_0(module_fun);
        }
        zy_hal_set_interrupt_char(-1);
        zy_handle_pending(ZY_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        nlr_pop();
        ret = PYEXEC_NORMAL_EXIT;
        if (print_eof) {
            tx("\x04");
        }
    } else {
        zy_hal_set_interrupt_char(-1);
        zy_handle_pending(ZY_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
        if (reader != nullptr) {
            reader->close(reader->data);
        }
        if (print_eof) {
            tx("\x04");
        }
        exc = ZY_OBJ_FROM_PTR(nlr.ret_val);
        if (zy_obj_is_exception_instance(exc) && zy_obj_exception_match(exc, &zy_type_SystemExit)) {
            ret = system_exit_code(exc) | PYEXEC_FORCED_EXIT;
        } else if (exc == ZY_STATE_VM(zy_reload_exception)) {
            ret = PYEXEC_RELOAD;
        } else {
            print_exception_safely(exc);
            ret = zy_obj_exception_match(exc, &zy_type_KeyboardInterrupt)
                      ? PYEXEC_KEYBOARD_INTERRUPT
                      : PYEXEC_UNHANDLED_EXCEPTION;
        }
    }
    if (result != nullptr) {
        fill_result(result, ret, exc);
    }
    if (print_eof) {
        tx("\x04");
    }
    return ret;
}

int pyexec_file(const char *filename, pyexec_result_t *result) {
    return parse_compile_execute(filename, ZY_PARSE_FILE_INPUT, EXEC_FLAG_SOURCE_IS_FILENAME,
                                 result);
}

int pyexec_exit_handler(const atexit_callback_t *callback, pyexec_result_t *result) {
    return parse_compile_execute(callback, ZY_PARSE_FILE_INPUT, EXEC_FLAG_SOURCE_IS_ATEXIT, result);
}

// ---- the friendly REPL ----

int pyexec_friendly_repl() {
    vstr_t line;
    vstr_init(&line, 32);
    constexpr int repl_flags =
        EXEC_FLAG_ALLOW_DEBUGGING | EXEC_FLAG_IS_REPL | EXEC_FLAG_SOURCE_IS_VSTR;

banner:
    tx("\r\n");
    tx(pyexec_banner);
    tx("\r\n");

    for (;;) {
        if (ZY_STATE_THREAD(gc_lock_depth) != 0) {
            ZY_STATE_THREAD(gc_lock_depth) = 0;
        }
        vstr_reset(&line);
        volatile int ret = 0;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            ret = readline(&line, ">>> ");
            nlr_pop();
        } else {
            // Go on with whatever was typed before the exception.
            report_input_exception(ZY_OBJ_FROM_PTR(nlr.ret_val));
            ret = 0;
        }

        if (ret == CHAR_CTRL_A) {
            tx("\r\n");
            vstr_clear(&line);
            pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
            return 0;
        }
        if (ret == CHAR_CTRL_B) {
            tx("\r\n");
            goto banner;
        }
        if (ret == CHAR_CTRL_C) {
            tx("\r\n");
            continue;
        }
        if (ret == CHAR_CTRL_D) {
            tx("\r\n");
            vstr_clear(&line);
            return PYEXEC_FORCED_EXIT;
        }

        // The rest of the input: paste mode, or the lines that complete a statement.
        volatile int kind = ZY_PARSE_SINGLE_INPUT;
        volatile input_end_t end = input_end_t::run;
        if (nlr_push(&nlr) == 0) {
            if (ret == CHAR_CTRL_E) {
                end = read_paste(&line);
                kind = ZY_PARSE_FILE_INPUT;
            } else if (line.len == 0) {
                end = input_end_t::cancelled;
            } else {
                end = read_continuation(&line);
            }
            nlr_pop();
        } else {
            // Dropped with the input: half a statement is not worth running.
            report_input_exception(ZY_OBJ_FROM_PTR(nlr.ret_val));
            tx("\r\n");
            end = input_end_t::cancelled;
        }
        if (end == input_end_t::cancelled) {
            continue;
        }
        int result = parse_compile_execute(&line, kind, repl_flags, nullptr);
        if (result & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)) {
            vstr_clear(&line);
            return result;
        }
    }
}

// ---- the raw REPL ----

int pyexec_raw_repl() {
    vstr_t line;
    vstr_init(&line, 32);

reset:
    tx_msg(ZY_MSG(repl_raw_banner));

    for (;;) {
        vstr_reset(&line);
        tx(">");
        // An error while taking the input (memory for it ran out, or a pending exception):
        // the rest of the program is dropped and the error is its answer.
        zy_obj_t failed = ZY_OBJ_NULL;
        bool raw_paste = false;
        for (;;) {
            int c;
            if (!rx_guarded(&c, &failed)) {
                continue;
            }
            if (c == CHAR_CTRL_A) {
                if (line.len == 2 && line.buf[0] == CHAR_CTRL_E) {
                    if (line.buf[1] == 'A') {
                        raw_paste = true;
                        break;
                    }
                    tx_n("R\x00", 2); // a raw-paste request this board does not know
                    vstr_reset(&line);
                    tx(">");
                    continue;
                }
                goto reset;
            }
            if (c == CHAR_CTRL_B) {
                tx("\r\n");
                vstr_clear(&line);
                pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
                return 0;
            }
            if (c == CHAR_CTRL_C) {
                vstr_reset(&line);
                failed = ZY_OBJ_NULL;
                continue;
            }
            if (c == CHAR_CTRL_D || c < 0) {
                tx("OK");
                if (failed != ZY_OBJ_NULL) {
                    tx("\x04");
                    print_exception_safely(failed);
                    tx("\x04");
                    break;
                }
                if (line.len == 0) {
                    tx("\r\n");
                    vstr_clear(&line);
                    return PYEXEC_FORCED_EXIT;
                }
                int ret =
                    parse_compile_execute(&line, ZY_PARSE_FILE_INPUT,
                                          EXEC_FLAG_PRINT_EOF | EXEC_FLAG_SOURCE_IS_VSTR, nullptr);
                if (ret & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)) {
                    vstr_clear(&line);
                    return ret;
                }
                break;
            }
            if (failed == ZY_OBJ_NULL && !add_byte_guarded(&line, c, &failed)) {
                vstr_reset(&line); // what came so far is dropped with the rest
            }
        }
        if (!raw_paste) {
            continue; // a program ran (or failed to arrive): the next one
        }

        // Raw paste: the window size as a 16-bit little-endian number, then 0x01.
        tx_n("R\x01", 2);
        const char window[3] = {(char)(RAW_PASTE_WINDOW & 0xFF), (char)(RAW_PASTE_WINDOW >> 8),
                                '\x01'};
        tx_n(window, sizeof(window));
        raw_paste_reader_t paste = {false, RAW_PASTE_WINDOW, RAW_PASTE_WINDOW};
        zy_reader_t reader = {&paste, raw_paste_readbyte, raw_paste_close};
        int ret = parse_compile_execute(&reader, ZY_PARSE_FILE_INPUT,
                                        EXEC_FLAG_PRINT_EOF | EXEC_FLAG_SOURCE_IS_READER, nullptr);
        if (ret & PYEXEC_FORCED_EXIT) {
            vstr_clear(&line);
            return ret;
        }
    }
}
