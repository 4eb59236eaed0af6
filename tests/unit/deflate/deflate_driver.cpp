#include "deflate_driver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace deflate_test {

Decoder::Decoder(deflate_container_t container)
    : d_(static_cast<deflate_decoder_t *>(std::malloc(deflate_decoder_size()))) {
    deflate_decoder_init(d_, container);
}

Decoder::~Decoder() { std::free(d_); }

OutputBuffer::OutputBuffer(size_t size)
    : data_(static_cast<uint8_t *>(std::malloc(size ? size : 1))), size_(size),
      capacity_(size) {}

OutputBuffer::~OutputBuffer() { std::free(data_); }

void OutputBuffer::grow(size_t by, size_t used, bool move) {
    if (move) {
        auto *moved = static_cast<uint8_t *>(std::malloc(size_ + by));
        std::memcpy(moved, data_, used);
        std::memset(data_, 0xDD, size_);
        std::free(data_);
        data_ = moved;
        capacity_ = size_ + by;
    } else if (size_ + by > capacity_) {
        // Growing in place: reserve ahead so that many small steps stay cheap.
        capacity_ = std::max(size_ + by, 2 * capacity_);
        data_ = static_cast<uint8_t *>(std::realloc(data_, capacity_));
    }
    size_ += by;
}

static Decoded finish(deflate_decoder_t *d, deflate_status_t status, OutputBuffer &buffer,
                      const Bytes &in, const deflate_io_t &io, size_t calls) {
    size_t n = deflate_decoder_output_length(d);
    Bytes out(buffer.data(), buffer.data() + n);
    return {status, out, static_cast<size_t>(io.in - in.data()), calls};
}

Decoded decode_whole(const Bytes &in, deflate_container_t container, size_t step,
                     unsigned move_every) {
    Decoder decoder(container);
    OutputBuffer buffer((in.size() + 15) / 16 * 16);
    deflate_io_t io = {in.data(), in.size(), true, buffer.data(), buffer.size()};
    size_t calls = 0;
    for (;;) {
        deflate_status_t status = deflate_decoder_run(decoder.get(), &io);
        calls++;
        if (status != DEFLATE_NEED_OUTPUT) {
            return finish(decoder.get(), status, buffer, in, io, calls);
        }
        buffer.grow(step, deflate_decoder_output_length(decoder.get()), calls % move_every == 0);
        io.out = buffer.data();
        io.out_size = buffer.size();
    }
}

Decoded decode_trickle(const Bytes &in, deflate_container_t container) {
    Decoder decoder(container);
    OutputBuffer buffer(0);
    deflate_io_t io = {in.data(), 0, false, buffer.data(), 0};
    size_t calls = 0;
    for (;;) {
        deflate_status_t status = deflate_decoder_run(decoder.get(), &io);
        calls++;
        if (status == DEFLATE_NEED_OUTPUT) {
            buffer.grow(1, deflate_decoder_output_length(decoder.get()), false);
            io.out = buffer.data();
            io.out_size = buffer.size();
        } else if (status == DEFLATE_NEED_INPUT) {
            size_t taken = static_cast<size_t>(io.in - in.data());
            if (taken < in.size()) {
                io.in_len = 1;
            } else {
                io.in_final = true;
            }
        } else {
            return finish(decoder.get(), status, buffer, in, io, calls);
        }
    }
}

Decoded decode_random_steps(const Bytes &in, deflate_container_t container, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<size_t> size(1, 4096);
    Decoder decoder(container);
    OutputBuffer buffer(size(rng));
    deflate_io_t io = {in.data(), 0, false, buffer.data(), buffer.size()};
    size_t calls = 0;
    for (;;) {
        size_t taken = static_cast<size_t>(io.in - in.data());
        size_t more = std::min(size(rng), in.size() - taken - io.in_len);
        io.in_len += more;
        io.in_final = taken + io.in_len == in.size();
        deflate_status_t status = deflate_decoder_run(decoder.get(), &io);
        calls++;
        if (status == DEFLATE_NEED_OUTPUT) {
            buffer.grow(size(rng), deflate_decoder_output_length(decoder.get()), true);
            io.out = buffer.data();
            io.out_size = buffer.size();
        } else if (status != DEFLATE_NEED_INPUT) {
            return finish(decoder.get(), status, buffer, in, io, calls);
        }
    }
}

}  // namespace deflate_test
