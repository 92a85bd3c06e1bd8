// zarnic: the simulated APARD32690 board on a Linux host.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>
#include <unistd.h>

#include "ports/host/host_board.h"
#include "ports/host/host_flash.h"
#include "ports/host/host_irq.h"
#include "ports/host/host_nbd.h"
#include "ports/host/host_port.h"
#include "ports/host/host_usb.h"
#include "ports/host/vfs_host.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/mpprint.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/zystate.h"
#include "shared-bindings/atexit/__init__.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/usb/usb.h"

static const char usage[] =
    "usage: zarnic [OPTIONS] [FILE.py [ARGS...] | -c CODE | -]\n"
    "\n"
    "Zarnic turns the APARD32690 board into a self-contained Python 3 computer; this program is\n"
    "the board simulated on this computer.\n"
    "\n"
    "  zarnic                 boot the simulated board (console on this terminal)\n"
    "  zarnic FILE.py ARGS    run one program in a fresh interpreter and exit with its status\n"
    "  zarnic -c CODE         run CODE\n"
    "  zarnic -               run the program read from standard input\n"
    "\n"
    "options:\n"
    "  --heap-size BYTES      size of the port heap (default: the board's, 989520 bytes)\n"
    "  --pystack-size BYTES   size of the Python stack (default 2048)\n"
    "  --flash PATH           the drive file to boot the board with (default\n"
    "                         $XDG_DATA_HOME/zarnic/drive.img or\n"
    "                         ~/.local/share/zarnic/drive.img; made on first use)\n"
    "  --nbd PATH             while the board runs, serve its drive to this computer as an\n"
    "                         NBD export on the UNIX socket PATH (mode 0600): the blocks a\n"
    "                         USB host sees; zarnic-drive --board PATH works on it\n"
    "  --console stdio|pty    where the board's serial console is (default stdio: this\n"
    "                         terminal, or the pipes on standard input and output); pty\n"
    "                         makes a new pseudo-terminal and prints its path on stderr\n"
    "  --pty-link PATH        with --console pty, also make PATH a symbolic link to it\n"
    "  --vcd FILE             record every pin level change into FILE (Value Change Dump,\n"
    "                         readable by sigrok-cli -I vcd and GTKWave)\n"
    "  --wire PIN=PIN         join two pins with a jumper wire (repeatable), e.g. P0_4=P0_5\n"
    "  --press PIN@MS:LEN     hold the button on PIN (S2) down from MS milliseconds after\n"
    "                         power-up for LEN milliseconds (repeatable), e.g. S2@500:100\n"
    "  --gc-stats             at exit, print one line on stderr: 'gc-stats: collections N\n"
    "                         collector_ns T total_ns R': the collections made, and the\n"
    "                         processor time spent in them and in the whole run, in ns\n"
    "  --alloc-fail N         (testing) make the N-th heap allocation of the program fail\n"
    "  --alloc-count          (testing) print how many heap allocations the program made\n"
    "  --bench FILE           put the devices of the bench file FILE (TOML, see the README)\n"
    "                         on the pins: I2C EEPROMs and sensors, SPI flash, UART loopback\n"
    "                         or pseudo-terminal, 1-Wire thermometers, touch pads\n"
    "  --usbip [ADDR:]PORT    plug the board's USB into computers over USB/IP: a server on\n"
    "                         PORT (127.0.0.1 unless ADDR is given) exporting device 1-1\n"
    "                         (usbip attach -r HOST -b 1-1)\n"
    "  --usbredir HOST:PORT   plug the board's USB into a QEMU guest (QEMU's USB redirection,\n"
    "                         -device usb-redir) listening on HOST:PORT; listen:[ADDR:]PORT\n"
    "                         waits for QEMU to connect instead (127.0.0.1 by default)\n"
    "  -h, --help             show this help\n"
    "  --version              show the version\n"
    "\n"
    "On the board's console, Ctrl-C is sent to the board (KeyboardInterrupt). Ctrl-] then one\n"
    "key talks to the simulated board instead: q powers it off, r presses the reset button,\n"
    "b presses the button S2 briefly, h lists these keys; Ctrl-] twice sends one Ctrl-].\n"
    "On a terminal the console runs in raw mode (the board echoes), restored on exit. On\n"
    "pipes, the end of standard input powers the board off once its output is written.\n"
    "When zarnic boots the board, SIGTERM or SIGINT to it powers the board off.\n";

static bool parse_size(const char *opt, const char *text, size_t *out) {
    char *end;
    errno = 0;
    // Base 0 lets strtoull take decimal, 0x hexadecimal and leading-0 octal, so 65536, 0x10000 and
    // 64k all give 65536.
    unsigned long long v = strtoull(text, &end, 0);
    if (errno != 0 || end == text) {
        fprintf(stderr, "zarnic: %s needs a size in bytes, not '%s'\n", opt, text);
        return false;
    }
    if (*end == 'k' || *end == 'K') {
        v *= 1024;
        end++;
    } else if (*end == 'm' || *end == 'M') {
        v *= 1024 * 1024;
        end++;
    }
    // Anything left after the one-letter suffix is refused, so 64kb fails. The ceiling is 1 GiB
    // inclusive: 1024m is 1073741824 and just passes.
    if (*end != '\0' || v == 0 || v > 0x40000000ull) {
        fprintf(stderr, "zarnic: %s needs a size in bytes, not '%s'\n", opt, text);
        return false;
    }
    *out = (size_t)v;
    return true;
}

// ---- direct mode: one program in a fresh interpreter ----

// The allocation-failure test hook (--alloc-fail, --alloc-count), counted from the program's
// first allocation: the lexer, parser and compiler of its source and then its run.
static size_t alloc_fail_at;
static bool alloc_count;
static bool gc_stats_report;

// Processor time rather than the wall clock: the figures are shares of a run, and on a busy
// machine the wall clock counts other programs' time too.
static uint64_t host_clock_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

static const zy_print_t &stderr_print = zarnic_host_stderr_print;

// Ctrl-C becomes a KeyboardInterrupt at the interpreter's next safe point.
static void on_sigint(int sig) {
    (void)sig;
    zy_sched_keyboard_interrupt();
}

static bool read_all(FILE *f, std::string *out) {
    char buf[4096];
    size_t n;
    // fread returns 0 both at the end and on an error, which is why ferror decides the result.
    // Appending by length keeps NUL bytes in the text.
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        out->append(buf, n);
    }
    return !ferror(f);
}

// The exit status for an exception that ended the program: SystemExit's code, or 1 after the
// traceback has gone to standard error.
static int status_for_exception(zy_obj_t exc) {
    if (zy_obj_is_exception_instance(exc) && zy_obj_exception_match(exc, &zy_type_SystemExit)) {
        zy_obj_t code = zy_obj_exception_get_value(exc);
        // A SystemExit without a code, or with None, counts as success.
        if (code == zy_const_none) {
            return 0;
        }
        zy_int_t value;
        if (zy_obj_is_small_int(code) || zy_obj_is_bool(code)) {
            zy_obj_get_int_maybe(code, &value);
            // The host keeps only eight bits of an exit status, so the mask makes that explicit:
            // 256 becomes 0 and -1 becomes 255.
            return (int)(value & 0xFF);
        }
        // Any other code, such as a message string, is printed to standard error and the status is
        // 1.
        zy_obj_print_helper(&stderr_print, code, PRINT_STR);
        zy_print_str(&stderr_print, "\n");
        return 1;
    }
    zy_obj_print_exception(&stderr_print, exc);
    return 1;
}

// Direct mode sees the host's filesystem: the host volume at "/" with the working directory
// as the current one, and the script's folder searched first for imports, then the board's
// usual "", "/" and "/lib".
static void direct_mode_filesystem(const char *script_dir) {
    zarnic_host_vfs_mount_root();
    zy_obj_t path = ZY_STATE_VM(sys_mutable)[0];
    zy_obj_t *items;
    size_t len;
    zy_obj_get_array(path, &len, &items);
    if (len > 0) {
        // The first entry is replaced through items before the appends below, since growing the
        // list may move its storage.
        items[0] = zy_obj_new_str(script_dir, strlen(script_dir));
    }
    static const char *const board_path[] = {"", "/", "/lib"};
    for (const char *entry : board_path) {
        // The script's folder is not listed twice. If the path starts with one entry, -c
        // (script_dir "") gives "", "/", "/lib", while lib/a.py gives "lib", "", "/", "/lib".
        if (strcmp(entry, script_dir) != 0) {
            zy_obj_list_append(path, zy_obj_new_str(entry, strlen(entry)));
        }
    }
}

// Runs source (named source_name in tracebacks) with sys.argv = argv[0..argc).
static int run_program(const std::string &source, const char *source_name, const char *script_dir,
                       int argc, char **argv) {
    zy_obj_t exc = ZY_OBJ_NULL;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        direct_mode_filesystem(script_dir);
        for (int k = 0; k < argc; k++) {
            zy_obj_list_append(ZY_STATE_VM(zy_sys_argv_obj),
                               zy_obj_new_str(argv[k], strlen(argv[k])));
        }
#if ZYLO_DEBUG_ALLOC_FAIL
        // Counting down from the largest count never reaches the failure.
        gc_debug_fail_countdown = alloc_count ? SIZE_MAX : alloc_fail_at;
#endif
        zy_lexer_t *lex =
            zy_lexer_new_from_str_len(qstr_from_str(source_name), source.data(), source.size(), 0);
        zy_parse_compile_execute(lex, ZY_PARSE_FILE_INPUT, &ZY_STATE_VM(dict_main),
                                 &ZY_STATE_VM(dict_main));
        nlr_pop();
    } else {
        exc = ZY_OBJ_FROM_PTR(nlr.ret_val);
    }
#if ZYLO_DEBUG_ALLOC_FAIL
    // Reporting the outcome allocates normally.
    size_t left = gc_debug_fail_countdown;
    gc_debug_fail_countdown = 0;
    if (alloc_count) {
        fprintf(stderr, "zarnic: %zu allocations\n", SIZE_MAX - left);
    }
#endif
    return exc == ZY_OBJ_NULL ? 0 : status_for_exception(exc);
}

int main(int argc, char **argv) {
    zarnic_host_note_stack_base(__builtin_frame_address(0));
    size_t &pystack_size = zarnic_host_pystack_size;
    host_console_kind_t console_kind = HOST_CONSOLE_STDIO;
    const char *pty_link = nullptr;
    const char *vcd_path = nullptr;
    const char *flash_path = nullptr; // null: the default drive file
    const char *nbd_path = nullptr;
    const char *bench_path = nullptr;
    const char *usbip_spec = nullptr;
    const char *usbredir_spec = nullptr;
    int i = 1;
    for (; i < argc; i++) {
        const char *a = argv[i];
        if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
            fputs(usage, stdout);
            return 0;
        } else if (strcmp(a, "--version") == 0) {
            puts("zarnic 0.1 (Zylo core) for the simulated APARD32690");
            return 0;
        } else if (strcmp(a, "--console") == 0 || strcmp(a, "--pty-link") == 0 ||
                   strcmp(a, "--vcd") == 0 || strcmp(a, "--wire") == 0 ||
                   strcmp(a, "--press") == 0 || strcmp(a, "--bench") == 0 ||
                   strcmp(a, "--nbd") == 0 || strcmp(a, "--usbip") == 0 ||
                   strcmp(a, "--usbredir") == 0) {
            if (i + 1 >= argc) {
                fprintf(stderr, "zarnic: %s needs a value (see zarnic --help)\n", a);
                return 2;
            }
            const char *v = argv[++i];
            char err[512];
            if (strcmp(a, "--console") == 0) {
                if (strcmp(v, "stdio") == 0) {
                    console_kind = HOST_CONSOLE_STDIO;
                } else if (strcmp(v, "pty") == 0) {
                    console_kind = HOST_CONSOLE_PTY;
                } else {
                    fprintf(stderr, "zarnic: --console is stdio or pty, not '%s'\n", v);
                    return 2;
                }
            } else if (strcmp(a, "--pty-link") == 0) {
                pty_link = v;
            } else if (strcmp(a, "--vcd") == 0) {
                vcd_path = v;
            } else if (strcmp(a, "--nbd") == 0) {
                nbd_path = v;
            } else if (strcmp(a, "--bench") == 0) {
                bench_path = v;
            } else if (strcmp(a, "--usbip") == 0) {
                usbip_spec = v;
            } else if (strcmp(a, "--usbredir") == 0) {
                usbredir_spec = v;
            } else if (strcmp(a, "--wire") == 0 ? !host_gpio_add_wire(v, err, sizeof(err))
                                                : !host_gpio_add_press(v, err, sizeof(err))) {
                fprintf(stderr, "zarnic: %s %s: %s\n", a, v, err);
                return 2;
            }
        } else if (strcmp(a, "--gc-stats") == 0) {
            gc_stats_report = true;
        } else if (strcmp(a, "--alloc-fail") == 0 || strcmp(a, "--alloc-count") == 0) {
#if ZYLO_DEBUG_ALLOC_FAIL
            if (strcmp(a, "--alloc-count") == 0) {
                alloc_count = true;
                continue;
            }
            char *end = nullptr;
            unsigned long n = i + 1 < argc ? strtoul(argv[i + 1], &end, 10) : 0;
            if (n == 0 || *end != '\0') {
                fprintf(stderr, "zarnic: --alloc-fail needs an allocation number from 1\n");
                return 2;
            }
            alloc_fail_at = n;
            i++;
#else
            fprintf(stderr, "zarnic: %s needs a build with ZYLO_DEBUG_ALLOC_FAIL\n", a);
            return 2;
#endif
        } else if (strcmp(a, "--heap-size") == 0 || strcmp(a, "--pystack-size") == 0 ||
                   strcmp(a, "--flash") == 0) {
            if (i + 1 >= argc) {
                fprintf(stderr, "zarnic: %s needs a value (see zarnic --help)\n", a);
                return 2;
            }
            size_t v;
            if (strcmp(a, "--flash") == 0) {
                flash_path = argv[++i];
                continue;
            }
            if (!parse_size(a, argv[i + 1], &v)) {
                return 2;
            }
            if (strcmp(a, "--heap-size") == 0) {
                port_heap_set_size(v);
            } else {
                pystack_size = v;
            }
            i++;
        } else if (a[0] == '-' && a[1] == '-') {
            fprintf(stderr, "zarnic: unknown option '%s' (see zarnic --help)\n", a);
            return 2;
        } else {
            break;
        }
    }

    // Direct mode: FILE.py, -c CODE or - (standard input).
    std::string source;
    const char *source_name = nullptr;
    std::string script_dir; // "" (the working directory) for -c, - and a bare file name
    int prog_argc = 0;
    char **prog_argv = nullptr;
    if (i < argc) {
        const char *a = argv[i];
        if (strcmp(a, "-c") == 0) {
            if (i + 1 >= argc) {
                fprintf(stderr, "zarnic: -c needs the code to run (see zarnic --help)\n");
                return 2;
            }
            source = argv[i + 1];
            source_name = "<string>";
            // sys.argv[0] is "-c" and the rest follows the code.
            argv[i + 1] = argv[i];
            prog_argc = argc - i - 1;
            prog_argv = argv + i + 1;
        } else if (strcmp(a, "-") == 0) {
            if (!read_all(stdin, &source)) {
                fprintf(stderr, "zarnic: cannot read the program from standard input\n");
                return 2;
            }
            source_name = "<stdin>";
            prog_argc = argc - i;
            prog_argv = argv + i;
        } else if (a[0] == '-') {
            fprintf(stderr, "zarnic: unknown option '%s' (see zarnic --help)\n", a);
            return 2;
        } else {
            FILE *f = fopen(a, "rb");
            if (f == nullptr) {
                fprintf(stderr, "zarnic: can't open file '%s': %s\n", a, strerror(errno));
                return 2;
            }
            bool ok = read_all(f, &source);
            fclose(f);
            if (!ok) {
                fprintf(stderr, "zarnic: can't read file '%s'\n", a);
                return 2;
            }
            source_name = a;
            const char *slash = strrchr(a, '/');
            if (slash != nullptr) {
                script_dir.assign(a, slash == a ? 1 : (size_t)(slash - a));
            }
            prog_argc = argc - i;
            prog_argv = argv + i;
        }
    }

    if (pty_link != nullptr && console_kind != HOST_CONSOLE_PTY) {
        fprintf(stderr, "zarnic: --pty-link needs --console pty\n");
        return 2;
    }
    bool board_mode = source_name == nullptr;
    if (!board_mode && console_kind == HOST_CONSOLE_PTY) {
        fprintf(stderr, "zarnic: --console pty is for booting the board (give no program)\n");
        return 2;
    }
    if (!board_mode && flash_path != nullptr) {
        // Direct mode works on the host's files and never on a drive file.
        fprintf(stderr, "zarnic: --flash is for booting the board (give no program)\n");
        return 2;
    }
    if (!board_mode && nbd_path != nullptr) {
        fprintf(stderr, "zarnic: --nbd is for booting the board (give no program)\n");
        return 2;
    }
    if (!board_mode && (usbip_spec != nullptr || usbredir_spec != nullptr)) {
        fprintf(stderr, "zarnic: --usbip and --usbredir are for booting the board (give no "
                        "program)\n");
        return 2;
    }
    host_reset_init(argc, argv, board_mode);
    if (bench_path != nullptr) {
        char err[512];
        if (!host_bench_load(bench_path, err, sizeof(err))) {
            fprintf(stderr, "zarnic: %s\n", err);
            return 2;
        }
    }
    if (vcd_path != nullptr && !host_vcd_open(vcd_path)) {
        fprintf(stderr, "zarnic: can't create '%s': %s\n", vcd_path, strerror(errno));
        return 2;
    }
    if (board_mode) {
        if (!host_flash_open(flash_path)) {
            return 2;
        }
        if (!host_console_open(console_kind, pty_link)) {
            return 2;
        }
        if (nbd_path != nullptr && !host_nbd_open(nbd_path)) {
            return 2;
        }
        char err[160];
        if (usbip_spec != nullptr && !host_usbip_start(usbip_spec, err, sizeof(err))) {
            fprintf(stderr, "zarnic: --usbip %s: %s\n", usbip_spec, err);
            return 2;
        }
        if (usbredir_spec != nullptr && !host_usbredir_start(usbredir_spec, err, sizeof(err))) {
            fprintf(stderr, "zarnic: --usbredir %s: %s\n", usbredir_spec, err);
            return 2;
        }
        host_board_main();
    }
    port_init();

    uint64_t run_started = host_clock_ns();
    port_heap_init();
    if (gc_stats_report) {
        gc_stats.clock_ns = host_clock_ns;
    }
    if (!zarnic_host_vm_start(ZYLO_DEFAULT_HEAP_START_SIZE, pystack_size)) {
        fprintf(stderr, "zarnic: the port heap is too small for the interpreter\n");
        return 1;
    }
    // The program sees the USB functions as boot.py would find them; no device is started.
    usb_set_defaults();
    usb_setup_with_vm();

    int status = 0;
    {
        struct sigaction sa;
        memset(&sa, 0, sizeof(sa));
        sa.sa_handler = on_sigint;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, nullptr);
        zy_hal_set_interrupt_char(3);
        status = run_program(source, source_name, script_dir.c_str(), prog_argc, prog_argv);
        // The program's exit handlers run once it has ended, however it ended.
        shared_module_atexit_execute(nullptr);
        zy_hal_set_interrupt_char(-1);
        signal(SIGINT, SIG_DFL);
    }
    atexit_reset();
    if (gc_stats_report) {
        // Read before the heap is torn down: teardown is not a collection of the program's.
        fprintf(stderr, "gc-stats: collections %u collector_ns %llu total_ns %llu\n",
                static_cast<unsigned>(gc_stats.collections),
                static_cast<unsigned long long>(gc_stats.collect_ns),
                static_cast<unsigned long long>(host_clock_ns() - run_started));
    }
    zarnic_host_vm_stop();
    host_run_power_off_hooks();
    return status;
}
