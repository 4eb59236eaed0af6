// Driving the emitter as the compiler does: one body of emit calls run
// through every pass, with a module qstr table and constant table of its
// own.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "py/bc.h"
#include "py/emit.h"
#include "py/emitglue.h"
#include "py/print.h"

class EmitTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Runs body in every pass and returns "" or the exception raised, as
    // "Type: message".  The body must keep only plain data alive across
    // its emit calls (an exception jumps out of it).
    std::string compile(const std::function<void(emit_t *)> &body);

    // The function data of the last compile, and parts of it.
    std::vector<uint8_t> fun_data() const;
    std::vector<uint8_t> opcodes() const;
    ql_bc_prelude_t prelude() const;
    std::string listing() const;

    // Parameters and cells of the scope to compile.
    void add_id(const char *name, uint8_t kind, uint8_t flags, uint16_t local_num);

    qstr q(const char *text);
    size_t qstr_index(qstr q);
    std::vector<uint16_t> qstr_table() const;

    ql_emit_scope_t scope{};
    std::vector<id_info_t> ids;
    std::vector<qstr> module_qstrs;
    std::vector<ql_obj_t> module_objs;
    ql_emit_tables_t tables{};
    size_t num_labels = 32;
    size_t emit_passes = 0; // EMIT passes of the last compile
    bool line_numbers = true;
};

// The text printed to a ql_print_t.
struct print_capture_t {
    std::string text;
    ql_print_t print;
    print_capture_t();
};

std::string hex(const std::vector<uint8_t> &bytes);
