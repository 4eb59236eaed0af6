// Jump operands: one and two bytes, the biases, the limits of the two-byte
// form, and labels that settle over several passes.
#include <random>

#include "emit_fixture.h"
#include "py/bc0.h"
#include "py/showbc.h"

namespace {

// Each null load is a single byte, so n is also the distance in bytes.
void filler(emit_t *e, size_t n) {
    for (size_t i = 0; i < n; i++) {
        ql_emit_bc_load_null(e);
    }
}

// One jump over n bytes: back to the start (JUMP), or forwards with a
// signed (POP_JUMP_IF_FALSE) or unsigned (JUMP_IF_TRUE_OR_POP) offset.
void jump_over(emit_t *e, size_t n, bool backward, bool is_signed) {
    // An offset counts from the end of the jump instruction, so going back covers the jump's own
    // bytes too: 62 bytes of filler and a two-byte jump make -64.
    if (backward) {
        ql_emit_bc_label_assign(e, 0);
        filler(e, n);
        ql_emit_bc_jump(e, 0);
        return;
    }
    if (is_signed) {
        ql_emit_bc_pop_jump_if(e, false, 0);
    } else {
        ql_emit_bc_jump_if_or_pop(e, true, 0);
    }
    filler(e, n);
    ql_emit_bc_label_assign(e, 0);
}

class Jumps : public EmitTest {};

TEST_F(Jumps, OneAndTwoByteForms) {
    // Signed offsets are stored with a bias, 0x40 in one byte and 0x4000 in two, so 63 becomes 7F.
    // With 63 bytes of filler the way back would be -65, too far for one byte; the jump grows to
    // three bytes, the distance to -66, and 0x4000 - 66 = 0x3FBE is written as BE 7F.
    struct {
        const char *what;
        size_t n;
        bool backward;
        bool is_signed;
        const char *jump;
    } cases[] = {
        {"signed forward, 63", 63, false, true, "44 7F"},
        {"signed forward, 64", 64, false, true, "44 C0 80"},
        {"signed forward, 0", 0, false, true, "44 40"},
        {"signed backward, -64", 62, true, true, "42 00"},
        {"signed backward, -65", 63, true, true, "42 BE 7F"},
        {"unsigned forward, 127", 127, false, false, "45 7F"},
        {"unsigned forward, 128", 128, false, false, "45 80 01"},
        {"signed forward, 16383", 16383, false, true, "44 FF FF"},
        {"unsigned forward, 32767", 32767, false, false, "45 FF FF"},
        {"signed backward, -16384", 16381, true, true, "42 80 00"},
    };
    for (const auto &c : cases) {
        std::string error = compile([&](emit_t *e) { jump_over(e, c.n, c.backward, c.is_signed); });
        ASSERT_EQ(error, "") << c.what;
        std::vector<uint8_t> code = opcodes();
        // Turns the length of the hex text into bytes: "44 C0 80" has 8 characters, and (8 + 1) /
        // 3 is 3. This has to hold before the slices below, which would otherwise run outside the
        // vector.
        ASSERT_EQ(code.size(), c.n + (std::string(c.jump).size() + 1) / 3) << c.what;
        // A backward jump is emitted after the filler and a forward one before it.
        std::vector<uint8_t> jump = c.backward ? std::vector<uint8_t>(code.begin() + c.n, code.end())
                                               : std::vector<uint8_t>(code.begin(), code.end() - c.n);
        EXPECT_EQ(hex(jump), c.jump) << c.what;
    }
}

TEST_F(Jumps, BeyondTheTwoByteFormIsBytecodeOverflow) {
    // Each case is one past the limit of 16383 forwards, 16384 backwards or 32767 unsigned. The
    // loop's 16385 is 16382 bytes of filler plus the three of the jump.
    struct {
        const char *what;
        size_t n;
        bool backward;
        bool is_signed;
    } cases[] = {
        {"an if body of 16384 bytes", 16384, false, true},
        {"a loop of 16385 bytes", 16382, true, true},
        {"an unsigned jump over 32768 bytes", 32768, false, false},
    };
    for (const auto &c : cases) {
        std::string error = compile([&](emit_t *e) { jump_over(e, c.n, c.backward, c.is_signed); });
        EXPECT_EQ(error, "RuntimeError: bytecode overflow") << c.what;
        // A failed compile must not leave a record that looks as if it could be run.
        EXPECT_EQ(scope.raw_code->kind, QL_CODE_RESERVED) << c.what;
    }
}

// An independent reading of the code: each instruction's offset, and for
// jumps their target.
struct instr_t {
    size_t offset;
    uint8_t op;
    ptrdiff_t target; // jumps only
    ql_int_t small_int; // LOAD_CONST_SMALL_INT only
};

std::vector<instr_t> decode(const std::vector<uint8_t> &code) {
    std::vector<instr_t> out;
    print_capture_t sink;
    for (size_t pos = 0; pos < code.size();) {
        // A target of -1 marks an instruction that isn't a jump; 0 can't, as it is a valid target.
        instr_t in = {pos, code[pos], -1, 0};
        const byte *p = &code[pos + 1];
        // Within this range the opcodes up to 0x44 have signed, biased offsets and the rest
        // unsigned ones.
        if (in.op >= 0x40 && in.op <= 0x4B) {
            ptrdiff_t value;
            if (p[0] & 0x80) {
                // Unlike the varints, the low seven bits come first, and the second byte supplies
                // eight more: 15 bits in all.
                value = (p[0] & 0x7F) | p[1] << 7;
                p += 2;
                value -= in.op <= 0x44 ? 0x4000 : 0;
            } else {
                value = p[0];
                p += 1;
                value -= in.op <= 0x44 ? 0x40 : 0;
            }
            in.target = (ptrdiff_t)(p - code.data()) + value;
        } else if (in.op == QL_BC_LOAD_CONST_SMALL_INT) {
            in.small_int = ql_decode_sint(&p);
        }
        // Only the step to the next instruction comes from the disassembler, and its text is
        // dropped. Targets are worked out above, so they don't depend on its own reading of jumps.
        const byte *next = ql_showbc_print_op(&sink.print, code.data(), &code[pos], nullptr);
        out.push_back(in);
        pos = (size_t)(next - code.data());
    }
    return out;
}

// Random mixtures of short and long jumps in both directions, many of them
// near the one-byte limits: when the passes end, every jump lands on its
// label (each label is marked by a distinct constant load).
TEST_F(Jumps, LabelsSettleAndEveryJumpLandsOnItsLabel) {
    // Has to exceed every label used; n_labels below comes out as 2 to 39.
    num_labels = 40;
    std::mt19937 rng(1234);
    size_t max_passes = 0;
    for (int round = 0; round < 150; round++) {
        struct step_t {
            int kind; // 0 filler, 1 label, 2 signed jump, 3 unsigned jump, 4 unconditional jump
            size_t arg;
        };
        std::vector<step_t> program;
        std::vector<size_t> intended; // label of each live jump, in order
        size_t n_labels = 2 + rng() % (num_labels - 2);
        size_t next_label = 0;
        // After an unconditional jump the emitter drops code until the next label, so jumps there
        // must not be expected in the output.
        bool dead = false;
        // Ends right after the last label is placed, so every jump has a target that gets
        // assigned.
        while (next_label < n_labels) {
            switch (rng() % 6) {
                case 0:
                case 1: {
                    // One filler in eight is 60 to 139 bytes long, around the one-byte limits of
                    // 63 and 127; the others add up to less predictable distances.
                    size_t n = rng() % 8 == 0 ? 60 + rng() % 80 : rng() % 40;
                    program.push_back({0, n});
                    break;
                }
                case 2:
                    program.push_back({1, next_label++});
                    dead = false;
                    break;
                default: {
                    int kind = 2 + (int)(rng() % 3);
                    size_t label = rng() % n_labels;
                    if (kind == 3 && label < next_label) {
                        // The unsigned form can't go back, so an already placed label is swapped
                        // for a later one. The loop condition keeps the modulus above zero.
                        label = next_label + rng() % (n_labels - next_label); // only forwards
                    }
                    program.push_back({kind, label});
                    if (!dead) {
                        intended.push_back(label);
                    }
                    // Comes after the jump is recorded, because the unconditional jump itself is
                    // still live.
                    dead = dead || kind == 4;
                    break;
                }
            }
        }
        // The callback runs once for each pass, so the random choices are made beforehand and
        // every pass emits the same program.
        std::string error = compile([&](emit_t *e) {
            for (const step_t &s : program) {
                switch (s.kind) {
                    case 0:
                        filler(e, s.arg);
                        break;
                    case 1:
                        ql_emit_bc_label_assign(e, s.arg);
                        // The marker directly follows its label, so its offset is the label's.
                        // Values from 1000 lie outside the single-byte loads, -16 to 47, and so
                        // use the opcode that decode reads.
                        ql_emit_bc_load_const_small_int(e, 1000 + (ql_int_t)s.arg);
                        break;
                    case 2:
                        ql_emit_bc_pop_jump_if(e, true, s.arg);
                        break;
                    case 3:
                        ql_emit_bc_jump_if_or_pop(e, false, s.arg);
                        break;
                    default:
                        ql_emit_bc_jump(e, s.arg);
                        break;
                }
            }
        });
        std::string steps;
        for (const step_t &s : program) {
            steps += std::to_string(s.kind) + ":" + std::to_string(s.arg) + " ";
        }
        ASSERT_EQ(error, "") << "round " << round << ": " << steps;
        max_passes = std::max(max_passes, emit_passes);
        std::vector<instr_t> code = decode(opcodes());
        std::vector<ptrdiff_t> label_at(n_labels, -1);
        for (const instr_t &in : code) {
            if (in.op == QL_BC_LOAD_CONST_SMALL_INT && in.small_int >= 1000) {
                label_at[in.small_int - 1000] = (ptrdiff_t)in.offset;
            }
        }
        size_t j = 0;
        for (const instr_t &in : code) {
            if (in.target < 0) {
                continue;
            }
            // Guards the index below in case more jumps come out than were recorded; the count
            // after the loop catches too few.
            ASSERT_LT(j, intended.size());
            EXPECT_EQ(in.target, label_at[intended[j]]) << "round " << round << " jump " << j;
            j++;
        }
        EXPECT_EQ(j, intended.size()) << "round " << round;
    }
    // Bounds how long the layout takes to settle, over all the rounds.
    EXPECT_LT(max_passes, 20u);
}

} // namespace
