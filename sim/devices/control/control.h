// The simulator's control interface: with --control PATH the board listens
// on a Unix socket at PATH for a line protocol that reads and drives the
// simulated peripherals (README.md lists the commands).  Each request is
// one line; each reply is one line "ok[ RESULT]" or "error MESSAGE", or, for
// a reply that carries a list, "list N" followed by exactly N lines.
#pragma once

#include <string>

// The --control option: where to listen.  Call before sim_control_start.
void sim_control_configure(const char *socket_path);
// Starts the control thread if a socket was configured; false (with the
// reason on stderr) when it cannot listen.  The socket file is replaced if
// it exists and removed when the simulator ends.
bool sim_control_start();

// Runs one request line and returns the whole reply, each line ending in
// "\n".  The socket thread calls it; tests may too.
std::string sim_control_execute(const std::string &line);
