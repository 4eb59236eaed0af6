// A FERRULE volume in RAM whose /settings.toml each test writes, and the
// console text the readers print, with a collected heap for the readers
// that need one.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/state.h"

#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/settings_file.h"
#include "tests/unit/fat/fat_ramdisk.h"

namespace settings_test {

extern fs_user_mount_t *mounted;  // what settings_volume() returns
extern std::string console;

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The object and raw readers grow their text on the collected heap.
        std::memset(&ql_state_ctx, 0, sizeof ql_state_ctx);
        heap_.assign(16 * 1024 / sizeof(uint64_t), 0);
        gc_init(heap_.data(), heap_.data() + heap_.size());
        ASSERT_EQ(fat_test::format_disk(disk_, vol_, 2048), FR_OK);
        mounted = &drive_;
        console.clear();
    }
    void TearDown() override {
        mounted = nullptr;
        gc_deinit();
    }

    void write_settings(const std::string &text) {
        ASSERT_EQ(fat_test::put_file(vol_, "/settings.toml", text), FR_OK);
    }

    fat_test::RamDisk disk_;
    fs_user_mount_t drive_ = {};
    fat_volume_t &vol_ = drive_.fatfs;
    std::vector<uint64_t> heap_;
};

} // namespace settings_test
