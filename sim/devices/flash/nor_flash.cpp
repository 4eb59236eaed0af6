/*
 * Enforces NOR flash rules over a drive image and injects faults for tests. Each read, write or
 * erase takes the lock and passes through admit, which counts it, applies a pending failure and
 * checks the range. Writes and erases then check their own rule and ask powered_length how many
 * bytes still reach the image. Public methods take the lock themselves, while the private helpers
 * expect it held, because the mutex is not recursive.
 */
#include "sim/devices/flash/nor_flash.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

std::string describe(const char *what, uint32_t offset, uint32_t length) {
    char text[96];
    std::snprintf(text, sizeof text, "%s at 0x%x length %u", what, offset, length);
    return text;
}

}  // namespace

bool NorFlash::open(const std::string &path, const NorGeometry &geometry, std::string *error) {
    std::lock_guard<std::mutex> guard(lock_);
    if (geometry.page_size == 0 || geometry.size == 0 || geometry.size % geometry.page_size != 0) {
        *error = "flash size must be a whole number of pages";
        return false;
    }
    if (!image_.open(path, geometry.size, geometry.erase_value, error)) return false;
    geometry_ = geometry;
    // Opening clears the fault settings along with the statistics, so failures and power cuts must
    // be armed afterwards.
    violations_.clear();
    for (auto &failure : failures_) failure = {};
    std::fill(std::begin(counts_), std::end(counts_), 0);
    cut_armed_ = cut_ = false;
    return true;
}

void NorFlash::close() {
    std::lock_guard<std::mutex> guard(lock_);
    image_.close();
}

bool NorFlash::is_open() const {
    std::lock_guard<std::mutex> guard(lock_);
    return image_.is_open();
}

NorGeometry NorFlash::geometry() const {
    std::lock_guard<std::mutex> guard(lock_);
    return geometry_;
}

bool NorFlash::in_range(uint32_t offset, uint32_t length) const {
    // Subtracting avoids overflow: in a 0x10000-byte array, offset 0x1000 plus length 0xFFFFF800
    // would wrap to 0x800 and seem to fit. A closed array has no valid range.
    return image_.is_open() && offset <= geometry_.size && length <= geometry_.size - offset;
}

bool NorFlash::take_failure(NorOp op, int *error) {
    PendingFailure &failure = failures_[static_cast<int>(op)];
    counts_[static_cast<int>(op)]++;
    // With nth = 2 the first operation lowers it to 1 and proceeds, and the second lowers it to 0
    // and fails. As 0 also means none, the failure fires once.
    if (failure.nth == 0 || --failure.nth != 0) return false;
    *error = failure.error;
    return true;
}

// With two changes before the cut, the first two return their full length and the third sets cut_
// and returns at most torn_bytes_; after that the result is 0. A 4096-byte erase torn at 100
// clears just the first 100 bytes.
uint32_t NorFlash::powered_length(uint32_t length) {
    if (cut_) return 0;
    if (!cut_armed_) return length;
    if (changes_before_cut_ > 0) {
        changes_before_cut_--;
        return length;
    }
    cut_ = true;
    return std::min(length, torn_bytes_);
}

void NorFlash::record(const std::string &what) {
    violations_.push_back(what);
    std::fprintf(stderr, "flash model: %s\n", what.c_str());
}

int NorFlash::admit(NorOp op, uint32_t offset, uint32_t length) {
    // Indexed by NorOp, so the order must match the enum.
    static const char *const out_of_range[] = {"read out of range", "write out of range", "erase out of range"};
    int error = 0;
    // An injected failure comes before the range check, so a bad range hit by one is not recorded
    // as a violation.
    if (take_failure(op, &error)) return error;
    if (!in_range(offset, length)) {
        record(describe(out_of_range[static_cast<int>(op)], offset, length));
        return NOR_EINVAL;
    }
    return 0;
}

int NorFlash::read(uint32_t offset, void *data, uint32_t length) {
    std::lock_guard<std::mutex> guard(lock_);
    if (int refused = admit(NorOp::read, offset, length)) return refused;
    return image_.read(offset, data, length) ? 0 : NOR_EIO;
}

int NorFlash::write(uint32_t offset, const void *data, uint32_t length) {
    std::lock_guard<std::mutex> guard(lock_);
    if (int refused = admit(NorOp::write, offset, length)) return refused;
    if (cut_) return 0;  // the board is dead: nothing it does counts
    std::vector<uint8_t> now(length);
    if (!image_.read(offset, now.data(), length)) return NOR_EIO;
    const uint8_t *wanted = static_cast<const uint8_t *>(data);
    // A programmed bit (one that differs from the erase value) cannot go back.
    for (uint32_t i = 0; i < length; i++) {
        // With erase value 0xFF and 0xF0 stored, the programmed bits are 0x0F. Writing 0x70 only
        // clears an erased bit and passes; writing 0xF1 would set bit 0 again and is refused. The
        // check covers the whole range before anything is stored, so a refused write changes
        // nothing.
        if (((wanted[i] ^ now[i]) & (now[i] ^ geometry_.erase_value)) != 0) {
            record(describe("write sets erased bits", offset + i, length - i));
            return NOR_EINVAL;
        }
    }
    // Asked only after the checks, so a refused write does not use up one of the changes before
    // the cut.
    uint32_t applied = powered_length(length);
    if (applied == 0) return 0;
    return image_.write(offset, wanted, applied) ? 0 : NOR_EIO;
}

int NorFlash::erase(uint32_t offset, uint32_t length) {
    std::lock_guard<std::mutex> guard(lock_);
    if (int refused = admit(NorOp::erase, offset, length)) return refused;
    // The grid is checked before the cut, so a misaligned erase is recorded even with the power
    // gone.
    if (offset % geometry_.page_size != 0 || length % geometry_.page_size != 0) {
        record(describe("erase off the page grid", offset, length));
        return NOR_EINVAL;
    }
    if (cut_) return 0;
    uint32_t applied = powered_length(length);
    if (applied == 0) return 0;
    return image_.erase(offset, applied) ? 0 : NOR_EIO;
}

std::vector<std::string> NorFlash::violations() const {
    std::lock_guard<std::mutex> guard(lock_);
    return violations_;
}

void NorFlash::clear_violations() {
    std::lock_guard<std::mutex> guard(lock_);
    violations_.clear();
}

void NorFlash::fail_nth(NorOp op, uint32_t nth, int error) {
    std::lock_guard<std::mutex> guard(lock_);
    // Replaces a failure still pending for this kind of operation; an nth of 0 cancels it.
    failures_[static_cast<int>(op)] = {nth, error};
}

void NorFlash::cut_power_after(uint32_t changes, uint32_t torn_bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    cut_armed_ = true;
    cut_ = false;
    changes_before_cut_ = changes;
    torn_bytes_ = torn_bytes;
}

bool NorFlash::power_is_cut() const {
    std::lock_guard<std::mutex> guard(lock_);
    return cut_;
}

// The operation counts and recorded violations are kept.
void NorFlash::reset_faults() {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto &failure : failures_) failure = {};
    cut_armed_ = cut_ = false;
}

uint32_t NorFlash::count(NorOp op) const {
    std::lock_guard<std::mutex> guard(lock_);
    return counts_[static_cast<int>(op)];
}

}  // namespace sim
