// The simulator's Unix-socket listener: a stale socket file is replaced,
// clients are served one at a time and closed, and a path that cannot be
// bound is refused up front.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "sim/devices/socket/unix_listener.h"

namespace {

// The process id keeps test runs that overlap from using the same socket file.
std::string temp_socket_path(const char *name) {
    return testing::TempDir() + "ferrule_listener_" + std::to_string(getpid()) + "_" + name;
}

// Returns a connected descriptor that the caller must close, or a negative value on failure. A
// descriptor whose connect failed is closed here.
int connect_to(const std::string &path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

TEST(UnixListener, ReplacesAStaleFileAndServesClientsInTurn) {
    std::string path = temp_socket_path("serve");
    // An ordinary file already at the path would make bind fail, so the listener has to remove it
    // first.
    FILE *stale = std::fopen(path.c_str(), "w");
    ASSERT_NE(stale, nullptr);
    std::fclose(stale);

    // Being static, the counter can be used by a handler without captures and is still there if
    // the listener runs on after the test.
    static std::atomic<int> served{0};
    ASSERT_TRUE(sim::start_unix_listener(path, "--test", "listener", [](int client) {
        char byte;
        if (recv(client, &byte, 1, 0) == 1) {
            byte = (char)(byte + 1);
            // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
            // would end the process.
            send(client, &byte, 1, MSG_NOSIGNAL);
        }
        served++;
    }));
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));

    for (char request : {'a', 'x'}) {
        int fd = connect_to(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, &request, 1, 0), 1);
        char answer = 0;
        EXPECT_EQ(recv(fd, &answer, 1, 0), 1);
        EXPECT_EQ(answer, request + 1);
        // The listener closes the client once it has been served.
        EXPECT_EQ(recv(fd, &answer, 1, 0), 0);
        close(fd);
    }
    // No wait is needed: the handler counts before it returns, and the end of file seen by each
    // client comes after that.
    EXPECT_EQ(served.load(), 2);
    unlink(path.c_str());
}

TEST(UnixListener, RefusesPathsItCannotListenOn) {
    testing::internal::CaptureStderr();
    // 200 characters do not fit in sun_path, while the second path is short enough but its
    // directory is missing, so that one fails at the bind.
    EXPECT_FALSE(sim::start_unix_listener(std::string(200, 'p'), "--control", "listener", [](int) {}));
    EXPECT_FALSE(sim::start_unix_listener("/nonexistent-dir/x.sock", "--usb", "listener", [](int) {}));
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("--control path too long"), std::string::npos) << said;
    EXPECT_NE(said.find("cannot listen on /nonexistent-dir/x.sock"), std::string::npos) << said;
}
