// The simulated USB cable and the host tool against a drive that Python
// owns: the host sees a write-protected disk and the tool says why.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "sim/devices/usb/usb_host_link.h"
#include "sim/devices/usb/usb_link_io.h"
#include "sim/devices/usb/usb_link_protocol.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/usb_disk.h"
#include "tests/unit/drive/clock_double.h"
#include "tests/unit/drive/drive_fixture.h"

namespace {

using namespace drive_test;
using namespace usb_link;

// The fixture puts a simulated device on a Unix socket and leaves the drive closed to USB writes.
// Tests reach it in two ways: with raw protocol messages over connect_host and call, or by running
// the command line tool on the same socket path.
class UsbLink : public DriveTest {
protected:
    std::string socket_path = drive.path() + ".usb";

    void SetUp() override {
        DriveTest::SetUp();
        ASSERT_TRUE(filesystem_init(true, false));
        usb_disk_init();
        // Python has remounted the drive writable: the host must not write.
        filesystem_set_internal_concurrent_write_protection(true);
        // This is the starting state for each test here; a test that wants the host to write has
        // to switch it to true itself.
        filesystem_set_internal_writable_by_usb(false);
        // sim_usb_start takes no path, so the socket has to be named before it runs.
        sim_usb_configure(socket_path.c_str());
        ASSERT_TRUE(sim_usb_start());
    }
    void TearDown() override {
        // Closing a Unix socket leaves its file behind, so the name has to be removed separately.
        unlink(socket_path.c_str());
        DriveTest::TearDown();
    }

    int connect_host() {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // The address was zeroed and one byte is held back, so the copied path always ends in a
        // null. A path that doesn't fit is cut short, and connect would then look for a different
        // name.
        std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        // ASSERT_EQ can't be used in a function that returns a value, so a failed connect is
        // recorded and the descriptor is still returned. The caller closes it.
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        return fd;
    }

    // Makes the host file `local` and puts it on the drive with the tool.
    std::string put_file(const std::string &local, const char *text, int *status);

    // Performs one exchange: request header, optional payload, answer header, then as many bytes
    // as the answer's length announces. A stream has no message borders, so both sides must agree
    // on these sizes or the next exchange on the same descriptor starts in the wrong place.
    Answer call(int fd, const Request &request, const std::vector<uint8_t> &payload, std::vector<uint8_t> *reply) {
        EXPECT_TRUE(send_all(fd, &request, sizeof request));
        if (!payload.empty()) {
            EXPECT_TRUE(send_all(fd, payload.data(), payload.size()));
        }
        Answer answer = {};
        EXPECT_EQ(recv(fd, &answer, sizeof answer, MSG_WAITALL), (ssize_t)sizeof answer);
        // Resizing even for length 0 clears what an earlier call left in the caller's buffer.
        reply->resize(answer.length);
        if (answer.length > 0) {
            EXPECT_EQ(recv(fd, reply->data(), answer.length, MSG_WAITALL), (ssize_t)answer.length);
        }
        return answer;
    }
};

// Finds the tool relative to the running test binary by cutting two path components: build/tests/x
// becomes build/tests, then build, and the result is build/ferrule-drive.
std::string tool_path() {
    char self[4096] = {};
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink adds no terminator, so the length decides where the path ends; a failure gives an
    // empty path.
    std::string path(self, length > 0 ? (size_t)length : 0);
    path = path.substr(0, path.rfind('/'));             // build/tests
    return path.substr(0, path.rfind('/')) + "/ferrule-drive";
}

TEST_F(UsbLink, HostSeesAReadOnlyDiskWhilePythonOwnsTheDrive) {
    flash_test::LogCapture log;
    int fd = connect_host();
    std::vector<uint8_t> reply;
    Answer info = call(fd, Request{MAGIC, OP_INFO, {}, 0, 0}, {}, &reply);
    ASSERT_EQ(info.result, 0);
    ASSERT_EQ(reply.size(), 12u);
    uint32_t fields[3];
    std::memcpy(fields, reply.data(), sizeof fields);
    // The disk has one block more than the flash. It sits in front, which is why disk block 1 is
    // compared with flash block 0 below.
    EXPECT_EQ(fields[0], supervisor_flash_get_block_count() + 1);
    EXPECT_EQ(fields[1], 512u);
    EXPECT_EQ(fields[2], STATUS_WRITE_PROTECTED);

    std::vector<uint8_t> before = flash_blocks(0, 1);
    std::vector<uint8_t> block(512, 0xA5);
    // The payload is sent in full although the write is refused. The read that follows on the same
    // connection shows both that the stream is still in step and that the block kept its old
    // bytes.
    EXPECT_EQ(call(fd, Request{MAGIC, OP_WRITE, {}, 1, 1}, block, &reply).result, RESULT_EROFS);
    EXPECT_EQ(call(fd, Request{MAGIC, OP_READ, {}, 1, 1}, {}, &reply).result, 0);
    EXPECT_EQ(reply, before);
    close(fd);
}

std::string UsbLink::put_file(const std::string &local, const char *text, int *status) {
    FILE *file = fopen(local.c_str(), "w");
    fputs(text, file);
    fclose(file);
    return run_command(tool_path() + " --usb " + socket_path + " put " + local, status);
}

// Built with the simulator (not by the unit_tests target alone).
TEST_F(UsbLink, ToolExplainsWhyItCannotWrite) {
    if (access(tool_path().c_str(), X_OK) != 0) GTEST_SKIP() << tool_path() << " is not built";
    flash_test::LogCapture log;

    std::string local = drive.path() + ".py";
    int status = 0;
    std::string output = put_file(local, "print(1)\n", &status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << output;
    EXPECT_NE(output.find("read-only for USB"), std::string::npos) << output;
    output = run_command(tool_path() + " --usb " + socket_path + " ls", &status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_NE(output.find("code.py"), std::string::npos) << output;
    std::remove(local.c_str());
}

// The host saves code.py while it owns the drive: its writes hold
// auto-reload off until it syncs, and the sync asks for the reload.
TEST_F(UsbLink, HostPutOfCodePyTriggersAutoReload) {
    if (access(tool_path().c_str(), X_OK) != 0) GTEST_SKIP() << tool_path() << " is not built";
    flash_test::LogCapture log;
    filesystem_set_internal_writable_by_usb(true);
    set_ticks_ms(20000);
    autoreload_enable();
    autoreload_reset();
    reload_request_clear();

    // The put command is given no target name and the file is expected as /code.py, so the host
    // copy needs exactly that base name and gets a directory of its own.
    std::string dir = drive.path() + ".dir";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    std::string local = dir + "/code.py";
    int status = 0;
    std::string output = put_file(local, "print('saved by the host')\n", &status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_TRUE(autoreload_pending());
    EXPECT_TRUE(reload_requested());
    EXPECT_EQ(read_file("/code.py"), "print('saved by the host')\n");

    // The auto-reload and reload request state isn't part of the fixture object, so it is put back
    // here for the tests that follow.
    autoreload_disable();
    autoreload_reset();
    reload_request_clear();
    std::remove(local.c_str());
    rmdir(dir.c_str());
}

}  // namespace
