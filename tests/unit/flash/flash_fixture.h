// A small simulated drive in a temporary file, the RTOS log captured, and a
// way to starve the port heap.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/devices/flash/board_flash.h"
#include "sim/rtos/log.h"
#include "supervisor/port_heap.h"

namespace flash_test {

inline constexpr uint32_t PAGE = 4096;
inline constexpr uint32_t BLOCK = 512;
inline constexpr uint32_t BLOCKS_PER_PAGE = PAGE / BLOCK;

// A file name in a fresh temporary directory, removed with it.
class TempDrive {
public:
    TempDrive() {
        char dir[] = "/tmp/ferrule-flash-XXXXXX";
        dir_ = mkdtemp(dir);
        path_ = dir_ + "/drive.img";
    }
    ~TempDrive() {
        std::remove(path_.c_str());
        std::remove(dir_.c_str());
    }
    const std::string &path() const { return path_; }

private:
    std::string dir_;
    std::string path_;
};

// Collects what printk writes while it lives.
class LogCapture {
public:
    LogCapture() : file_(std::tmpfile()), previous_(sim_log_redirect(file_)) {}
    ~LogCapture() {
        sim_log_redirect(previous_);
        std::fclose(file_);
    }
    std::string text() {
        sim_log_flush();
        std::fflush(file_);
        std::string all;
        std::rewind(file_);
        char chunk[256];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file_)) > 0) all.append(chunk, got);
        return all;
    }

private:
    FILE *file_;
    FILE *previous_;
};

// Takes everything the port heap has, leaving `spare` bytes' worth of one
// small block free; gives it all back when destroyed.
class StarvedPortHeap {
public:
    explicit StarvedPortHeap(size_t spare = 0) {
        for (size_t size = 1 << 16; size >= 8; size /= 2) {
            while (void *block = port_malloc(size, false)) blocks_.push_back(block);
        }
        if (spare > 0) {
            // Free blocks until a request of `spare` bytes fits again.
            while (!blocks_.empty()) {
                port_free(blocks_.back());
                blocks_.pop_back();
                void *probe = port_malloc(spare, false);
                if (probe) {
                    port_free(probe);
                    break;
                }
            }
        }
    }
    ~StarvedPortHeap() {
        for (void *block : blocks_) port_free(block);
    }

private:
    std::vector<void *> blocks_;
};

inline std::vector<uint8_t> pattern(uint32_t seed, uint32_t length = BLOCK) {
    std::vector<uint8_t> bytes(length);
    uint32_t x = seed * 2654435761u + 12345;
    for (auto &b : bytes) {
        x = x * 1103515245u + 12345;
        b = (uint8_t)(x >> 16);
    }
    return bytes;
}

inline sim::BoardFlashConfig small_drive(const std::string &path, uint32_t pages = 8) {
    sim::BoardFlashConfig config;
    config.path = path;
    config.partition_size = pages * PAGE;
    config.page_size = PAGE;
    return config;
}

}  // namespace flash_test
