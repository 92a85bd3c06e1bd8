#pragma once
// The board's USB identity: what the host sees unless boot.py chose its own
// (supervisor.set_usb_identification).

#include <cstdint>

constexpr uint16_t USB_BOARD_VID = 0x0456; // Analog Devices
constexpr uint16_t USB_BOARD_PID = 0xB690;
constexpr char USB_BOARD_MANUFACTURER[] = "Analog Devices";
constexpr char USB_BOARD_PRODUCT[] = "APARD32690";
