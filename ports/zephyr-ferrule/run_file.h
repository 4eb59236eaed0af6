// The simulator's run mode (`ferrule run FILE`), an entry beside main().
#pragma once

#include <stddef.h>

// Runs source as the module __main__, naming it `name` in tracebacks, and
// returns the exit status: 0 after a normal end, 1 after an uncaught
// exception, 130 after an uncaught KeyboardInterrupt, the low byte of the
// SystemExit code after sys.exit().  A reset of the board does not return:
// the simulator ends the run with FERRULE_RUN_EXIT_RESET.
int ferrule_run_source(const char *name, const char *source, size_t len);

// The simulator's exit status when the program reset the board (3 is a
// power cut of the drive).
inline constexpr int FERRULE_RUN_EXIT_RESET = 4;

// When set, the run ends by writing the heap's peak size to the RTOS log.
extern bool ferrule_run_report_heap;
// The program's arguments: sys.argv is the program's name followed by
// these (none unless set).
extern int ferrule_run_argc;
// Called once the program's drive is mounted, before the program starts:
// the simulator fills the drive from the host here (null: nothing to do).
extern void (*ferrule_run_fill_drive)();
extern const char *const *ferrule_run_argv;
// The same for a compiled module: data holds a .qlx file.
int ferrule_run_compiled(const char *name, const char *data, size_t len);
