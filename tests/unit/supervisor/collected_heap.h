// A collected heap for the supervisor's tests, with the few interpreter
// pieces the collector calls standing in for the interpreter.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

class CollectedHeap : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    std::vector<uint64_t> memory_;
};
