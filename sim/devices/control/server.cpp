// The control thread: accepts one client at a time on the --control socket
// and answers its lines until it hangs up or says "quit".
#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "sim/devices/control/control.h"
#include "sim/rtos/service_thread.h"
#include "sim/rtos/shutdown.h"

namespace {

constexpr size_t kLongestLine = 4096;

std::string g_socket_path;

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

void serve(int listener) {
    for (;;) {
        int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno != EINTR) usleep(100 * 1000);
            continue;
        }
        serve_client(client);
        close(client);
    }
}

int listen_at(const std::string &path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "ferrule: --control path too long: %s\n", path.c_str());
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::perror("ferrule: --control socket");
        return -1;
    }
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
        std::fprintf(stderr, "ferrule: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

void remove_socket() { unlink(g_socket_path.c_str()); }

}  // namespace

void sim_control_configure(const char *path) { g_socket_path = path; }

bool sim_control_start() {
    if (g_socket_path.empty()) return true;
    int listener = listen_at(g_socket_path);
    if (listener < 0) return false;
    sim_on_exit(remove_socket);
    sim::start_service_thread("control", [listener] { serve(listener); });
    return true;
}
