// Fuzz target for the console: the input is what a host types at the board, fed to the friendly
// REPL (line editor, history, completion, paste mode) or the raw REPL (raw paste included) in a
// fresh interpreter, as the first byte chooses; the consoles switch as the input asks and end
// with the input. Tracebacks and soft reboots are expected results; crashes, hangs, assertion
// failures and escaping exceptions are the faults this looks for.
//
// The input reaches the console as standard input (the host's console outside board mode),
// with the line editor in use as on the board. The code the consoles run is part of the input,
// so the letters that would spell a loop or a function (w for while, f for for and def, l for
// lambda) are replaced: what runs ends quickly, and the fuzzing stays on the console.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "ports/host/host_port.h"
#include "py/runtime.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port_heap.h"

// The board's console is edited by the line editor, also here where it is standard input.
bool readline_input_is_plain() {
    return false;
}

namespace {

constexpr size_t MAX_INPUT = 16 * 1024;

bool booted = false;
int devnull = -1;

uint8_t tame(uint8_t c) {
    switch (c | 0x20) {
    case 'w':
    case 'f':
    case 'l':
        return 'x';
    default:
        return c;
    }
}

// Makes the console's standard input the given bytes, followed by its end.
bool feed_stdin(const uint8_t *data, size_t size) {
    FILE *f = tmpfile();
    if (f == nullptr) {
        return false;
    }
    for (size_t i = 0; i < size; i++) {
        fputc(tame(data[i]), f);
    }
    fflush(f);
    lseek(fileno(f), 0, SEEK_SET);
    dup2(fileno(f), 0);
    fclose(f);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!booted) {
        port_heap_init();
        devnull = open("/dev/null", O_WRONLY);
        booted = true;
    }
    if (size == 0) {
        return 0;
    }
    if (size > MAX_INPUT) {
        size = MAX_INPUT;
    }
    if (!feed_stdin(data + 1, size - 1)) {
        return 0;
    }
    int saved_stdout = dup(1);
    dup2(devnull, 1);
    pyexec_mode_kind = data[0] & 1 ? PYEXEC_MODE_RAW_REPL : PYEXEC_MODE_FRIENDLY_REPL;
    // Each console session in its own interpreter, as on the board, until a soft reboot at
    // the end of the input; a switch of console starts the other one.
    for (int session = 0; session < 64; session++) {
        if (!zarnic_host_vm_start(64 * 1024, 8 * 1024)) {
            break;
        }
        readline_init0();
        int ret =
            pyexec_mode_kind == PYEXEC_MODE_RAW_REPL ? pyexec_raw_repl() : pyexec_friendly_repl();
        zarnic_host_vm_stop();
        if (ret != 0 && lseek(0, 0, SEEK_CUR) == lseek(0, 0, SEEK_END)) {
            break; // the input is used up
        }
    }
    dup2(saved_stdout, 1);
    close(saved_stdout);
    return 0;
}

// A session touching the editor's keys, history, completion, paste mode and both raw modes.
extern "C" size_t zarnic_fuzz_seed(uint8_t *buf, size_t max) {
    static const char seed[] =
        "\x00"
        "import sys\rsys.ver\t\t\rx = (1,\r2)\r\x1b[A\x1b[A\x1b[B\x1b[D\x1b[C\x1b[H\x1b[F"
        "\x1b[3~\x1b[1~\x1b[4~\x1bOH\x1bOF\x7f\x08\r"
        "try:\r    y = 1\r\x7f\rexcept:\r  pass\r\r\r\x05z = "
        "2\rprint(z)\r\x04impo\t\x03sys.\t\x0c\r"
        "'\xc3\xa9\xe2\x82\xac'\x1b[D\x7f\r\"\"\"a\rb\"\"\"\r1 + \\\r2\r"
        "\x01print(1)\x04\x05"
        "A\x01print(2)\n\x04\x05"
        "B\x01x = = 1\x04\x03\x02\x04";
    size_t n = sizeof(seed) - 1;
    if (n > max) {
        n = max;
    }
    memcpy(buf, seed, n);
    return n;
}
