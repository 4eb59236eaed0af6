// Saving and loading compiled modules in tests: modules come from the
// emitter fixture or are written byte by byte (QlxFile), loads report the
// exception they raise as "Type: message".
#pragma once

#include <string>
#include <vector>

#include "py/persistentcode.h"
#include "tests/unit/emit/emit_fixture.h"

class QlxTest : public EmitTest {
  protected:
    // The emitter fixture's module (tables and the last compile) as a file.
    std::string save();

    // Loads file; "" on success (the result in loaded), else the exception.
    std::string load(const std::string &file);
    // The same, with a reader that counts its closes.
    std::string load_counting_closes(const std::string &file, int *closes);

    ql_module_context_t loaded_context{};
    ql_compiled_module_t loaded{};
    std::vector<uint16_t> saved_qstrs;
    ql_module_context_t saved_context{};
};

// Function data: signature, size, code info, cells, bytecode.
struct FunData {
    ql_bc_signature_t sig{1, 0, 0, 0, 0, 0};
    size_t name = 1;                  // qstr index of the simple name
    std::vector<size_t> arg_names;    // qstr indices, one per argument
    std::vector<uint8_t> cells;
    std::vector<uint8_t> code{0x51, 0x63}; // return None
    std::vector<uint8_t> bytes() const;
};

// A .qlx file written field by field.
struct QlxFile {
    std::string out;
    QlxFile &header(uint8_t magic = 'F', uint8_t version = 6, uint8_t flags = 0, uint8_t int_bits = 31);
    QlxFile &uint(size_t v);
    QlxFile &byte(uint8_t b);
    QlxFile &raw(const std::string &bytes);
    QlxFile &qstr_text(const std::string &text);
    QlxFile &qstr_static(size_t id);
    QlxFile &text_obj(uint8_t type, const std::string &text); // str or bytes: with the NUL
    QlxFile &number_obj(uint8_t type, const std::string &text);
    // A raw code with no children.
    QlxFile &raw_code(const FunData &f);
    // Header, n_qstr static-name qstrs (entry 0 the file name), no objects.
    static QlxFile module(size_t n_qstr = 2, size_t n_obj = 0);
};
