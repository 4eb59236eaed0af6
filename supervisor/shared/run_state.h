// What the run cycle tells the status bar about the current run.
#pragma once

#include "shared/runtime/pyexec.h"

// The file being run, "REPL" while the friendly REPL runs, null otherwise.
extern const char *_current_executing_filename;
// The outcome of the last file run, and the type name of its exception
// (valid while that exception is, which is until the run's cleanup).
extern pyexec_result_t _exec_result;
extern const char *_exec_exception_type_name;
