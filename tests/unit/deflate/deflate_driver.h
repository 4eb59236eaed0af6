// Ways of driving the decoder, shared by the DEFLATE tests.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lib/deflate/deflate.h"

namespace deflate_test {

using Bytes = std::vector<uint8_t>;

struct Decoded {
    deflate_status_t status;
    Bytes out;
    size_t consumed;  // input bytes the decoder took
    size_t calls;
};

// The decoder record in its own heap block, as the firmware allocates it.
class Decoder {
  public:
    explicit Decoder(deflate_container_t container);
    ~Decoder();
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;
    deflate_decoder_t *get() { return d_; }

  private:
    deflate_decoder_t *d_;
};

// The output buffer of a decode: it grows in place, or on request moves (the
// old block is scribbled on and freed, so a stale read shows).
class OutputBuffer {
  public:
    explicit OutputBuffer(size_t size);
    ~OutputBuffer();
    OutputBuffer(const OutputBuffer &) = delete;
    OutputBuffer &operator=(const OutputBuffer &) = delete;
    void grow(size_t by, size_t used, bool move);
    uint8_t *data() { return data_; }
    size_t size() const { return size_; }

  private:
    uint8_t *data_;
    size_t size_;      // what the decoder is told
    size_t capacity_;  // what is allocated
};

// All input at once; the buffer starts at the input length rounded up to 16
// bytes and grows by `step`, moving on every `move_every`-th growth.
Decoded decode_whole(const Bytes &in, deflate_container_t container, size_t step = 256,
                     unsigned move_every = 1);

// One input byte per call, announcing the end only after the last, and room
// for one more output byte whenever the decoder asks.
Decoded decode_trickle(const Bytes &in, deflate_container_t container);

// Input chunks and output growth of random sizes, moving on every growth.
Decoded decode_random_steps(const Bytes &in, deflate_container_t container, uint32_t seed);

}  // namespace deflate_test
