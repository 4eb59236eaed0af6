/*
 * Turns the emitter fixture's module into file bytes, loads such bytes back, and builds files by
 * hand. Saving and loading run inside an nlr_push frame, so a raise comes back here as a test
 * failure or as text. The QlxFile methods append to one string and return the same object, so
 * calls chain in file order; raw_code() takes its payload from FunData::bytes().
 */
#include "qlx_fixture.h"

#include "py/bc.h"
#include "py/nlr.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/reader.h"

// The emitter's fixture, shared with its tests rather than copied.
#include "tests/unit/emit/emit_fixture.cpp"

std::string QlxTest::save() {
    // Kept in a member because saved_context holds a bare pointer into the vector; the next save()
    // replaces it.
    saved_qstrs = qstr_table();
    saved_context.qstr_table = saved_qstrs.data();
    saved_context.obj_table = module_objs.data();
    ql_compiled_module_t cm = {&saved_context, scope.raw_code, saved_qstrs.size(), module_objs.size()};
    std::string out;
    ql_print_t print = {&out, [](void *data, const char *str, size_t len) {
                            static_cast<std::string *>(data)->append(str, len);
                        }};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_raw_code_save(&cm, &print);
        nlr_pop();
    } else {
        ADD_FAILURE() << "save raised";
    }
    return out;
}

namespace {
struct counting_reader_t {
    ql_reader_t inner;
    int *closes;
};
} // namespace

std::string QlxTest::load_counting_closes(const std::string &file, int *closes) {
    loaded_context = {};
    loaded = {&loaded_context, nullptr, 0, 0};
    // Static, so its contents stay defined after a jump back to nlr_push; all calls share it, so
    // loads must not nest.
    static counting_reader_t counting;
    ql_reader_t reader;
    nlr_buf_t nlr;
    volatile ql_obj_t exc = QL_OBJ_VOID; // set after the jump back to nlr_push
    if (nlr_push(&nlr) == 0) {
        counting.closes = closes;
        ql_reader_new_mem(&counting.inner, (const byte *)file.data(), file.size(), QL_READER_MEM_NOT_OWNED);
        reader.data = &counting;
        reader.readbyte = [](void *data) {
            ql_reader_t *inner = &static_cast<counting_reader_t *>(data)->inner;
            return inner->readbyte(inner->data);
        };
        reader.close = [](void *data) {
            auto *c = static_cast<counting_reader_t *>(data);
            // Counts first, then forwards, so the inner reader is closed as often as the loader
            // closes this one.
            ++*c->closes;
            c->inner.close(c->inner.data);
        };
        ql_raw_code_load(&reader, &loaded);
        nlr_pop();
    } else {
        exc = (ql_obj_t)nlr.ret_val;
    }
    if (exc == QL_OBJ_VOID) {
        return "";
    }
    print_capture_t out;
    ql_obj_print_helper(&out.print, exc, PRINT_EXC);
    return out.text;
}

std::string QlxTest::load(const std::string &file) {
    int closes = 0;
    std::string result = load_counting_closes(file, &closes);
    // Checked after both outcomes: a load that raises must have closed the reader too.
    EXPECT_EQ(closes, 1) << "the reader must be closed exactly once";
    return result;
}

// Code info is built first because its length is written ahead of it.
std::vector<uint8_t> FunData::bytes() const {
    uint8_t buf[QL_BC_SIGNATURE_MAX_BYTES];
    std::vector<uint8_t> info;
    auto add_uint = [](std::vector<uint8_t> &v, size_t x) {
        uint8_t b[QL_VARINT_MAX_BYTES];
        v.insert(v.end(), b, b + ql_encode_uint(x, b));
    };
    add_uint(info, name);
    for (size_t n : arg_names) {
        add_uint(info, n);
    }
    std::vector<uint8_t> out(buf, buf + ql_bc_encode_signature(&sig, buf));
    // buf can be reused: the signature is already copied to out.
    size_t n = ql_bc_encode_size(info.size(), cells.size(), buf);
    out.insert(out.end(), buf, buf + n);
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), cells.begin(), cells.end());
    out.insert(out.end(), code.begin(), code.end());
    return out;
}

QlxFile &QlxFile::header(uint8_t magic, uint8_t version, uint8_t flags, uint8_t int_bits) {
    return byte(magic).byte(version).byte(flags).byte(int_bits);
}

QlxFile &QlxFile::uint(size_t v) {
    uint8_t b[QL_VARINT_MAX_BYTES];
    out.append((const char *)b, ql_encode_uint(v, b));
    return *this;
}

QlxFile &QlxFile::byte(uint8_t b) {
    out.push_back((char)b);
    return *this;
}

QlxFile &QlxFile::raw(const std::string &bytes) {
    out += bytes;
    return *this;
}

// A clear low bit marks a spelled-out text: "len" writes 3 << 1 = 6, its three bytes and a NUL
// that the length leaves out.
QlxFile &QlxFile::qstr_text(const std::string &text) { return uint(text.size() << 1).raw(text).byte(0); }

// A set low bit marks an id: 7 is written as 15.
QlxFile &QlxFile::qstr_static(size_t id) { return uint(id << 1 | 1); }

QlxFile &QlxFile::text_obj(uint8_t type, const std::string &text) { return byte(type).uint(text.size()).raw(text).byte(0); }

QlxFile &QlxFile::number_obj(uint8_t type, const std::string &text) { return byte(type).uint(text.size()).raw(text); }

// The length sits above three zero bits, so 10 bytes of data are written as 80.
QlxFile &QlxFile::raw_code(const FunData &f) {
    std::vector<uint8_t> data = f.bytes();
    return uint(data.size() << 3).raw(std::string(data.begin(), data.end()));
}

// Only the count of objects is written: with n_obj above 0 the caller appends the objects, then
// the raw code.
QlxFile QlxFile::module(size_t n_qstr, size_t n_obj) {
    QlxFile f;
    f.header().uint(n_qstr).uint(n_obj);
    for (size_t i = 0; i < n_qstr; i++) {
        f.qstr_static(i == 0 ? QL_QSTR__lt_module_gt_ : QL_QSTR_len);
    }
    return f;
}
