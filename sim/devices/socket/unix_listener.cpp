/*
 * Binds a Unix stream socket, notes its path for removal at exit and gives the listening
 * descriptor to a service thread, which accepts clients one after another without end.
 * start_unix_listener calls listen_at first, so a path enters the shared g_paths table only once
 * its socket is listening. The exit hook then walks that table up to g_path_count.
 */
#include "sim/devices/socket/unix_listener.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sim/rtos/service_thread.h"
#include "sim/rtos/shutdown.h"

namespace sim {
namespace {

// Socket files to remove at exit.  The exit hook may run from a fatal
// signal handler, so the paths live in fixed storage and are only read
// there; each slot is filled before the hook can see it.
constexpr int kMaxListeners = 4;
char g_paths[kMaxListeners][sizeof(sockaddr_un{}.sun_path)];
int g_path_count;

void remove_sockets() {
    for (int i = 0; i < g_path_count; ++i) unlink(g_paths[i]);
}

int listen_at(const std::string &path, const char *option) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The terminating NUL has to fit as well, so a path of exactly the array's size is refused:
    // with Linux's 108 bytes, 107 characters are the most.
    if (path.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "ferrule: %s path too long: %s\n", option, path.c_str());
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::fprintf(stderr, "ferrule: %s socket: %s\n", option, std::strerror(errno));
        return -1;
    }
    // A socket file left by an earlier run would make bind fail with EADDRINUSE.
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
        std::fprintf(stderr, "ferrule: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

void serve(int listener, const std::function<void(int)> &serve_client) {
    for (;;) {
        int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // The pause keeps a lasting failure, such as running out of descriptors, from spinning
            // the thread.
            if (errno != EINTR) usleep(100 * 1000);
            continue;
        }
        serve_client(client);
        close(client);
    }
}

}  // namespace

bool start_unix_listener(const std::string &path, const char *option, const char *thread_name,
                         std::function<void(int client)> serve_client) {
    if (g_path_count == kMaxListeners) {
        std::fprintf(stderr, "ferrule: %s: too many listening sockets\n", option);
        return false;
    }
    int listener = listen_at(path, option);
    if (listener < 0) return false;
    std::memcpy(g_paths[g_path_count], path.c_str(), path.size() + 1);
    // Registered with the first listener alone, since one run of the hook removes all recorded
    // paths.
    if (g_path_count++ == 0) sim_on_exit(remove_sockets);
    start_service_thread(thread_name, [listener, serve_client] { serve(listener, serve_client); });
    return true;
}

}  // namespace sim
