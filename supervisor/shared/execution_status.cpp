#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_bar.h"

// Nothing runs user code yet.
void supervisor_execution_status() {
    serial_write("Done");
}
