// Console input for the REPLs' own loops.
#pragma once

// The next console byte.  Waiting runs background work; an exception that
// becomes pending meanwhile (nothing is running to take it) is dropped
// rather than left to escape the REPL.
int pyexec_console_read_byte();
