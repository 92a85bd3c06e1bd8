// The board's start-up and run loop. After the port and its heap are up and the drive is
// mounted, the start-up window decides on safe mode; safemode.py (in safe mode) and boot.py run
// once; then the loop runs code.py, waits with the status LED blinking for a key (the console)
// or a reload (the program again), and after the console runs code.py again.
//
// Design note. Every run gets its own interpreter: start_mp takes the heap and the Python stack
// from the port heap and cleanup_after_vm hands them back, so nothing on the collected heap
// survives a run. What must survive (the next-code configuration, the last traceback's text)
// lives on the port heap; the run and safe-mode reasons and the last result are plain globals.

#include "main.h"

#include <cstring>

#include "extmod/vfs.h"
#include "py/gc.h"
#include "py/mpprint.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/zystate.h"
#include "shared-bindings/atexit/__init__.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/os/__init__.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/safe_mode.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/run_state.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/translate/translate.h"
#include "supervisor/shared/usb/usb.h"
#include "supervisor/shared/version.h"
#include "supervisor/workflow.h"

#if defined(ZARNIC_HOST)
// The simulated board takes the default Python-stack size from its command line.
#include "ports/host/host_port.h"
#endif

pyexec_result_t _exec_result;
bool _vm_is_running;
void *_heap;
void *_pystack;

const char *const safemode_py_filenames[2] = {"safemode.py", "safemode.txt"};
const char *const boot_py_filenames[2] = {"boot.py", "boot.txt"};
const char *const supported_filenames[4] = {"code.txt", "code.py", "main.py", "main.txt"};
const char *const double_extension_filenames[8] = {
    "code.txt.py", "code.py.txt", "code.txt.txt", "code.py.py",
    "main.txt.py", "main.py.txt", "main.txt.txt", "main.py.py",
};

namespace {

const char line_clear[] = "\033[2K\033[0G";

// The pattern written just below the machine stack's limit at start-up; a stack that grew into
// it has overwritten it.
constexpr uint32_t STACK_CANARY_VALUE = 0x017829EBu;

// What the capture of boot.py's output reserves.
constexpr size_t BOOT_OUTPUT_RESERVE = 512;
// Pause before boot_out.txt is rewritten, so that a host that has just seen the drive appear
// does not meet a write at once.
constexpr uint32_t BOOT_OUT_WRITE_DELAY_MS = 1000;

// ---- board-layer steps this board has nothing to do for ----

void init_rxtx_leds() {}
void reset_board() {}
void reset_board_buses() {}
void port_gc_deinit() {}

void stack_init() {
#if !defined(ZARNIC_HOST)
    // On the host the machine stack's lowest page may not be mapped until used: no canary.
    *port_stack_get_limit() = STACK_CANARY_VALUE;
#else
    (void)STACK_CANARY_VALUE;
#endif
}

void set_status_led(uint32_t color) {
    status_led_init();
    new_status_color(color);
    status_led_deinit();
}

// A packed message straight to the serial console (never captured into boot_out.txt).
void serial_write_msg(const compressed_string *msg) {
    size_t n = decompress_length(msg);
    char *text = static_cast<char *>(__builtin_alloca(n));
    serial_write(decompress(msg, text));
}

// Console output through the normal path, so that boot.py's capture sees it too.
void tx(const char *text) {
    zy_hal_stdout_tx_strn(text, strlen(text));
}

void tx_msg(const compressed_string *msg) {
    size_t n = decompress_length(msg);
    char *text = static_cast<char *>(__builtin_alloca(n));
    tx(decompress(msg, text));
}

// One memory block for the interpreter: the setting's size when it is valid and the board is
// not in safe mode, else the default; the default again if the asked size is not there.
void *allocate_memory(safe_mode_t safe_mode, const char *setting, size_t default_size,
                      size_t *size) {
    *size = default_size;
    zy_int_t value = 0;
    if (safe_mode == SAFE_MODE_NONE && settings_get_int(setting, &value) == SETTINGS_OK &&
        value > 0) {
        *size = (size_t)value;
    }
    void *block = port_malloc(*size, false);
    if (block == nullptr && *size != default_size) {
        *size = default_size;
        block = port_malloc(*size, false);
    }
    if (block == nullptr) {
        reset_into_safe_mode(SAFE_MODE_NO_HEAP);
    }
    return block;
}

size_t default_pystack_size() {
#if defined(ZARNIC_HOST)
    return zarnic_host_pystack_size;
#else
    return ZYLO_DEFAULT_PYSTACK_SIZE;
#endif
}

// ---- keeping the last traceback ----

void count_strn(void *data, const char *str, size_t len) {
    (void)str;
    *static_cast<size_t *>(data) += len;
}

struct fixed_sink_t {
    char *buf;
    size_t len;
    size_t cap;
};

void fixed_strn(void *data, const char *str, size_t len) {
    fixed_sink_t *sink = static_cast<fixed_sink_t *>(data);
    size_t room = sink->cap - sink->len;
    size_t n = len < room ? len : room;
    memcpy(sink->buf + sink->len, str, n);
    sink->len += n;
}

// Prints exc with its traceback to print; false when printing itself raised.
bool print_exception_guarded(const zy_print_t *print, zy_obj_t exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zy_obj_print_exception(print, exc);
        nlr_pop();
        return true;
    }
    return false;
}

void keep_traceback(zy_obj_t exception) {
    port_free(prev_traceback_string);
    prev_traceback_string = nullptr;
    if (exception == ZY_OBJ_NULL || exception == ZY_STATE_VM(zy_reload_exception)) {
        return;
    }
    size_t n = 0;
    zy_print_t counter = {&n, count_strn};
    if (!print_exception_guarded(&counter, exception)) {
        return;
    }
    char *text = static_cast<char *>(port_malloc(n + 1, false));
    if (text == nullptr) {
        return;
    }
    // A fixed buffer of exactly n bytes: the second printing cannot run past what the first
    // one counted.
    fixed_sink_t sink = {text, 0, n};
    zy_print_t print = {&sink, fixed_strn};
    if (!print_exception_guarded(&print, exception)) {
        port_free(text);
        return;
    }
    text[sink.len] = '\0';
    prev_traceback_string = text;
}

// ---- boot.py's output ----

// boot_out.txt is rewritten only when its bytes differ from the capture, so that a board that
// boots the same way every time does not wear the flash or disturb the host.
void write_boot_out(fs_user_mount_t *drive, const vstr_t *captured) {
    supervisor_vfs_file_t file;
    bool same = false;
    if (supervisor_vfs_open_file(drive, "/boot_out.txt", SUPERVISOR_FS_OPEN_READ, 0, &file) ==
        SUPERVISOR_FS_OK) {
        size_t want = captured->len + 1;
        char *stored = static_cast<char *>(port_malloc(want, false));
        if (stored != nullptr) {
            size_t got = 0;
            if (supervisor_vfs_read_file(&file, stored, want, &got) == SUPERVISOR_FS_OK &&
                got == captured->len && memcmp(stored, captured->buf, got) == 0) {
                same = true;
            }
            port_free(stored);
        }
        supervisor_vfs_close_file(&file);
    }
    if (same) {
        return;
    }
    zy_hal_delay_ms(BOOT_OUT_WRITE_DELAY_MS);
    if (supervisor_vfs_open_file(drive, "/boot_out.txt",
                                 SUPERVISOR_FS_OPEN_WRITE | SUPERVISOR_FS_OPEN_CREATE |
                                     SUPERVISOR_FS_OPEN_TRUNCATE,
                                 0, &file) != SUPERVISOR_FS_OK) {
        return;
    }
    size_t written = 0;
    supervisor_vfs_write_file(&file, captured->buf, captured->len, &written);
    supervisor_vfs_close_file(&file);
    filesystem_flush();
}

// Changes the current directory; a directory that has gone since it was chosen leaves the
// current one as it is.
void chdir_quietly(const char *path) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        common_hal_os_chdir(path);
        nlr_pop();
    }
}

// ---- the waiting loop's LED ----

struct blink_state_t {
    uint32_t color;
    uint32_t blink_time;
    uint32_t total_time;
    uint32_t pattern_start;
    bool led_on;
};

void led_off(blink_state_t *b) {
    if (b->led_on) {
        new_status_color(0);
        status_led_deinit();
        b->led_on = false;
    }
}

// Sleeps until the next interrupt, or at most ms milliseconds (console input and background
// work end it early). While an auto-reload waits for the host's writes to settle nothing else
// may wake the board in time, so the sleep is kept short then.
constexpr uint32_t AUTORELOAD_POLL_MS = 50;

void sleep_at_most_ms(uint32_t ms) {
    if (autoreload_pending() && ms > AUTORELOAD_POLL_MS) {
        ms = AUTORELOAD_POLL_MS;
    }
    uint32_t ticks = (uint32_t)(((uint64_t)ms * 1024 + 999) / 1000);
    port_interrupt_after_ticks(ticks > 0 ? ticks : 1);
    port_idle_until_interrupt();
}

void blink_step(blink_state_t *b) {
    uint32_t now = supervisor_ticks_ms32();
    uint32_t elapsed = now - b->pattern_start;
    if (elapsed < b->blink_time) {
        uint32_t phase = elapsed % BLINK_PERIOD_MS;
        if (phase < BLINK_TIME_MS) {
            if (!b->led_on) {
                status_led_init();
            }
            new_status_color(b->color);
            b->led_on = true;
            sleep_at_most_ms(BLINK_TIME_MS - phase);
        } else {
            led_off(b);
            sleep_at_most_ms(BLINK_PERIOD_MS - phase);
        }
    } else if (elapsed > b->total_time) {
        b->pattern_start = now;
    } else {
        led_off(b);
        if (elapsed != b->total_time) {
            sleep_at_most_ms(b->total_time - elapsed);
        }
    }
}

} // namespace

// ---- interpreters ----

void start_mp(safe_mode_t safe_mode) {
    supervisor_workflow_reset();
    zy_stack_ctrl_init();
    uint8_t *top = reinterpret_cast<uint8_t *>(port_stack_get_top());
    uint8_t *limit = reinterpret_cast<uint8_t *>(port_stack_get_limit());
    zy_stack_set_top(top);
    zy_stack_set_limit((size_t)(top - limit) - 1024);
    filesystem_flush();
    readline_init0();

    size_t pystack_size;
    _pystack =
        allocate_memory(safe_mode, "ZARNIC_PYSTACK_SIZE", default_pystack_size(), &pystack_size);
    zy_pystack_init(_pystack, static_cast<uint8_t *>(_pystack) + pystack_size);
    size_t heap_size;
    _heap = allocate_memory(safe_mode, "ZARNIC_HEAP_START_SIZE", ZYLO_DEFAULT_HEAP_START_SIZE,
                            &heap_size);
    gc_init(_heap, static_cast<uint8_t *>(_heap) + heap_size);

    zy_init();
    zy_obj_t path = ZY_STATE_VM(sys_mutable)[0]; // zy_init leaves [""]
    zy_obj_list_append(path, ZY_OBJ_NEW_QSTR(ZY_QSTR__slash_));
    zy_obj_list_append(path, ZY_OBJ_NEW_QSTR(ZY_QSTR__slash_lib));
    // sys.argv is a new empty list from zy_init.

    // The drive's own mount record is static: it is the table whenever no Python mount exists.
    ZY_STATE_VM(vfs_cur) = ZY_STATE_VM(vfs_mount_table);
    chdir_quietly("/");
    _vm_is_running = true;
}

void cleanup_after_vm(zy_obj_t exception) {
    reset_port_early();
    if (exception != ZY_OBJ_SENTINEL) {
        keep_traceback(exception);
    }
    atexit_reset();
    reset_board_buses();
    reset_port();
    reset_board();
    filesystem_flush();
    _vm_is_running = false;

    // Mounts made by Python code live on the heap that is about to go: unmount them (which
    // lets their filesystems write back) and keep only the records outside it.
    for (;;) {
        zy_vfs_mount_t *m = ZY_STATE_VM(vfs_mount_table);
        while (m != nullptr && !gc_ptr_on_heap(m)) {
            m = m->next;
        }
        if (m == nullptr) {
            break;
        }
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            zy_vfs_umount(m->obj);
            nlr_pop();
        } else {
            // The filesystem refused: drop the record anyway, its memory goes with the heap.
            zy_vfs_mount_t **link = &ZY_STATE_VM(vfs_mount_table);
            while (*link != m) {
                link = &(*link)->next;
            }
            *link = m->next;
        }
    }
    zy_vfs_mount_t *last = ZY_STATE_VM(vfs_mount_table);
    while (last != nullptr && last->next != nullptr) {
        last = last->next;
    }
    ZY_STATE_VM(vfs_cur) = last;

    background_callback_reset();
    usb_background();
    qstr_reset();
    gc_deinit();
    port_gc_deinit();
    port_free(_heap);
    port_free(_pystack);
    _heap = nullptr;
    _pystack = nullptr;
    // Nothing of the old interpreter may be reached through the state any more.
    ZY_STATE_VM(zy_kbd_exception) = ZY_OBJ_NULL;
    ZY_STATE_VM(zy_reload_exception) = ZY_OBJ_NULL;
    ZY_STATE_VM(zy_pending_exception) = ZY_OBJ_NULL;
    ZY_STATE_THREAD(nlr_top) = nullptr;
    ZY_STATE_THREAD(nlr_jump_callback_top) = nullptr;
    supervisor_workflow_reset();
}

// ---- running files ----

bool maybe_run_list(const char *const *filenames, size_t n) {
    _exec_result.return_code = 0;
    _exec_result.exception = ZY_OBJ_NULL;
    _exec_result.exception_line = 0;
    const char *filename = nullptr;
    for (size_t i = 0; i < n; i++) {
        if (zy_vfs_import_stat(filenames[i]) == ZY_IMPORT_STAT_FILE) {
            filename = filenames[i];
            break;
        }
    }
    if (filename == nullptr) {
        return false;
    }
    _current_executing_filename = filename;
    serial_write(line_clear);
    tx(filename);
    tx_msg(ZY_MSG(run_file_heading));
    supervisor_status_bar_update();
    pyexec_file(filename, &_exec_result);
    shared_module_atexit_execute(&_exec_result);
    _current_executing_filename = nullptr;
    supervisor_status_bar_update();
    return true;
}

void run_safemode_py(safe_mode_t safe_mode) {
    if (safe_mode == SAFE_MODE_NONE || safe_mode == SAFE_MODE_USER || !filesystem_present()) {
        return;
    }
    start_mp(safe_mode);
    maybe_run_list(safemode_py_filenames, 2);
    zy_obj_t exc = _exec_result.exception;
    if (exc != ZY_OBJ_NULL && exc != ZY_OBJ_SENTINEL) {
        set_safe_mode(SAFE_MODE_SAFEMODE_PY_ERROR);
    }
    cleanup_after_vm(exc);
    _exec_result.exception = ZY_OBJ_NULL;
}

void run_boot_py(safe_mode_t safe_mode) {
    if (safe_mode == SAFE_MODE_NO_HEAP) {
        return;
    }
    bool run = filesystem_present() && safe_mode == SAFE_MODE_NONE &&
               ZY_STATE_VM(vfs_mount_table) != nullptr;
    start_mp(safe_mode);
    usb_set_defaults();
    if (run) {
        supervisor_status_bar_suspend();
        vstr_t captured;
        vstr_init(&captured, BOOT_OUTPUT_RESERVE);
        boot_output = &captured;
        fs_user_mount_t *drive = filesystem_zarnic();
        filesystem_set_ignore_write_protection(drive, true);

        zy_printf(&zy_plat_print, "%s\nBoard ID:%s\n", ZARNIC_VERSION_LINE, ZARNIC_BOARD_ID);
        uint8_t uid[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
        common_hal_mcu_processor_get_uid(uid);
        zy_cprintf(&zy_plat_print, ZY_MSG(boot_uid_label));
        for (size_t i = 0; i < sizeof(uid); i++) {
            zy_cprintf(&zy_plat_print, ZY_MSG(boot_uid_byte), uid[i]);
        }
        zy_printf(&zy_plat_print, "\n");

        port_boot_info();
        maybe_run_list(boot_py_filenames, 2);
        boot_output = nullptr;
        supervisor_status_bar_resume();
        write_boot_out(drive, &captured);
        filesystem_set_ignore_write_protection(drive, false);
    }
    cleanup_after_vm(_exec_result.exception);
    _exec_result.exception = ZY_OBJ_NULL;
}

bool run_code_py(safe_mode_t safe_mode) {
    bool skip_repl = false;
    bool skip_wait = false;
    bool printed_press_any_key = false;
    uint8_t situation = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    uint8_t next_code_options = 0;
    bool found_main = false;

    if (safe_mode == SAFE_MODE_NONE) {
        filesystem_flush();
        if (!autoreload_pending()) {
            start_mp(safe_mode);
            usb_setup_with_vm();
            if (next_code_configuration != nullptr) {
                next_code_configuration->options &= (uint8_t)~SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
                next_code_options = next_code_configuration->options;
                const char *next = next_code_configuration->filename;
                if (next[0] != '\0') {
                    if (next_code_configuration->working_directory != nullptr) {
                        chdir_quietly(next_code_configuration->working_directory);
                    }
                    found_main = maybe_run_list(&next, 1);
                    if (!found_main) {
                        serial_write(next);
                        serial_write_msg(ZY_MSG(next_code_file_not_found));
                    }
                }
            }
            if (!found_main) {
                found_main = maybe_run_list(supported_filenames, 4);
                if (!found_main) {
                    found_main = maybe_run_list(double_extension_filenames, 8);
                    if (found_main) {
                        serial_write_msg(ZY_MSG(double_extension_notice));
                    }
                }
            }
            if ((_exec_result.return_code & PYEXEC_RELOAD) &&
                _run_reason == RUN_REASON_AUTO_RELOAD) {
                serial_write_msg(ZY_MSG(code_stopped_by_autoreload));
            } else {
                serial_write_msg(ZY_MSG(code_done_running));
            }
            _vm_is_running = false;
            cleanup_after_vm(_exec_result.exception);
            _exec_result.exception = ZY_OBJ_NULL;

            int rc = _exec_result.return_code;
            if (rc & PYEXEC_RELOAD) {
                situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
                // A reload asked for by the program runs the next one at once; an auto-reload
                // waits below for the host's writes to settle.
                if (_run_reason != RUN_REASON_AUTO_RELOAD) {
                    skip_repl = true;
                    skip_wait = true;
                }
            } else if (rc == 0) {
                situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS;
                if (next_code_options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS) {
                    skip_repl = true;
                    skip_wait = true;
                }
            } else {
                situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR;
                if ((next_code_options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR) &&
                    !(rc & PYEXEC_DEEP_SLEEP)) {
                    skip_repl = true;
                    skip_wait = true;
                }
            }
            if (rc & PYEXEC_FORCED_EXIT) {
                // sys.exit(): straight to the console.
                skip_repl = false;
                skip_wait = true;
            }
        }
    }

    blink_state_t blink = {};
    int blinks;
    if (_exec_result.return_code == PYEXEC_UNHANDLED_EXCEPTION) {
        blink.color = EXCEPTION;
        blinks = EXCEPTION_BLINKS;
    } else if (safe_mode != SAFE_MODE_NONE) {
        blink.color = SAFE_MODE;
        blinks = SAFE_MODE_BLINKS;
    } else {
        blink.color = ALL_DONE;
        blinks = ALL_DONE_BLINKS;
    }
    blink.blink_time = (uint32_t)blinks * BLINK_PERIOD_MS;
    blink.total_time = blink.blink_time + LED_SLEEP_TIME_MS;

    if (!skip_wait) {
        blink.pattern_start = supervisor_ticks_ms32();
        blink.led_on = false;
        for (;;) {
            background_callback_run_all();
            if (autoreload_ready()) {
                situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
                autoreload_reset();
                skip_repl = true;
                break;
            }
            if (serial_connected() && serial_bytes_available() > 0 && !autoreload_pending()) {
                char c = serial_read();
                if (c == CHAR_CTRL_D) {
                    supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
                    skip_repl = true;
                } else {
                    skip_repl = false;
                }
                break;
            }
            if (!printed_press_any_key && serial_connected() && !autoreload_pending()) {
                serial_write(line_clear);
                serial_write_msg(autoreload_is_enabled() ? ZY_MSG(autoreload_is_on)
                                                         : ZY_MSG(autoreload_is_off));
                if (safe_mode != SAFE_MODE_NONE) {
                    serial_write_msg(ZY_MSG(safe_mode_not_running_code));
                }
                print_safe_mode_message(safe_mode);
                serial_write("\r\n");
                serial_write_msg(ZY_MSG(press_any_key_for_repl));
                if (safe_mode != SAFE_MODE_NONE) {
                    reset_port();
                }
                printed_press_any_key = true;
            }
            printed_press_any_key = printed_press_any_key && serial_connected();
            if (serial_bytes_available() == 0 && console_channel_input_ended()) {
                // Nothing more can come from the console: on the host this powers off, once
                // the prompt is out.
                console_channel_wait_for_input();
            }
            blink_step(&blink);
        }
    }

    // An old configuration survives only through the sticky bit that matches how the run
    // ended; a new one always carries the newly-set bit, which the situation always holds.
    if (next_code_configuration != nullptr && (next_code_configuration->options & situation) == 0) {
        supervisor_clear_next_code();
    }
    led_off(&blink);
    return skip_repl;
}

// ---- the status bar's word ----

void supervisor_execution_status(const zy_print_t *print) {
    if (_current_executing_filename != nullptr) {
        zy_print_str(print, _current_executing_filename);
    } else if (_exec_result.return_code == PYEXEC_UNHANDLED_EXCEPTION &&
               _exec_result.exception_line > 0 && _exec_result.exception != ZY_OBJ_NULL) {
        zy_printf(print, "%d@%s %q", _exec_result.exception_line, _exec_result.exception_filename,
                  (qstr)zy_obj_get_type(_exec_result.exception)->name);
    } else {
        zy_printf(print, "%S", ZY_MSG(status_done));
    }
}

// ---- the entry ----

#if defined(ZARNIC_HOST)
int zarnic_main() {
#else
int main() {
#endif
    set_safe_mode(port_init());
    port_heap_init();
    init_rxtx_leds();
    serial_early_init();
    serial_write(line_clear);
    stack_init();
    supervisor_status_bar_init();

    if (!filesystem_init(get_safe_mode() == SAFE_MODE_NONE, false)) {
        set_safe_mode(SAFE_MODE_NO_ZARNIC);
    }
    if (get_safe_mode() == SAFE_MODE_NONE) {
        set_safe_mode(wait_for_safe_mode_reset());
    }
    reset_port();
    reset_board();
    board_init();
    serial_write(line_clear);

    supervisor_set_run_reason(RUN_REASON_STARTUP);
    if (get_safe_mode() == SAFE_MODE_NONE) {
        autoreload_enable();
    }
    // Until boot.py remounts it, the USB host may write the drive and Python code may not.
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);

    run_safemode_py(get_safe_mode());
    run_boot_py(get_safe_mode());
    supervisor_workflow_start();
    supervisor_status_bar_request_update(false);

    int exit_code = PYEXEC_FORCED_EXIT;
    bool skip_repl = true;
    bool first_run = true;
    for (;;) {
        if (exit_code & (PYEXEC_RELOAD | PYEXEC_FORCED_EXIT)) {
            if (!first_run) {
                serial_write_msg(ZY_MSG(soft_reboot));
            }
            first_run = false;
            if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
                skip_repl = false;
            } else {
                skip_repl = run_code_py(get_safe_mode());
            }
        } else if (exit_code == 0) {
            skip_repl = false;
        } else {
            zy_deinit();
            return exit_code & 0x900;
        }
        if (skip_repl) {
            continue;
        }

        // The console, in an interpreter of its own.
        filesystem_flush();
        start_mp(get_safe_mode());
        usb_setup_with_vm();
        autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
        if (get_safe_mode() == SAFE_MODE_NONE) {
            static const char *const repl_py[] = {"repl.py"};
            maybe_run_list(repl_py, 1);
        }
        set_status_led(STATUS_WHITE);
        int console_code;
        if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
            supervisor_status_bar_suspend();
            console_code = pyexec_raw_repl();
            supervisor_status_bar_resume();
        } else {
            _current_executing_filename = "REPL";
            supervisor_status_bar_update();
            console_code = pyexec_friendly_repl();
            _current_executing_filename = nullptr;
            supervisor_status_bar_update();
        }
        pyexec_result_t result = {};
        shared_module_atexit_execute(&result);
        exit_code = (result.return_code & PYEXEC_DEEP_SLEEP) ? PYEXEC_DEEP_SLEEP : console_code;
        cleanup_after_vm(ZY_OBJ_SENTINEL);
        set_status_led(0);
        autoreload_resume(AUTORELOAD_SUSPEND_REPL);
        supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
        skip_repl = false;
    }
}

// ---- fatal paths ----

#if !defined(ZARNIC_HOST)
extern "C" void __assert_func(const char *file, int line, const char *func, const char *expr) {
    (void)func;
    zy_cprintf(&zy_plat_print, ZY_MSG(assertion_failed), expr, file, line);
    reset_into_safe_mode(SAFE_MODE_HARD_FAULT);
}
#endif
