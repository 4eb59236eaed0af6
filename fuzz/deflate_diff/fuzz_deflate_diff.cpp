// Differential libFuzzer target: the DEFLATE decoder against zlib's inflate
// (not part of `make check`; see run.sh).
//
// Selector byte 0: bits 0-1 the container (raw, zlib, gzip), bit 2 whether
// the rest of the input is the stream itself or data that zlib compresses
// first (so most runs reach deep into valid dynamic blocks), bits 3-7 the
// input and output step sizes of our decoder.  In compress mode byte 1
// picks the level and strategy and bytes 2-3 a bit to flip in the stream
// (0xFFFF: none), so damage lands next to valid structure.
//
// Both decoders see the whole stream.  Whenever one of them reaches the end
// of the stream (for us DEFLATE_DONE, for zlib Z_STREAM_END) so must the
// other, with the same output and the same number of input bytes consumed.
// Outputs past OUTPUT_LIMIT are not compared.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/deflate/deflate.h"

namespace {

constexpr size_t OUTPUT_LIMIT = 1 << 20;

struct Result {
    bool accepted;
    bool limited;  // stopped at OUTPUT_LIMIT: nothing to compare
    size_t consumed;
    std::vector<uint8_t> out;
};

Result ours(const std::vector<uint8_t> &in, deflate_container_t container, size_t in_step,
            size_t out_step) {
    auto *d = static_cast<deflate_decoder_t *>(std::malloc(deflate_decoder_size()));
    deflate_decoder_init(d, container);
    size_t size = out_step;
    auto *out = static_cast<uint8_t *>(std::malloc(size));
    const uint8_t *begin = in.data();
    const uint8_t *end = begin + in.size();
    deflate_io_t io = {begin, in_step < in.size() ? in_step : in.size(), false, out, size};
    deflate_status_t status;
    for (;;) {
        io.in_final = io.in + io.in_len == end;
        status = deflate_decoder_run(d, &io);
        if (status == DEFLATE_NEED_INPUT) {
            size_t left = size_t(end - io.in);
            io.in_len = in_step < left ? in_step : left;
        } else if (status == DEFLATE_NEED_OUTPUT && size < OUTPUT_LIMIT) {
            size_t grow = out_step > size / 4 ? out_step : size / 4;
            out = static_cast<uint8_t *>(std::realloc(out, size + grow));
            size += grow;
            io.out = out;
            io.out_size = size;
        } else {
            break;
        }
    }
    Result r{status == DEFLATE_DONE, status == DEFLATE_NEED_OUTPUT, size_t(io.in - begin),
             std::vector<uint8_t>(out, out + deflate_decoder_output_length(d))};
    std::free(out);
    std::free(d);
    return r;
}

int zlib_window_bits(deflate_container_t container) {
    switch (container) {
        case DEFLATE_CONTAINER_RAW: return -15;
        case DEFLATE_CONTAINER_ZLIB: return 15;
        default: return 31;
    }
}

Result theirs(const std::vector<uint8_t> &in, deflate_container_t container) {
    z_stream z{};
    if (inflateInit2(&z, zlib_window_bits(container)) != Z_OK) {
        std::abort();
    }
    static std::vector<uint8_t> out(OUTPUT_LIMIT);
    z.next_in = const_cast<Bytef *>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int ret = inflate(&z, Z_FINISH);
    Result r{ret == Z_STREAM_END, ret != Z_STREAM_END && z.avail_out == 0,
             in.size() - z.avail_in, {}};
    r.out.assign(out.data(), out.data() + (out.size() - z.avail_out));
    inflateEnd(&z);
    return r;
}

std::vector<uint8_t> compress(const uint8_t *data, size_t size, deflate_container_t container,
                              uint8_t how) {
    static const int STRATEGIES[5] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE,
                                      Z_FIXED};
    int level = how % 10;
    int strategy = STRATEGIES[(how / 10) % 5];
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, zlib_window_bits(container), 8, strategy) != Z_OK) {
        std::abort();
    }
    std::vector<uint8_t> out(deflateBound(&z, uLong(size)) + 64);
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = uInt(size);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
        std::abort();
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    static const deflate_container_t CONTAINERS[4] = {
        DEFLATE_CONTAINER_RAW, DEFLATE_CONTAINER_ZLIB, DEFLATE_CONTAINER_GZIP,
        DEFLATE_CONTAINER_RAW};
    uint8_t selector = data[0];
    deflate_container_t container = CONTAINERS[selector & 3];
    size_t in_step = 1 + (selector >> 3 & 3) * 50;
    size_t out_step = 1 + (selector >> 5) * 300;
    std::vector<uint8_t> stream;
    if (selector & 4) {
        if (size < 4) {
            return 0;
        }
        stream = compress(data + 4, size - 4, container, data[1]);
        unsigned flip = unsigned(data[2]) << 8 | data[3];
        if (flip != 0xFFFF && flip / 8 < stream.size()) {
            stream[flip / 8] ^= uint8_t(1u << (flip % 8));
        }
    } else {
        stream.assign(data + 1, data + size);
    }
    Result a = ours(stream, container, in_step, out_step);
    Result b = theirs(stream, container);
    if (a.limited || b.limited) {
        return 0;
    }
    if (a.accepted != b.accepted) {
        std::abort();
    }
    if (a.accepted && (a.consumed != b.consumed || a.out != b.out)) {
        std::abort();
    }
    // An unflipped stream that zlib itself made must always decode.
    if ((selector & 4) && data[2] == 0xFF && data[3] == 0xFF &&
        (!a.accepted || a.out != std::vector<uint8_t>(data + 4, data + size))) {
        std::abort();
    }
    return 0;
}
