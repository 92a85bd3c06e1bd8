// The status bar in the terminal's title: "<snake> <status> | <version>" in the OSC title
// sequence, rewritten when the status changes.

#include "supervisor/shared/status_bar.h"

#include <cstring>

#include "py/mpprint.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/translate/translate.h"
#include "supervisor/shared/version.h"

supervisor_status_bar_state_t supervisor_status_bar_state = {true, true, false};
const char *_current_executing_filename;

namespace {

bool _suspended;
bool _forced_dirty;
background_callback_t status_bar_background_cb;

void console_print_strn(void *data, const char *str, size_t len) {
    (void)data;
    serial_write_substring(str, (uint32_t)len);
}
const zy_print_t console_print = {nullptr, console_print_strn};

// The status last written, so that an unforced request rewrites the title only when the status
// changed.
char last_status[48];
struct status_capture_t {
    char text[sizeof(last_status)];
    size_t len;
};

void capture_strn(void *data, const char *str, size_t len) {
    status_capture_t *cap = static_cast<status_capture_t *>(data);
    while (len-- > 0 && cap->len + 1 < sizeof(cap->text)) {
        cap->text[cap->len++] = *str++;
    }
    cap->text[cap->len] = '\0';
}

bool status_changed() {
    status_capture_t cap = {{0}, 0};
    zy_print_t print = {&cap, capture_strn};
    supervisor_execution_status(&print);
    return strcmp(cap.text, last_status) != 0;
}

void remember_status() {
    status_capture_t cap = {{0}, 0};
    zy_print_t print = {&cap, capture_strn};
    supervisor_execution_status(&print);
    memcpy(last_status, cap.text, sizeof(last_status));
}

void status_bar_background(void *data) {
    (void)data;
    if (!_suspended && (_forced_dirty || status_changed())) {
        supervisor_status_bar_update();
    }
}

} // namespace

void supervisor_status_bar_init() {
    _suspended = false;
    _forced_dirty = false;
    last_status[0] = '\0';
    supervisor_status_bar_state.updated = false;
}

void supervisor_status_bar_update() {
    if (_suspended) {
        supervisor_status_bar_request_update(true);
        return;
    }
    _forced_dirty = false;
    supervisor_status_bar_state.updated = true;
    remember_status();
    bool console_off = !supervisor_status_bar_state.console || !serial_connected();
    bool prev_console = console_off ? serial_console_write_disable(true) : false;
    bool prev_display = !supervisor_status_bar_state.display ? serial_display_write_disable(true)
                                                             : false;
    // The title: ESC ] 0 ; snake, status, version, ESC backslash.
    serial_write("\x1b]0;\xF0\x9F\x90\x8D");
    supervisor_execution_status(&console_print);
    serial_write(" | " ZARNIC_VERSION_STRING "\x1b\\");
    if (console_off) {
        serial_console_write_disable(prev_console);
    }
    if (!supervisor_status_bar_state.display) {
        serial_display_write_disable(prev_display);
    }
}

void supervisor_status_bar_request_update(bool force_dirty) {
    if (force_dirty) {
        _forced_dirty = true;
    }
    background_callback_add(&status_bar_background_cb, status_bar_background, nullptr);
}

void supervisor_status_bar_clear() {
    if (!_suspended) {
        serial_write("\x1b]0;\x1b\\");
    }
}

void supervisor_status_bar_suspend() {
    _suspended = true;
}

void supervisor_status_bar_resume() {
    _suspended = false;
    supervisor_status_bar_request_update(false);
}
