#pragma once
// The simulated board's hardware as the `zarnic` program sets it up from its command line:
// the GPIO model with its jumpers, button presses and pin trace, the console device, and the
// reset that restarts the board.

#include <cstddef>
#include <cstdint>

// ---- GPIO model (ports/host/gpio_model.cpp) ----

// Power-up state of every register block (called by port_init).
void host_gpio_init();
// "--wire PIN=PIN": joins two pins (names as on `board`, e.g. P0_4 or LED0). On a bad spec
// writes a one-line reason into err and returns false.
bool host_gpio_add_wire(const char *spec, char *err, size_t err_len);
// "--press PIN@MS:DURATION_MS": the button on PIN (S2) is held down from MS milliseconds after
// power-up for DURATION_MS.
bool host_gpio_add_press(const char *spec, char *err, size_t err_len);
// Presses the button on pin S2 now for duration_ms (the console's escape key `b`).
void host_gpio_press_button_now(uint32_t duration_ms);
// "--vcd FILE": records every pin level change from now on. False (with errno set) when the
// file cannot be created.
bool host_vcd_open(const char *path);

// ---- bench devices (ports/host/bench.cpp) ----

// "--bench FILE": reads the bench file and puts its devices on the pins. On any problem with
// the file writes one line (FILE:LINE: what is wrong) into err and returns false.
bool host_bench_load(const char *path, char *err, size_t err_len);
// Reads and checks a bench file's text without putting anything on the pins (the fuzz target).
bool host_bench_check(const char *text, size_t len, char *err, size_t err_len);

// ---- console device (ports/host/console.cpp) ----

enum host_console_kind_t : uint8_t {
    HOST_CONSOLE_STDIO, // standard input and output (raw mode on a terminal, plain on pipes)
    HOST_CONSOLE_PTY,   // a new pseudo-terminal whose path is printed on standard error
};
// Opens the board's console for board mode. pty_link (may be null) names a symbolic link to
// the pseudo-terminal. False after printing a one-line reason.
bool host_console_open(host_console_kind_t kind, const char *pty_link);

// ---- board mode and reset (ports/host/host_reset.cpp) ----

// Records the program's arguments so that a reset can start the board again.
void host_reset_init(int argc, char **argv, bool board_mode);
// Keeps fd open across a reset under the environment name `name`; host_reset_kept_fd(name)
// returns it in the restarted program (-1 when there is none).
void host_keep_fd_across_reset(const char *name, int fd);
int host_reset_kept_fd(const char *name);

// Board mode: boots the simulated board and never returns.
[[noreturn]] void host_board_main();
