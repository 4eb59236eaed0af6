// Hand-made DEFLATE streams for the decoder tests: a bit packer and the
// pieces of blocks, so each test states the stream it feeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace deflate_test {

using Bytes = std::vector<uint8_t>;

class BitWriter {
  public:
    // Data elements go in first bit lowest; prefix codes go in from their
    // most significant bit.
    BitWriter &bits(uint32_t value, unsigned n);
    BitWriter &code(uint32_t code, unsigned len);
    BitWriter &align();
    BitWriter &bytes(const Bytes &b);
    const Bytes &data() const { return bytes_; }

  private:
    Bytes bytes_;
    unsigned used_ = 0;  // bits used in the last byte, 0 = full
};

// The canonical code of every symbol, given the code lengths.
std::vector<uint32_t> canonical_codes(const std::vector<uint8_t> &lengths);

// Symbols of the fixed codes; `final` selects BFINAL on the block header.
void fixed_block_header(BitWriter &w, bool final);
void fixed_litlen(BitWriter &w, unsigned symbol);
void fixed_distance(BitWriter &w, unsigned symbol);

// A stored block holding `data`, with NLEN given or the complement of LEN.
void stored_block(BitWriter &w, bool final, const Bytes &data);
void stored_block_nlen(BitWriter &w, bool final, uint16_t len, uint16_t nlen);

// One item of a dynamic block's code-length sequence: a length 0-15, or a
// repeat symbol 16-18 with its extra-bits value.
struct LengthItem {
    unsigned symbol;
    unsigned extra = 0;
};

// A dynamic block header with the literal/length and distance counts given
// (HLIT + 257, HDIST + 1) and the code-length sequence `items`.  The
// code-length code gives 16 two bits, 17 and 18 three, and 0-15 five, unless
// `length_code` (19 lengths by symbol) says otherwise.
void dynamic_block_header(BitWriter &w, bool final, unsigned litlen_count, unsigned dist_count,
                          const std::vector<LengthItem> &items,
                          const std::vector<uint8_t> &length_code = {});

// A dynamic block header stating these lengths one by one.
void dynamic_block_header(BitWriter &w, bool final, const std::vector<uint8_t> &litlen,
                          const std::vector<uint8_t> &dist);

}  // namespace deflate_test
