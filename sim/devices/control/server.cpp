// The control thread: accepts one client at a time on the --control socket
// and answers its lines until it hangs up or says "quit".
#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "sim/devices/control/control.h"
#include "sim/devices/socket/unix_listener.h"

namespace {

// Limit in bytes on what may wait without a newline before the client is cut off.
constexpr size_t kLongestLine = 4096;

std::string g_socket_path;

// One send may take only part of the text, so the loop resumes at the first unsent byte.
// MSG_NOSIGNAL makes a vanished client a false return instead of a SIGPIPE, which by default would
// end the simulator.
bool send_all(int fd, const std::string &text) {
    size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += (size_t)n;
    }
    return true;
}

void serve_client(int client) {
    std::string pending;
    char buffer[512];
    for (;;) {
        size_t end;
        // A single recv can bring several requests or a fragment of one, so the complete lines are
        // answered before more bytes are read.
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line == "quit") {
                send_all(client, "ok\n");
                return;
            }
            if (!send_all(client, sim_control_execute(line))) return;
        }
        // What remains here has no newline yet, so pending cannot grow without bound.
        if (pending.size() > kLongestLine) {
            send_all(client, "error line too long\n");
            return;
        }
        ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        pending.append(buffer, (size_t)n);
    }
}

}  // namespace

void sim_control_configure(const char *path) { g_socket_path = path; }

bool sim_control_start() {
    // Running without a control socket counts as success.
    if (g_socket_path.empty()) return true;
    return sim::start_unix_listener(g_socket_path, "--control", "control", serve_client);
}
