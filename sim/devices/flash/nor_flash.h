// A NOR flash array stored in a drive file, with the rules of the part:
// erased bytes read as the erase value, programming can only move bits away
// from their erased state (clear them, for the usual 0xFF), and
// only whole pages on page boundaries can be erased.  A write that would set
// a programmed bit back, or an erase off the page grid, is refused and recorded as a
// violation, so a test can fail on any firmware mistake even when the
// firmware ignores the error.
//
// For tests it can fail chosen operations and cut the power: after a given
// number of changes (writes and erases) one more is applied in part and
// every later change is dropped while reads go on, as if the board had died
// there.  The drive file then holds the state at the cut; reopening it shows
// what a rebooted board would find.
//
// Safe to call from several threads.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sim/devices/flash/drive_image.h"

namespace sim {

// Negative results, in the RTOS's numbering (these few agree with Linux's).
inline constexpr int NOR_ENOENT = -2;
inline constexpr int NOR_EIO = -5;
inline constexpr int NOR_EINVAL = -22;

struct NorGeometry {
    uint32_t size = 0;         // bytes, a multiple of page_size
    uint32_t page_size = 4096; // erase unit
    uint8_t erase_value = 0xFF;
};

enum class NorOp { read, write, erase };

class NorFlash {
public:
    // Opens the array over `path`; false with the reason in `error`.
    bool open(const std::string &path, const NorGeometry &geometry, std::string *error);
    void close();
    bool is_open() const;
    NorGeometry geometry() const;

    // 0 or a negative errno.  Offsets are relative to the array.
    int read(uint32_t offset, void *data, uint32_t length);
    int write(uint32_t offset, const void *data, uint32_t length);
    int erase(uint32_t offset, uint32_t length);

    // Rule violations seen so far, one line each.
    std::vector<std::string> violations() const;
    void clear_violations();

    // The `nth` next operation of kind `op` (1 = the very next) fails with
    // `error` and changes nothing.  One pending failure per kind.
    void fail_nth(NorOp op, uint32_t nth, int error = NOR_EIO);
    // After `changes` more writes and erases, the next one applies only its
    // first `torn_bytes` bytes (clamped to its length) and later ones are
    // dropped, reporting success.
    void cut_power_after(uint32_t changes, uint32_t torn_bytes);
    bool power_is_cut() const;
    // Restores power and clears pending failures.
    void reset_faults();

    // Operations of a kind since opening (failed and dropped ones included).
    uint32_t count(NorOp op) const;

private:
    struct PendingFailure {
        uint32_t nth = 0;  // 0: none
        int error = 0;
    };

    bool in_range(uint32_t offset, uint32_t length) const;
    bool take_failure(NorOp op, int *error);
    // Counts an operation and vets its range: 0 to carry it out, else its
    // result.
    int admit(NorOp op, uint32_t offset, uint32_t length);
    // Decides how much of a change of `length` bytes still happens.
    uint32_t powered_length(uint32_t length);
    void record(const std::string &what);

    mutable std::mutex lock_;
    DriveImage image_;
    NorGeometry geometry_;
    std::vector<std::string> violations_;
    PendingFailure failures_[3];
    uint32_t counts_[3] = {};
    bool cut_armed_ = false;
    bool cut_ = false;
    uint32_t changes_before_cut_ = 0;
    uint32_t torn_bytes_ = 0;
};

}  // namespace sim
