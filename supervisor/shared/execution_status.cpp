// The status bar's account of the run: the file that runs, else where the
// last run's uncaught exception came from, else "Done".
#include <stdio.h>

#include "supervisor/shared/run_state.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_bar.h"

const char *_current_executing_filename = nullptr;
pyexec_result_t _exec_result = {0, QL_OBJ_VOID, -1, {0}};
const char *_exec_exception_type_name = nullptr;

void supervisor_execution_status() {
    if (_current_executing_filename != nullptr) {
        serial_write(_current_executing_filename);
        return;
    }
    int rc = _exec_result.return_code;
    if ((rc == PYEXEC_EXIT_EXCEPTION || rc == PYEXEC_EXIT_INTERRUPTED) && _exec_result.exception_line > 0 &&
        _exec_result.exception != QL_OBJ_VOID && _exec_exception_type_name != nullptr) {
        char text[96];
        snprintf(text, sizeof text, "%d@%s %s", _exec_result.exception_line, _exec_result.exception_filename,
                 _exec_exception_type_name);
        serial_write(text);
        return;
    }
    serial_write("Done");
}
