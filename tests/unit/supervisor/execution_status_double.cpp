// The run cycle's part of the status line; the run cycle is not linked here.
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_bar.h"

void supervisor_execution_status() {
    serial_write("Done");
}
