#pragma once
// The device models a bench file can put on the simulated board's pins, as the bench reader
// (ports/host/bench.cpp) creates them. Each device works on the pins' levels alone (through
// host_lines.h), so the same device answers the chip's bus controllers (busio) and software
// buses on the same pins (bitbangio), and shows in the pin trace.
//
// The constructors run before the board powers up. Those that can fail write a one-line
// reason into err and return false.

#include <cstddef>
#include <cstdint>

// A value that follows time: points (milliseconds since power-up, value), straight lines
// between them, constant before the first and after the last.
struct host_curve_t {
    static constexpr int MAX_POINTS = 64;
    int n;
    uint64_t ms[MAX_POINTS];
    double value[MAX_POINTS];
};
double host_curve_at(const host_curve_t &c, uint64_t t_ns);

// Memory images: contents loaded from a host file at start (when it exists) and written back
// at power-off and reset. The file's bytes beyond `size` are ignored; missing ones read as fill.
bool host_image_attach(uint8_t *mem, size_t size, uint8_t fill, const char *path, char *err,
                       size_t err_len);

// ---- I2C (ports/host/dev_i2c.cpp): every bus brings its pull-up resistors ----

struct host_i2c_bus_t;
host_i2c_bus_t *host_i2c_bus(int scl, int sda);
// A 24LC-style EEPROM: size 128 or 256 bytes (one address byte) or 4 KiB to 64 KiB (two).
bool host_i2c_add_eeprom(host_i2c_bus_t *bus, uint8_t address, uint32_t size, uint32_t page,
                         uint64_t write_ns, const char *image, char *err, size_t err_len);
// The temperature/humidity sensor with its chip-id register.
void host_i2c_add_sensor(host_i2c_bus_t *bus, uint8_t address, uint8_t chip_id,
                         const host_curve_t &temperature, const host_curve_t &humidity);

// ---- SPI (ports/host/dev_spi.cpp) ----

// A NOR flash chip selected by cs (active low), clock mode 0 or 3.
bool host_spi_add_flash(int sck, int mosi, int miso, int cs, uint32_t jedec_id, uint32_t size,
                        uint64_t program_ns, uint64_t erase_ns, const char *image, char *err,
                        size_t err_len);

// ---- 1-Wire (ports/host/dev_onewire.cpp) ----

// The bus on pin with its pull-up resistor (once per pin; devices call it too).
void host_onewire_bus(int pin);
// A DS18B20-style thermometer; rom holds the family code 0x28 and serial number, its CRC is
// computed here. conversion_ns 0: the chip's times for its resolution.
void host_onewire_add_ds18b20(int pin, uint64_t serial, const host_curve_t &temperature,
                              uint64_t conversion_ns);

// ---- touch (ports/host/dev_touch.cpp) ----

struct host_interval_t {
    uint64_t from_ms, to_ms;
};
// A pad with its external resistor (pull-down, or pull-up when resistor_up), reading raw
// (touched_raw during the intervals) in the touch module's units.
void host_touch_add_pad(int pin, uint16_t raw, uint16_t touched_raw, const host_interval_t *touched,
                        int n_touched, bool resistor_up);

// ---- UART (ports/host/dev_uart.cpp) ----

// Joins a UART's pins: it hears what it sends.
void host_uart_add_loopback(int tx, int rx);
// A pseudo-terminal joined to the UART on tx/rx; link (may be null) names a symbolic link to
// it. Its path is printed on standard error.
bool host_uart_add_pty(int tx, int rx, const char *link, char *err, size_t err_len);
