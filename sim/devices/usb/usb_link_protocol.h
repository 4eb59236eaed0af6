// The simulated USB cable: how the host computer's side (the `ferrule drive`
// tool) reaches the board's mass-storage disk over a local Unix stream
// socket.
//
// Each request is a 16-byte header, then for WRITE count * 512 bytes of
// data.  Each answer is an 8-byte header, then `length` bytes.  All numbers
// are little-endian.  `result` is 0 or a negative errno in the board's
// numbering (-5 I/O error or out of range, -30 write-protected, -22 a bad
// request, -19 no disk).  A request that breaks the framing (bad magic,
// unknown op, too many blocks) is answered with -22 and the connection is
// closed; the board itself is never affected.
#pragma once

#include <cstdint>

namespace usb_link {

inline constexpr uint32_t MAGIC = 0x42535546;  // "FUSB"
inline constexpr uint32_t BLOCK_SIZE = 512;
inline constexpr uint32_t MAX_BLOCKS = 128;    // per READ or WRITE

enum Op : uint8_t {
    OP_INFO = 1,    // answer: uint32 block count, uint32 block size, uint32 status
    OP_READ = 2,    // answer: count blocks
    OP_WRITE = 3,   // refused with -30 while the disk is write-protected
    OP_SYNC = 4,    // the host's cache flush: the board may auto-reload
    OP_STATUS = 5,  // answer: uint32 status (the disk's DISK_STATUS_* bits)
};

inline constexpr uint32_t STATUS_NO_MEDIA = 0x02;
inline constexpr uint32_t STATUS_WRITE_PROTECTED = 0x04;

inline constexpr int RESULT_EIO = -5;
inline constexpr int RESULT_ENODEV = -19;
inline constexpr int RESULT_EINVAL = -22;
inline constexpr int RESULT_EROFS = -30;

struct Request {
    uint32_t magic;
    uint8_t op;
    uint8_t reserved[3];
    uint32_t block;
    uint32_t count;
};
static_assert(sizeof(Request) == 16);

struct Answer {
    int32_t result;
    uint32_t length;
};
static_assert(sizeof(Answer) == 8);

}  // namespace usb_link
