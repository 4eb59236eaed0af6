// The status bar: a one-line summary sent as a terminal title sequence.
//
// Updates are queued as a background job; while suspended (boot.py, the raw
// REPL) a requested update waits until the status bar is resumed.
#pragma once

// The flags behind supervisor.status_bar: which outputs show the line, and
// whether it has been drawn at least once.
struct supervisor_status_bar_obj_t {
    bool console;
    bool display;
    bool updated;
};

extern supervisor_status_bar_obj_t shared_module_supervisor_status_bar_obj;

void supervisor_status_bar_init();
void supervisor_status_bar_update();
void supervisor_status_bar_request_update(bool force_dirty);
void supervisor_status_bar_suspend();
void supervisor_status_bar_resume();
// Sends an empty title, unless suspended.
void supervisor_status_bar_clear();

// Prints the short summary of what runs or how the last run ended.
void supervisor_execution_status();
