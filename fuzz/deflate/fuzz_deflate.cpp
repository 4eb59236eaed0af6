// libFuzzer target for the DEFLATE decoder (not part of `make check`; see
// build.sh).  The first input byte picks the container and the step sizes;
// the rest is the stream.  Each input is decoded twice, all input at once
// with large output steps, and in small steps of both, the output buffer
// moving on every growth; both must agree.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/deflate/deflate.h"

namespace {

constexpr size_t OUTPUT_LIMIT = 256 << 10;

struct Result {
    deflate_status_t status;
    std::vector<uint8_t> out;
};

Result decode(const uint8_t *in, size_t in_len, deflate_container_t container, size_t in_step,
              size_t out_step) {
    auto *d = static_cast<deflate_decoder_t *>(std::malloc(deflate_decoder_size()));
    deflate_decoder_init(d, container);
    size_t size = out_step;
    auto *out = static_cast<uint8_t *>(std::malloc(size));
    deflate_io_t io = {in, in_step < in_len ? in_step : in_len, false, out, size};
    const uint8_t *end = in + in_len;
    deflate_status_t status;
    for (;;) {
        io.in_final = io.in + io.in_len == end;
        status = deflate_decoder_run(d, &io);
        if (status == DEFLATE_NEED_INPUT) {
            size_t left = size_t(end - io.in);
            io.in_len = in_step < left ? in_step : left;
        } else if (status == DEFLATE_NEED_OUTPUT && size < OUTPUT_LIMIT) {
            // Move on every growth: the old block is freed, so a read of
            // it is caught.  Steps grow with the buffer, or the copying
            // alone would make large outputs quadratic.
            size_t grow = out_step > size / 8 ? out_step : size / 8;
            auto *moved = static_cast<uint8_t *>(std::malloc(size + grow));
            std::memcpy(moved, out, deflate_decoder_output_length(d));
            std::free(out);
            out = moved;
            size += grow;
            io.out = out;
            io.out_size = size;
        } else {
            break;
        }
    }
    if (io.in < in || io.in > end || deflate_decoder_output_length(d) > size) {
        std::abort();
    }
    Result r{status, std::vector<uint8_t>(out, out + deflate_decoder_output_length(d))};
    std::free(out);
    std::free(d);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    static const deflate_container_t CONTAINERS[3] = {
        DEFLATE_CONTAINER_RAW, DEFLATE_CONTAINER_ZLIB, DEFLATE_CONTAINER_GZIP};
    deflate_container_t container = CONTAINERS[data[0] % 3];
    size_t in_step = 1 + (data[0] >> 2 & 7);
    size_t out_step = 1 + (data[0] >> 5) * 37;
    Result whole = decode(data + 1, size - 1, container, size, 65536);
    Result steps = decode(data + 1, size - 1, container, in_step, out_step);
    // The stepped run stops early only when it hit the output limit.
    bool limited = steps.status == DEFLATE_NEED_OUTPUT || whole.status == DEFLATE_NEED_OUTPUT;
    if (!limited && (whole.status != steps.status || whole.out != steps.out)) {
        std::abort();
    }
    return 0;
}
