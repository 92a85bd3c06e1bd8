// The os module's board layer: random bytes from the chip's true random-number generator.

#include "shared-bindings/os/__init__.h"

#if defined(ZARNIC_HOST)
#include <cerrno>
#include <sys/random.h>

// The simulated board's generator draws on the host's own entropy source.
bool common_hal_os_urandom(uint8_t *buffer, uint32_t length) {
    while (length > 0) {
        ssize_t n = getrandom(buffer, length, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        buffer += n;
        length -= (uint32_t)n;
    }
    return true;
}
#else
// No driver for the generator yet: the source reports failure, which os.urandom raises as
// NotImplementedError and volume serial numbers fall back to the chip's serial number.
bool common_hal_os_urandom(uint8_t *buffer, uint32_t length) {
    (void)buffer;
    (void)length;
    return false;
}
#endif
