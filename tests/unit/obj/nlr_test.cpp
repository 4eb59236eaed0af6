// Non-local return: handlers nest, a jump restores the frame-stack top and
// runs exactly the jump callbacks it passes, and a jump with no handler
// goes to nlr_jump_fail.
#include <gtest/gtest.h>

#include <csetjmp>
#include <vector>

#include "obj_fixture.h"
#include "py/nlr.h"
#include "py/state.h"

namespace {

class Nlr : public ObjTest {};

std::vector<int> ran;

struct counted_node_t {
    nlr_jump_callback_node_t node;
    int id;
};

void record(void *node) {
    ran.push_back(((counted_node_t *)node)->id);
}

// Each node and the handler live in frames of their own, so that their
// order on the stack is the order of the calls.
__attribute__((noinline)) void jump_from_deeper(int *reached) {
    counted_node_t inner;
    inner.id = 2;
    nlr_push_jump_callback(&inner.node, record);
    *reached = 1;
    nlr_jump(nullptr);
}

__attribute__((noinline)) void push_and_jump(int *reached) {
    counted_node_t mid;
    mid.id = 1;
    nlr_push_jump_callback(&mid.node, record);
    jump_from_deeper(reached);
}

__attribute__((noinline)) bool jump_to_handler(int *reached) {
    nlr_buf_t buf;
    if (nlr_push(&buf) == 0) {
        push_and_jump(reached);
        nlr_pop();
        return false;
    }
    return true;
}

TEST_F(Nlr, JumpReturnsTheValueToTheInnermostHandler) {
    int marker = 0;
    nlr_buf_t outer;
    if (nlr_push(&outer) == 0) {
        nlr_buf_t inner;
        if (nlr_push(&inner) == 0) {
            EXPECT_EQ(QL_STATE_THREAD(nlr_top), &inner);
            nlr_jump(&marker);
        } else {
            EXPECT_EQ(inner.ret_val, &marker);
            EXPECT_EQ(QL_STATE_THREAD(nlr_top), &outer); // the handler is gone
        }
        nlr_pop();
    } else {
        FAIL() << "the outer handler caught the inner jump";
    }
    EXPECT_EQ(QL_STATE_THREAD(nlr_top), nullptr);
}

TEST_F(Nlr, JumpRestoresTheFrameStackTop) {
    uint8_t frames[64];
    QL_STATE_THREAD(pystack_cur) = frames;
    nlr_buf_t buf;
    if (nlr_push(&buf) == 0) {
        QL_STATE_THREAD(pystack_cur) = frames + 40; // frames taken after the push
        nlr_jump(nullptr);
    }
    EXPECT_EQ(QL_STATE_THREAD(pystack_cur), frames);
}

// Only the callbacks deeper than the handler run, innermost first.
TEST_F(Nlr, JumpRunsTheCallbacksItPasses) {
    ran.clear();
    counted_node_t outside;
    outside.id = 0;
    nlr_push_jump_callback(&outside.node, record);
    int reached = 0;
    EXPECT_TRUE(jump_to_handler(&reached));
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(ran, (std::vector<int>{2, 1}));
    EXPECT_EQ(QL_STATE_THREAD(nlr_jump_callback_top), &outside.node);
    nlr_pop_jump_callback(false);
    EXPECT_EQ(ran.size(), 2u);
    EXPECT_EQ(QL_STATE_THREAD(nlr_jump_callback_top), nullptr);

    nlr_push_jump_callback(&outside.node, record);
    nlr_pop_jump_callback(true);
    EXPECT_EQ(ran, (std::vector<int>{2, 1, 0}));
}

TEST_F(Nlr, JumpWithoutHandlerFails) {
    std::jmp_buf target;
    obj_test::jump_fail_target = &target;
    bool failed = setjmp(target) != 0;
    if (!failed) {
        nlr_jump(nullptr);
    }
    obj_test::jump_fail_target = nullptr;
    EXPECT_TRUE(failed);
}

} // namespace
