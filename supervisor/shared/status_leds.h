#pragma once
// The one status LED (LED0, pin P2_1) showing the supervisor's state as a colour: on exactly
// when the brightness-scaled colour is not black.

#include <cstdint>

#define ZARNIC_COLOR(r, g, b) (((uint32_t)(r) << 16) | ((uint32_t)(g) << 8) | (uint32_t)(b))
constexpr uint32_t STATUS_INTENSITY = 0x30;
constexpr uint32_t STATUS_BLACK = 0;
constexpr uint32_t STATUS_GREEN = ZARNIC_COLOR(0, STATUS_INTENSITY, 0);
constexpr uint32_t STATUS_RED = ZARNIC_COLOR(STATUS_INTENSITY, 0, 0);
constexpr uint32_t STATUS_YELLOW = ZARNIC_COLOR(STATUS_INTENSITY, STATUS_INTENSITY, 0);
constexpr uint32_t STATUS_WHITE = ZARNIC_COLOR(STATUS_INTENSITY, STATUS_INTENSITY, STATUS_INTENSITY);
constexpr uint32_t ALL_DONE = STATUS_GREEN;
constexpr uint32_t EXCEPTION = STATUS_RED;
constexpr uint32_t SAFE_MODE = STATUS_YELLOW;
constexpr int ALL_DONE_BLINKS = 1;
constexpr int EXCEPTION_BLINKS = 2;
constexpr int SAFE_MODE_BLINKS = 3;
constexpr uint32_t BLINK_TIME_MS = 100;   // on within each blink period
constexpr uint32_t BLINK_PERIOD_MS = 400; // one blink
constexpr uint32_t LED_SLEEP_TIME_MS = 5000; // dark pause after the blinks

void status_led_init();
void status_led_deinit();
void new_status_color(uint32_t rgb);
void set_status_brightness(uint8_t level);
uint8_t get_status_brightness();
