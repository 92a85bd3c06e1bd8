#pragma once
// What the supervisor keeps between interpreter runs, outside the collected heap: the text of
// the last traceback, the next-code configuration, the USB identification asked for by
// boot.py, and whether USB has started.

#include <cstddef>
#include <cstdint>

// Port-heap copy of the traceback printed at the end of the last run, or null.
extern char *prev_traceback_string;

// Options of the next-code configuration.
enum : uint8_t {
    SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS = 0x01,
    SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR = 0x02,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS = 0x04,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR = 0x08,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD = 0x10,
    SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET = 0x20,
};

// One port-heap block: this record, then the file name and its NUL, then (when given) the
// working directory and its NUL.
struct supervisor_next_code_info_t {
    uint8_t options;
    const char *working_directory; // null when none
    const char *filename;          // may be empty
};
extern supervisor_next_code_info_t *next_code_configuration;
// Frees the configuration (if any) and clears it.
void supervisor_clear_next_code();
// Replaces the configuration; false when the port heap cannot hold it. An empty file name
// with no options just clears it.
bool supervisor_set_next_code(const char *filename, const char *working_directory,
                              uint8_t options, size_t *block_size);

// USB identification from supervisor.set_usb_identification (port heap; null = defaults).
struct supervisor_usb_identification_t {
    int32_t vid; // -1: the board's default
    int32_t pid;
    bool has_manufacturer;
    bool has_product;
    char manufacturer[127]; // NUL-terminated, at most 126 bytes
    char product[127];
};
extern supervisor_usb_identification_t *custom_usb_identification;
// Set once USB has started: the identification can no longer change.
extern bool supervisor_usb_started;
