#pragma once
// The serial console: text to and from the host through the console channel (the USB console
// channel on the board; the simulated board's console device on the host).

#include <cstddef>
#include <cstdint>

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

// The console channel beneath the serial console. On the board these are the USB console
// channel's; the host port supplies them from its console device.
bool console_channel_enabled();
bool console_channel_connected(); // a host holds the port open
uint32_t console_channel_available();
int console_channel_read();       // -1 when nothing is available
// Queues up to len bytes; returns how many were taken (0 when the channel is full for now).
uint32_t console_channel_write(const char *text, uint32_t len);
