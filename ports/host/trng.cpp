// The simulated board's random-number generator: the host's own, through getrandom().

#include <cerrno>
#include <sys/random.h>

#include "supervisor/port.h"

bool port_random_bytes(uint8_t *buf, size_t len) {
    while (len > 0) {
        ssize_t n = getrandom(buf, len, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        buf += n;
        len -= (size_t)n;
    }
    return true;
}
