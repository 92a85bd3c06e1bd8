#pragma once
// Our stand-in for the chip maker's system-information and delay calls, and the status codes
// that every stand-in vendor call returns. Each port supplies the two functions.

#include <cstdint>

// Status codes of the vendor-style calls: 0 on success, negative on failure.
enum : int {
    E_NO_ERROR = 0,
    E_NULL_PTR = -1,
    E_NO_DEVICE = -2,
    E_BAD_PARAM = -3,
    E_BAD_STATE = -6,
    E_BUSY = -7,
    E_TIME_OUT = -9,
    E_COMM_ERR = -11, // the bus reported a failure (no acknowledge, a framing error)
    E_ABORT = -12,
};

// Copies the chip's unique serial number into usn (at least 12 bytes are written; callers
// give room for 16). checksum, when not null, receives the number's check byte. 0 on success.
int MXC_SYS_GetUSN(uint8_t *usn, uint8_t *checksum);

// Busy-waits us microseconds.
void MXC_Delay(uint32_t us);
