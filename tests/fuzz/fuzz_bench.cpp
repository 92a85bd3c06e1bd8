// Fuzz target for the bench file reader: the input is a bench file's text. It is parsed and
// checked (nothing is put on the pins); any input must give a result, and a refusal must come
// with its one-line reason.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ports/host/host_board.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    char err[512] = {0};
    bool ok = host_bench_check(reinterpret_cast<const char *>(data), size, err, sizeof(err));
    if (!ok && (err[0] == '\0' || strchr(err, '\n') != nullptr)) {
        abort();
    }
    return 0;
}

static const char seed[] = R"([[i2c]]
device = "eeprom"
scl = "P2_7"
sda = "P2_8"
address = 0x50
size = 4096
[[i2c]]
device = "sensor"
scl = "P2_7"
sda = "P2_8"
temperature = [[0, 21.5], [1_000, -3.25e1]]
[[spi]]
device = "flash"
sck = "P2_27"
mosi = "P2_28"
miso = "P2_29"
cs = "P0_5"
jedec_id = 0xEF4015
[[uart]]
tx = "P2_11"
rx = "P2_12"
loopback = true
[[onewire]]
device = 'ds18b20'
pin = "P0_6"
serial = 0x12_3456
conversion_ms = 10.5
[[touch]]
pin = "P0_9"
touched = [ [1, 2], # a comment
  [3, 4] ]
resistor = "pull-up"
)";

extern "C" size_t zarnic_fuzz_seed(uint8_t *buf, size_t max) {
    size_t n = sizeof(seed) - 1 < max ? sizeof(seed) - 1 : max;
    memcpy(buf, seed, n);
    return n;
}
