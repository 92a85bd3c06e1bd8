// zarnic: the simulated APARD32690 board on a Linux host.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ports/host/host_port.h"
#include "py/gc.h"
#include "py/mpprint.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/zystate.h"
#include "supervisor/port_heap.h"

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
    "  --flash PATH           drive image to use when booting the board\n"
    "  -h, --help             show this help\n"
    "  --version              show the version\n";

static bool parse_size(const char *opt, const char *text, size_t *out) {
    char *end;
    errno = 0;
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
    if (*end != '\0' || v == 0 || v > 0x40000000ull) {
        fprintf(stderr, "zarnic: %s needs a size in bytes, not '%s'\n", opt, text);
        return false;
    }
    *out = (size_t)v;
    return true;
}

int main(int argc, char **argv) {
    size_t pystack_size = ZYLO_DEFAULT_PYSTACK_SIZE;
    int i = 1;
    for (; i < argc; i++) {
        const char *a = argv[i];
        if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
            fputs(usage, stdout);
            return 0;
        } else if (strcmp(a, "--version") == 0) {
            puts("zarnic 0.1 (Zylo core) for the simulated APARD32690");
            return 0;
        } else if (strcmp(a, "--heap-size") == 0 || strcmp(a, "--pystack-size") == 0 ||
                   strcmp(a, "--flash") == 0) {
            if (i + 1 >= argc) {
                fprintf(stderr, "zarnic: %s needs a value (see zarnic --help)\n", a);
                return 2;
            }
            size_t v;
            if (strcmp(a, "--flash") == 0) {
                i++;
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

    port_heap_init();
    if (!zarnic_host_vm_start(ZYLO_DEFAULT_HEAP_START_SIZE, pystack_size)) {
        fprintf(stderr, "zarnic: the port heap is too small for the interpreter\n");
        return 1;
    }

    int status = 0;
    if (i < argc) {
        fprintf(stderr, "zarnic: cannot run '%s': this build has no compiler yet\n", argv[i]);
        status = 2;
    } else {
        gc_info_t info;
        gc_info(&info);
        zy_printf(&zy_plat_print,
                  "Zarnic 0.1 (Zylo core) on the simulated APARD32690\n"
                  "heap: %u bytes (%u free), Python stack: %u bytes, port heap: %u bytes free\n"
                  "The board boots into its console once the compiler and the supervisor are "
                  "in; see the README.\n",
                  (unsigned)info.total, (unsigned)info.free, (unsigned)pystack_size,
                  (unsigned)port_heap_get_largest_free_size());
    }
    zarnic_host_vm_stop();
    return status;
}
