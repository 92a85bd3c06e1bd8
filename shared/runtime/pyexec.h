#pragma once
// Running Python source for the supervisor and the console: one routine lexes, parses, compiles
// and runs a piece of source and turns the way the run ended into a result code; around it sit
// the friendly REPL (prompts, continuation lines, paste mode) and the raw REPL with its
// flow-controlled raw-paste variant, which host tools use to send whole programs.
//
// Design note. Every run is guarded by one non-local-exit handler in parse_compile_execute, so
// an exception never leaves it: SystemExit, the supervisor's reload exception and
// KeyboardInterrupt become result bits, anything else is printed with its traceback. The
// console mode (friendly or raw) outlives the interpreter; the run loop picks the console by it.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/atexit/__init__.h"

struct vstr_t;

// What to run and how (a bit set).
enum : int {
    EXEC_FLAG_PRINT_EOF = 0x01, // write 0x04 after the run and again after any error output
    EXEC_FLAG_ALLOW_DEBUGGING = 0x02,
    EXEC_FLAG_IS_REPL = 0x04, // expression statements print their value
    EXEC_FLAG_SOURCE_IS_RAW_CODE = 0x08,
    EXEC_FLAG_SOURCE_IS_VSTR = 0x10,
    EXEC_FLAG_SOURCE_IS_FILENAME = 0x20,
    EXEC_FLAG_SOURCE_IS_READER = 0x40,
    EXEC_FLAG_NO_INTERRUPT = 0x80, // Ctrl-C is not made the interrupt character
    EXEC_FLAG_SOURCE_IS_ATEXIT = 0x100,
};

// How a run ended (a bit set; the low byte of a forced exit is the exit code).
enum : int {
    PYEXEC_NORMAL_EXIT = 0,
    PYEXEC_UNHANDLED_EXCEPTION = 1,
    PYEXEC_KEYBOARD_INTERRUPT = 128 + 2,
    PYEXEC_ABORT = 128 + 9, // defined, never produced
    PYEXEC_FORCED_EXIT = 0x100,
    PYEXEC_DEEP_SLEEP = 0x400,
    PYEXEC_RELOAD = 0x800,
};

// The result of one run, for the run loop and the status bar.
struct pyexec_result_t {
    int return_code;
    zy_obj_t exception;          // what ended the run, ZY_OBJ_NULL for a normal end
    int exception_line;          // innermost traceback line, -1 when there is none
    char exception_filename[33]; // innermost traceback file, at most 32 characters
};

enum pyexec_mode_kind_t {
    PYEXEC_MODE_FRIENDLY_REPL = 0,
    PYEXEC_MODE_RAW_REPL = 1,
};
// The console mode: survives interpreter restarts.
extern pyexec_mode_kind_t pyexec_mode_kind;


// The one run routine. source is a vstr_t (SOURCE_IS_VSTR), a zy_reader_t (SOURCE_IS_READER),
// a NUL-terminated file name (SOURCE_IS_FILENAME) or an atexit_callback_t (SOURCE_IS_ATEXIT);
// input_kind is ZY_PARSE_SINGLE_INPUT or ZY_PARSE_FILE_INPUT; result may be null. Never
// raises.
int parse_compile_execute(const void *source, int input_kind, int exec_flags,
                          pyexec_result_t *result);

int pyexec_file(const char *filename, pyexec_result_t *result);
int pyexec_exit_handler(const atexit_callback_t *callback, pyexec_result_t *result);

// The consoles. Each returns when it hands over to the other mode (0), on a soft reboot
// (PYEXEC_FORCED_EXIT) or when code it ran ended with SystemExit or a reload (0x900 bits).
int pyexec_friendly_repl();
int pyexec_raw_repl();

// The banner of the friendly REPL, without line ends.
extern const char pyexec_banner[];
