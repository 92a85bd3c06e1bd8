// Board mode: the simulated board boots and talks to its user through the serial console.
// The start-up follows the board's (port, port heap, serial console, the safe-mode window);
// then each console session gets a fresh interpreter running the console that the console
// mode asks for: the friendly REPL, or the raw REPL that host tools drive. Ctrl-D there (and
// code that ends in SystemExit or a reload) soft-reboots into a new interpreter; switching
// between the two consoles starts a new interpreter for the other one. The run loop (code.py
// and the waiting prompt) comes later; until then the board enters the console straight away.

#include "extmod/vfs.h"
#include "ports/host/host_board.h"
#include "ports/host/host_port.h"
#include "py/runtime.h"
#include "shared-bindings/atexit/__init__.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/safe_mode.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/translate/translate.h"
#include "supervisor/shared/usb/usb.h"
#include "supervisor/workflow.h"

namespace {

const char line_clear[] = "\033[2K\033[0G";

void set_status_led(uint32_t color) {
    status_led_init();
    new_status_color(color);
    status_led_deinit();
}

// One console session in a fresh interpreter; returns the console's exit code.
int console_session(safe_mode_t safe) {
    if (!zarnic_host_vm_start(ZYLO_DEFAULT_HEAP_START_SIZE, zarnic_host_pystack_size)) {
        reset_into_safe_mode(SAFE_MODE_NO_HEAP);
    }
    readline_init0();
    board_storage_mount_vm();
    usb_setup_with_vm();
    autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
    if (safe == SAFE_MODE_NONE && zy_vfs_import_stat("repl.py") == ZY_IMPORT_STAT_FILE) {
        pyexec_file("repl.py", nullptr);
    }
    set_status_led(STATUS_WHITE);
    int exit_code;
    if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
        supervisor_status_bar_suspend();
        exit_code = pyexec_raw_repl();
        supervisor_status_bar_resume();
    } else {
        _current_executing_filename = "REPL";
        supervisor_status_bar_update();
        exit_code = pyexec_friendly_repl();
        _current_executing_filename = nullptr;
        supervisor_status_bar_update();
    }
    // The program's exit handlers run as the session ends, then go with its heap.
    pyexec_result_t result = {};
    shared_module_atexit_execute(&result);
    atexit_reset();
    if (exit_code & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)) {
        serial_write_compressed(ZY_MSG(soft_reboot));
    }
    zarnic_host_vm_stop();
    set_status_led(0);
    autoreload_resume(AUTORELOAD_SUSPEND_REPL);
    supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
    return exit_code;
}

} // namespace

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
    // Until boot.py runs here, the USB device starts with the default functions.
    usb_set_defaults();
    supervisor_workflow_start();
    if (safe != SAFE_MODE_NONE) {
        print_safe_mode_message(safe);
    }
    supervisor_status_bar_request_update(false);
    for (;;) {
        console_session(safe);
    }
}
