#pragma once
// The supervisor's top: `main` brings the board up and runs the user's programs for ever, each
// in a fresh interpreter (start_mp / cleanup_after_vm). What lives here outlives every
// interpreter: the result of the last run, the running file's name, the current heap blocks.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/safe_mode.h"

// The result of the last program run (boot.py, code.py, safemode.py, repl.py).
extern pyexec_result_t _exec_result;
// True between start_mp and the teardown of that interpreter.
extern bool _vm_is_running;
// The port-heap blocks of the current interpreter: its first heap area and its Python stack.
extern void *_heap;
extern void *_pystack;

// The program entry of the board. On the host the `zarnic` program calls it under this name
// when it boots the board; on the board it is `main` itself.
#if defined(ZARNIC_HOST)
int zarnic_main();
#endif

// A fresh interpreter: Python stack and first heap area from the port heap (sizes from
// settings.toml unless in safe mode), interned strings, modules, sys.path, "/" as the current
// directory.
void start_mp(safe_mode_t safe_mode);
// Tears it down. exception is what ended the run (its traceback is kept for
// supervisor.get_previous_traceback), ZY_OBJ_NULL for none, or ZY_OBJ_SENTINEL to leave the
// kept traceback as it is.
void cleanup_after_vm(zy_obj_t exception);
// Runs the first of the n files that exists as a regular file; true when one ran.
bool maybe_run_list(const char *const *filenames, size_t n);

void run_safemode_py(safe_mode_t safe_mode);
void run_boot_py(safe_mode_t safe_mode);
// Runs the program and waits; true when the program is to run again without the console.
bool run_code_py(safe_mode_t safe_mode);

// The file-name lists, tried in order.
extern const char *const safemode_py_filenames[2];
extern const char *const boot_py_filenames[2];
extern const char *const supported_filenames[4];
extern const char *const double_extension_filenames[8];
