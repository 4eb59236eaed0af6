#include "bit_writer.h"

namespace deflate_test {

BitWriter &BitWriter::bits(uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; i++) {
        if (used_ == 0) {
            bytes_.push_back(0);
        }
        bytes_.back() |= ((value >> i) & 1) << used_;
        used_ = (used_ + 1) % 8;
    }
    return *this;
}

BitWriter &BitWriter::code(uint32_t code, unsigned len) {
    for (unsigned i = len; i-- > 0;) {
        bits(code >> i, 1);
    }
    return *this;
}

BitWriter &BitWriter::align() {
    used_ = 0;
    return *this;
}

BitWriter &BitWriter::bytes(const Bytes &b) {
    align();
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
}

std::vector<uint32_t> canonical_codes(const std::vector<uint8_t> &lengths) {
    unsigned count[16] = {};
    for (uint8_t len : lengths) {
        count[len]++;
    }
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (unsigned len = 1; len < 16; len++) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); s++) {
        if (lengths[s]) {
            codes[s] = next[lengths[s]]++;
        }
    }
    return codes;
}

void fixed_block_header(BitWriter &w, bool final) { w.bits(final, 1).bits(1, 2); }

void fixed_litlen(BitWriter &w, unsigned s) {
    if (s < 144) {
        w.code(0x30 + s, 8);
    } else if (s < 256) {
        w.code(0x190 + s - 144, 9);
    } else if (s < 280) {
        w.code(s - 256, 7);
    } else {
        w.code(0xC0 + s - 280, 8);
    }
}

void fixed_distance(BitWriter &w, unsigned s) { w.code(s, 5); }

void stored_block_nlen(BitWriter &w, bool final, uint16_t len, uint16_t nlen) {
    w.bits(final, 1).bits(0, 2).align().bits(len, 16).bits(nlen, 16);
}

void stored_block(BitWriter &w, bool final, const Bytes &data) {
    uint16_t len = uint16_t(data.size());
    stored_block_nlen(w, final, len, uint16_t(~len));
    w.bytes(data);
}

static const unsigned LENGTH_CODE_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                               11, 4, 12, 3, 13, 2, 14, 1, 15};

void dynamic_block_header(BitWriter &w, bool final, unsigned litlen_count, unsigned dist_count,
                          const std::vector<LengthItem> &items,
                          const std::vector<uint8_t> &length_code) {
    std::vector<uint8_t> lengths = length_code;
    if (lengths.empty()) {
        lengths.assign(16, 5);
        lengths.insert(lengths.end(), {2, 3, 3});
    }
    unsigned listed = 19;
    while (listed > 4 && lengths[LENGTH_CODE_ORDER[listed - 1]] == 0) {
        listed--;
    }
    w.bits(final, 1).bits(2, 2);
    w.bits(litlen_count - 257, 5).bits(dist_count - 1, 5).bits(listed - 4, 4);
    for (unsigned i = 0; i < listed; i++) {
        w.bits(lengths[LENGTH_CODE_ORDER[i]], 3);
    }
    std::vector<uint32_t> codes = canonical_codes(lengths);
    static const unsigned EXTRA_BITS[3] = {2, 3, 7};
    for (const LengthItem &item : items) {
        w.code(codes[item.symbol], lengths[item.symbol]);
        if (item.symbol >= 16) {
            w.bits(item.extra, EXTRA_BITS[item.symbol - 16]);
        }
    }
}

void dynamic_block_header(BitWriter &w, bool final, const std::vector<uint8_t> &litlen,
                          const std::vector<uint8_t> &dist) {
    std::vector<LengthItem> items;
    for (uint8_t len : litlen) {
        items.push_back({len});
    }
    for (uint8_t len : dist) {
        items.push_back({len});
    }
    dynamic_block_header(w, final, unsigned(litlen.size()), unsigned(dist.size()), items);
}

}  // namespace deflate_test
