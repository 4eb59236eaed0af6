// Streams made by Python's zlib at every level, in all three containers,
// decode byte-exactly however the input is fed and the output grown.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "deflate_driver.h"

using namespace deflate_test;

namespace {

struct Record {
    std::string name;
    int wbits;
    Bytes stream;
    bool decodes;  // false: Python's zlib rejects the stream
    Bytes data;
    size_t consumed;
};

bool read_exact(FILE *f, void *to, size_t n) { return std::fread(to, 1, n, f) == n; }

bool read_bytes(FILE *f, Bytes *b) {
    uint32_t n;
    if (!read_exact(f, &n, 4)) {
        return false;
    }
    b->resize(n);
    return n == 0 || read_exact(f, b->data(), n);
}

std::vector<Record> load_corpus() {
    std::string dir = __FILE__;
    dir.erase(dir.rfind('/'));
    std::string command = "/usr/bin/python3 " + dir + "/make_corpus.py";
    FILE *pipe = popen(command.c_str(), "r");
    std::vector<Record> corpus;
    if (!pipe) {
        return corpus;
    }
    for (;;) {
        Record r;
        Bytes name;
        int32_t wbits;
        uint8_t decodes;
        uint32_t consumed;
        if (!read_bytes(pipe, &name) || !read_exact(pipe, &wbits, 4) ||
            !read_bytes(pipe, &r.stream) || !read_exact(pipe, &decodes, 1) ||
            !read_bytes(pipe, &r.data) ||
            !read_exact(pipe, &consumed, 4)) {
            break;
        }
        r.name.assign(name.begin(), name.end());
        r.wbits = wbits;
        r.decodes = decodes;
        r.consumed = consumed;
        corpus.push_back(std::move(r));
    }
    pclose(pipe);
    return corpus;
}

const std::vector<Record> &corpus() {
    static const std::vector<Record> records = load_corpus();
    return records;
}

// Decodes as Python's zlib does, or fails where it fails.
void expect_decoded(const Record &r, const Decoded &got) {
    SCOPED_TRACE(r.name);
    if (!r.decodes) {
        EXPECT_LT(got.status, 0);
        return;
    }
    ASSERT_EQ(got.status, DEFLATE_DONE);
    ASSERT_EQ(got.out.size(), r.data.size());
    EXPECT_TRUE(got.out == r.data) << "output differs";
    EXPECT_EQ(got.consumed, r.consumed);
}

}  // namespace

TEST(DeflateCorpus, CoversEveryKindOfStream) {
    size_t raw = 0, zlib = 0, gzip = 0, large = 0, damaged = 0, rejected = 0;
    for (const Record &r : corpus()) {
        if (r.name.find("/damage") != std::string::npos) {
            damaged++;
            rejected += !r.decodes;
            continue;
        }
        deflate_container_t c = deflate_container_for_wbits(r.wbits);
        raw += c == DEFLATE_CONTAINER_RAW;
        zlib += c == DEFLATE_CONTAINER_ZLIB;
        gzip += c == DEFLATE_CONTAINER_GZIP;
        large += r.data.size() > 65536;
    }
    EXPECT_GE(raw, 70u);
    EXPECT_GE(zlib, 70u);
    EXPECT_GE(gzip, 70u);
    EXPECT_GE(large, 60u);
    EXPECT_GE(damaged, 2000u);
    EXPECT_GE(rejected, damaged / 2);
}

// The way zlib.decompress grows its buffer: 256 bytes at a time from the
// input length rounded up.  Moving the buffer on every growth would make the
// test itself quadratic on the large streams, so those move every 8th time.
TEST(DeflateCorpus, GrowingBufferThatMoves) {
    for (const Record &r : corpus()) {
        unsigned move_every = r.data.size() > 65536 ? 8 : 1;
        expect_decoded(r, decode_whole(r.stream, deflate_container_for_wbits(r.wbits), 256,
                                       move_every));
    }
}

// Stopping after every input byte and every output byte exercises each
// point where decoding can stop and resume.
TEST(DeflateCorpus, OneByteAtATime) {
    for (const Record &r : corpus()) {
        expect_decoded(r, decode_trickle(r.stream, deflate_container_for_wbits(r.wbits)));
    }
}

TEST(DeflateCorpus, RandomSteps) {
    uint32_t seed = 1;
    for (const Record &r : corpus()) {
        expect_decoded(r, decode_random_steps(r.stream, deflate_container_for_wbits(r.wbits),
                                              seed++));
    }
}

// The decoder fills the buffer before it asks for room, so the caller's
// 256-byte steps add up to the output length and no more.
TEST(DeflateCorpus, AsksForRoomOnlyWhenFull) {
    for (const Record &r : corpus()) {
        if (r.name != "run/level9/wbits15") {
            continue;
        }
        Decoded got = decode_whole(r.stream, DEFLATE_CONTAINER_ZLIB, 256, 1u << 30);
        ASSERT_EQ(got.status, DEFLATE_DONE);
        size_t start = (r.stream.size() + 15) / 16 * 16;
        EXPECT_EQ(got.calls, (r.data.size() - start + 255) / 256 + 1);
        return;
    }
    FAIL() << "corpus lacks run/level9/wbits15";
}
