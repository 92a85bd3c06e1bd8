#pragma once
// The status bar: the execution status and firmware version written into the terminal's
// title with the OSC title sequence.

// What the status bar writes to: the console (and a display, which this board has not), and
// whether the title has been written yet. Backs the supervisor.status_bar object.
struct supervisor_status_bar_state_t {
    bool console;
    bool display;
    bool updated;
};
extern supervisor_status_bar_state_t supervisor_status_bar_state;

void supervisor_status_bar_init();
void supervisor_status_bar_update();
void supervisor_status_bar_request_update(bool force_dirty);
void supervisor_status_bar_clear();
void supervisor_status_bar_suspend();
void supervisor_status_bar_resume();

// The one-word execution status shown in the bar (the run loop's, main.cpp: "REPL" or a file
// name while one runs, else the result of the last run).
struct zy_print_t;
void supervisor_execution_status(const zy_print_t *print);
// Name of the file that runs now, "REPL" while the friendly console runs, else null.
extern const char *_current_executing_filename;
