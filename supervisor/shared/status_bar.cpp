/*
 * Sends the title line at once through supervisor_status_bar_update(), or later through a
 * background job that draws only while a forced request is outstanding. An update tried during
 * suspension becomes such a forced request, and resuming queues the job again to serve it.
 * supervisor_status_bar_init() has to come before the first request, because it gives the job its
 * function.
 */
#include "supervisor/shared/status_bar.h"

#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/serial.h"

supervisor_status_bar_obj_t shared_module_supervisor_status_bar_obj;

// Changed only by the interpreter thread.
static bool _suspended = false;
// Set by a forced request and cleared by the next real draw, so it survives a suspension.
static bool _forced_dirty = false;
static background_callback_t status_bar_background_cb;

static void status_bar_background(void *) {
    if (!_suspended && _forced_dirty) {
        supervisor_status_bar_update();
    }
}

void supervisor_status_bar_init() {
    status_bar_background_cb.fun = status_bar_background;
    status_bar_background_cb.data = nullptr;
    shared_module_supervisor_status_bar_obj = {true, true, false};
}

void supervisor_status_bar_request_update(bool force_dirty) {
    if (force_dirty) {
        _forced_dirty = true;
    }
    background_callback_add_core(&status_bar_background_cb);
}

void supervisor_status_bar_update() {
    if (_suspended) {
        supervisor_status_bar_request_update(true);
        return;
    }
    // Cleared before the writes, so a forced request that arrives while the line is being sent
    // still gets its own draw.
    _forced_dirty = false;
    supervisor_status_bar_obj_t &bar = shared_module_supervisor_status_bar_obj;
    bar.updated = true;

    // Outputs the line is not meant for are switched off around it.
    const bool console_off = !(bar.console && serial_connected());
    const bool display_off = !bar.display;
    bool console_was_disabled = false;
    bool display_was_disabled = false;
    if (console_off) {
        // The call returns the earlier state, which is put back after the line, so an output that
        // was already off stays off.
        console_was_disabled = serial_console_write_disable(true);
    }
    if (display_off) {
        display_was_disabled = serial_display_write_disable(true);
    }

    // Window title: the snake emoji U+1F40D, then the fields.
    serial_write("\x1b]0;\xF0\x9F\x90\x8D");
    serial_write(" | ");
    supervisor_execution_status();
    serial_write(" | ");
    serial_write(FERRULE_VERSION);
    serial_write("\x1b\\");

    if (console_off) {
        serial_console_write_disable(console_was_disabled);
    }
    if (display_off) {
        serial_display_write_disable(display_was_disabled);
    }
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
    // The job that ran during suspension drew nothing, so it is queued again; without a forced
    // request it does nothing.
    background_callback_add_core(&status_bar_background_cb);
}
