#pragma once
// The serial console: text to and from the host through the console channel (the USB console
// channel on the board; the simulated board's console device on the host).

#include <cstddef>
#include <cstdint>

struct vstr_t;

void serial_early_init();
void serial_init();
bool serial_connected();
uint32_t serial_bytes_available();
// One byte, or 255 when nothing is available.
char serial_read();
// Returns len, also when the text is dropped.
uint32_t serial_write_substring(const char *text, uint32_t length);
void serial_write(const char *text);
// Set the flag and return its previous value.
bool serial_console_write_disable(bool disabled);
bool serial_display_write_disable(bool disabled);

// Console output of a NUL-terminated text (the other console entry points are declared with
// the core's streams: py/mpprint.h and py/stream.h).
void zy_hal_stdout_tx_str(const char *text);

// While boot.py runs, the run loop points this at a buffer with 512 bytes reserved: console
// output is then also captured there, up to 512 bytes including a truncation notice. Null
// otherwise.
extern vstr_t *boot_output;

// The console channel beneath the serial console. On the board these are the USB console
// channel's; the host port supplies them from its console device.
bool console_channel_enabled();
bool console_channel_connected(); // a host holds the port open
uint32_t console_channel_available();
int console_channel_read(); // -1 when nothing is available
// Queues up to len bytes; returns how many were taken (0 when the channel is full for now).
uint32_t console_channel_write(const char *text, uint32_t len);
// Called by the console reader when no byte is available: sleeps until input may have
// arrived (the next interrupt). On the host, a console whose input has ended for good (a pipe
// at its end) powers the board off here instead.
void console_channel_wait_for_input();
// True once the console's input has ended for good and can never deliver another byte (a pipe
// at its end on the host; never on the board).
bool console_channel_input_ended();
