// The RTOS log (printk): stderr unless redirected, never the console.
#pragma once

#include <cstdio>

// Sends the log to `file` (not closed when replaced); returns the previous
// sink.
FILE *sim_log_redirect(FILE *file);
void sim_log_flush();
