// The module tables, the small core modules and the importer, with a file
// system stand-in that answers from a table of paths.
#include <cstring>
#include <map>
#include <string>

#include "builtins_fixture.h"
#include "py/builtin.h"
#include "py/compile.h"
#include "py/persistentcode.h"
#include "py/gc.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/vstr.h"
#include "py/state.h"

using namespace builtins_test;

// The file system: path -> what it is.  Opening a file raises OSError, as
// a file that cannot be read does.
static std::map<std::string, ql_import_stat_t> files;
// Paths in the order the importer tried to open them, failed attempts included. Tests read it to
// learn which candidate the search chose.
static std::vector<std::string> opened;

// Reports what a path is without opening it. A path listed as a file can therefore be found and
// still fail to open, which the tests below use to stop an import right after the search has made
// its choice.
ql_import_stat_t ql_vfs_import_stat(const char *path) {
    auto it = files.find(path);
    return it == files.end() ? QL_IMPORT_STAT_NO_EXIST : it->second;
}

ql_lexer_t *ql_lexer_new_from_file(qstr filename) {
    // The path is recorded before the raise, so a test still sees an attempt that failed. The
    // raise doesn't return, which is why no lexer is returned.
    opened.push_back(qstr_str(filename));
    ql_raise_OSError(5);
}

// Compiled modules: path -> the file's bytes, read through a memory reader
// whose closes are counted.
static std::map<std::string, std::string> qlx_files;
// Counts closes made through the reader below, so a test can check that a compiled file is closed
// exactly once, whether its load succeeds or fails.
static int qlx_closes;

void ql_reader_new_file(ql_reader_t *reader, qstr filename) {
    opened.push_back(qstr_str(filename));
    auto it = qlx_files.find(qstr_str(filename));
    if (it == qlx_files.end()) {
        ql_raise_OSError(5);
    }
    // The reader is used after this function returns, so the inner one needs static storage; that
    // also lets the capture-free lambdas below name it. Since there is just one, a second compiled
    // file opened before the first is closed would overwrite it.
    static ql_reader_t inner;
    // The bytes stay the property of the string in qlx_files, so that entry must not be changed or
    // removed while the reader is open.
    ql_reader_new_mem(&inner, (const byte *)it->second.data(), it->second.size(), QL_READER_MEM_NOT_OWNED);
    reader->data = &inner;
    reader->readbyte = [](void *) { return inner.readbyte(inner.data); };
    reader->close = [](void *) {
        ++qlx_closes;
        inner.close(inner.data);
    };
}

// source compiled as the host's cross-compiler compiles it.
static std::string compiled(const char *source, const char *name) {
    // Filled by the print callback as the module is saved. If compiling raises, the test is marked
    // as failed and whatever has been written so far is returned.
    std::string out;
    // The callback appends by length rather than up to a terminator, because the saved module is
    // binary and may contain zero bytes.
    ql_print_t print = {&out, [](void *data, const char *str, size_t len) {
                            static_cast<std::string *>(data)->append(str, len);
                        }};
    nlr_buf_t nlr;
    // A raise inside the block comes back here with a nonzero result and runs the else branch. The
    // buffer is popped by hand only when the block ends normally.
    if (nlr_push(&nlr) == 0) {
        qstr file = qstr_from_str(name);
        ql_lexer_t *lex = ql_lexer_new_from_str_len(file, source, strlen(source), 0);
        ql_parse_tree_t tree = ql_parse(lex, QL_PARSE_FILE_INPUT);
        ql_compiled_module_t *cm = ql_compiled_module_new(nullptr);
        cm->rc = ql_compile_to_raw_code(&tree, file, false, cm->context);
        // Fills in the module's qstr and object counts from the finished raw code, so it has to
        // run after compiling and before saving.
        ql_raw_code_table_use(cm->rc, &cm->n_qstr, &cm->n_obj);
        ql_raw_code_save(cm, &print);
        nlr_pop();
    } else {
        ADD_FAILURE() << "compiling failed: " << source;
    }
    return out;
}

// Adds a known file system and search path to the core's fixture. The tables are file-scope
// variables that outlive a test, so they are emptied before each one.
class ModulesTest : public BuiltinsTest {
protected:
    void SetUp() override {
        // The base fixture has to come first, because the strings and the list made below need its
        // heap.
        BuiltinsTest::SetUp();
        files.clear();
        opened.clear();
        qlx_files.clear();
        qlx_closes = 0;
        // The entries are searched in this order. In the tests below, a module found through the
        // first one is opened as "mod.py", through the second as "/pkg/__init__.py" and through
        // the third as "/lib/json.py".
        ql_obj_t entries[] = {q(QL_QSTR_), str("/"), str("/lib")};
        QL_STATE_VM(sys_mutable)[QL_SYS_MUTABLE_PATH] = ql_obj_new_list(3, entries);
    }
};

// Imports as the import statement does. With fromlist None a dotted name returns its first
// component, otherwise its last. A level above 0 makes the import relative to the package whose
// globals are current.
static ql_obj_t import(const char *name, ql_obj_t fromlist = QL_CONST_NONE, ql_int_t level = 0) {
    return ql_import_name(qstr_from_str(name), fromlist, small(level));
}

// Runs an import for its error: the text is "Type: message", or "" when the import succeeds. The
// module itself is dropped, so a test that needs it calls import instead.
static std::string import_error(const char *name, ql_int_t level = 0) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        import(name, QL_CONST_NONE, level);
        nlr_pop();
        return "";
    }
    vstr_t vstr;
    ql_print_t print;
    vstr_init_print(&vstr, 16, &print);
    // PRINT_EXC gives the "ImportError: ..." form. The tests that use repr on an exception get the
    // other form, with parentheses and a trailing comma.
    ql_obj_print_helper(&print, (ql_obj_t)nlr.ret_val, PRINT_EXC);
    // The text is copied by length, and before vstr_clear releases the buffer it comes from.
    std::string text(vstr.buf, vstr.len);
    vstr_clear(&vstr);
    return text;
}

// Looks in the dict that sys.modules exposes, so it tells whether an import was cached, not
// whether the name could be imported.
static bool loaded(const char *name) {
    return ql_map_lookup(&QL_STATE_VM(ql_loaded_modules_dict)->map, q(qstr_from_str(name)), QL_MAP_LOOKUP) != nullptr;
}

TEST_F(ModulesTest, TablesHoldEveryNameInOrder) {
    // Asserted rather than expected, because the checks below index the table up to its last
    // entry, 51.
    ASSERT_EQ(ql_builtin_module_table_len, 52u);
    EXPECT_EQ(ql_builtin_module_table[0].name, QL_QSTR_brambling_bus_device);
    EXPECT_EQ(ql_builtin_module_table[1].name, QL_QSTR_brambling_bus_device_dot_i2c_device);
    EXPECT_EQ(ql_builtin_module_table[51].name, QL_QSTR___main__);
    const char *extensible[] = {"array", "collections", "errno", "io", "json"};
    ASSERT_EQ(ql_builtin_extensible_module_table_len, 5u);
    for (size_t i = 0; i < 5; i++) {
        EXPECT_STREQ(qstr_str(ql_builtin_extensible_module_table[i].name), extensible[i]);
    }
}

TEST_F(ModulesTest, BuiltinModulesAreFoundNotCached) {
    ql_obj_t sys = import("sys");
    EXPECT_EQ(repr(sys), "<module 'sys'>");
    // The name with a leading u gives the very same module object, not a copy.
    EXPECT_EQ(import("usys"), sys);
    EXPECT_EQ(repr(import("errno")), "<module 'errno'>") << "the extensible table answers last";
    // A built-in is found again through the table each time, so importing it leaves no entry in
    // sys.modules.
    EXPECT_FALSE(loaded("sys"));
    EXPECT_EQ(ql_obj_module_get_globals(import("__main__")), QL_STATE_VM(dict_main));
    EXPECT_EQ(import_error("nothing"), "ImportError: no module named 'nothing'");
    EXPECT_EQ(import_error(""), "ValueError: ");
}

TEST_F(ModulesTest, SysAttributes) {
    ql_obj_t sys = import("sys");
    EXPECT_EQ(repr(ql_load_attr(sys, QL_QSTR_path)), "['', '/', '/lib']");
    EXPECT_EQ(repr(ql_load_attr(sys, QL_QSTR_platform)), "'Zephyr'");
    EXPECT_EQ(repr(ql_load_attr(sys, QL_QSTR_byteorder)), "'little'");
    // 2147483647 is 2^31 - 1, the largest signed 32-bit value.
    EXPECT_EQ(repr(ql_load_attr(sys, QL_QSTR_maxsize)), "2147483647");
    EXPECT_EQ(repr(ql_load_attr(sys, QL_QSTR_version_info)), "(3, 4, 0)");
    EXPECT_EQ(repr(ql_load_attr(sys, QL_QSTR_argv)), "[]");
    std::string version = ql_obj_str_get_str(ql_load_attr(sys, QL_QSTR_version));
    // Only the start of the version string is fixed; the text after it is printed if the check
    // fails.
    EXPECT_EQ(version.rfind("3.4.0; Ferrule ", 0), 0u) << version;
    ql_obj_t impl = ql_load_attr(sys, QL_QSTR_implementation);
    EXPECT_EQ(repr(ql_load_attr(impl, QL_QSTR_name)), "'ferrule'");
    EXPECT_EQ(repr(ql_load_attr(impl, QL_QSTR__machine)), "'FRDM-RW612 with rw612'");
    EXPECT_EQ(ql_load_attr(impl, QL_QSTR__qlx), small(774));
    // sys.modules is the live dict that the importer keeps, not a copy, so changes to it affect
    // later imports.
    EXPECT_EQ(ql_load_attr(sys, QL_QSTR_modules), QL_OBJ_FROM_PTR(QL_STATE_VM(ql_loaded_modules_dict)));
    // path can be replaced; other attributes cannot.
    ql_obj_t new_path = list({str("/x")});
    ql_store_attr(sys, QL_QSTR_path, new_path);
    EXPECT_EQ(ql_load_attr(sys, QL_QSTR_path), new_path);
    EXPECT_NE(raised(QL_QSTR_setattr, {sys, str("platform"), small(1)}), "");
    // A function without the requested attribute has to raise a normal AttributeError. The text
    // after the type name is left open.
    EXPECT_EQ(raised(QL_QSTR_getattr, {ql_load_attr(sys, QL_QSTR_exit), str("x")}).rfind("AttributeError", 0), 0u);
}

TEST_F(ModulesTest, ErrnoNumbersAreTheRtosLibrarys) {
    ql_obj_t errno_module = import("errno");
    struct case_t {
        qstr name;
        int number;
    };
    const case_t cases[] = {{QL_QSTR_ENOENT, 2},        {QL_QSTR_EAGAIN, 11},       {QL_QSTR_EOPNOTSUPP, 95},
                            {QL_QSTR_EADDRINUSE, 112},  {QL_QSTR_ECONNRESET, 104},  {QL_QSTR_ETIMEDOUT, 116},
                            {QL_QSTR_EHOSTUNREACH, 118}, {QL_QSTR_EINPROGRESS, 119}, {QL_QSTR_ENOTCONN, 128}};
    ql_obj_t errorcode = ql_load_attr(errno_module, QL_QSTR_errorcode);
    for (const auto &c : cases) {
        EXPECT_EQ(ql_load_attr(errno_module, c.name), small(c.number)) << qstr_str(c.name);
        // errorcode is the reverse table, from number to name, so each pair is checked in both
        // directions.
        EXPECT_EQ(ql_obj_dict_get(errorcode, small(c.number)), q(c.name));
    }
    EXPECT_EQ(ql_obj_dict_len(errorcode), 24u);
    char buf[50];
    // The lookup has three outcomes: 2 has a description, 116 gives just its name, and 3, which is
    // in neither table, gives a null pointer that callers must check for.
    EXPECT_STREQ(ql_common_errno_to_str(small(2), buf, sizeof(buf)), "No such file/directory");
    EXPECT_STREQ(ql_common_errno_to_str(small(116), buf, sizeof(buf)), "ETIMEDOUT");
    EXPECT_EQ(ql_common_errno_to_str(small(3), buf, sizeof(buf)), nullptr);
    // A description that does not fit the buffer gives way to the name.
    EXPECT_STREQ(ql_common_errno_to_str(small(28), buf, 8), "ENOSPC");
}

TEST_F(ModulesTest, GcModuleAgreesWithTheHeap) {
    ql_obj_t gc = import("gc");
    auto call_gc = [&](qstr name) { return ql_call_function_0(ql_load_attr(gc, name)); };
    gc_info_t info;
    gc_info(&info);
    ql_int_t mem_free = ql_obj_get_int(call_gc(QL_QSTR_mem_free));
    ql_int_t mem_alloc = ql_obj_get_int(call_gc(QL_QSTR_mem_alloc));
    // Comparing the sum instead of each figure lets bytes move from free to used between the
    // readings without failing the test. The sum includes max_new_split, the amount by which the
    // heap could still grow.
    EXPECT_EQ((size_t)(mem_free + mem_alloc), info.free + info.used + info.max_new_split);
    call_gc(QL_QSTR_enable);
    EXPECT_EQ(call_gc(QL_QSTR_isenabled), QL_CONST_TRUE);
    call_gc(QL_QSTR_disable);
    EXPECT_EQ(call_gc(QL_QSTR_isenabled), QL_CONST_FALSE);
}

TEST_F(ModulesTest, SmallModules) {
    ql_obj_t quillon = import("quillon");
    ql_obj_t value = str("kept");
    // const hands back its argument: the result is the same object, not an equal one.
    EXPECT_EQ(ql_call_function_1(ql_load_attr(quillon, QL_QSTR_const), value), value);
    EXPECT_EQ(ql_load_attr(import("__future__"), QL_QSTR_annotations), QL_CONST_TRUE);
    EXPECT_EQ(repr(ql_load_attr(import("io"), QL_QSTR_StringIO)), "<class 'StringIO'>");
}

TEST_F(ModulesTest, NamespacePackageIsCachedAndHoldsItsSubpackages) {
    files["/lib/pkg"] = QL_IMPORT_STAT_DIR;
    files["/lib/pkg/sub"] = QL_IMPORT_STAT_DIR;
    // Without a fromlist the import of pkg.sub returns pkg, the first component, although both are
    // loaded. The subpackage is then reached as an attribute of its parent.
    ql_obj_t pkg = import("pkg.sub");
    EXPECT_EQ(repr(ql_load_attr(pkg, QL_QSTR___path__)), "'/lib/pkg'");
    EXPECT_TRUE(loaded("pkg"));
    EXPECT_TRUE(loaded("pkg.sub"));
    ql_obj_t sub = ql_load_attr(pkg, qstr_from_str("sub"));
    EXPECT_EQ(repr(ql_load_attr(sub, QL_QSTR___path__)), "'/lib/pkg/sub'");
    EXPECT_EQ(import("pkg.sub", QL_CONST_TRUE), sub) << "a fromlist gives the last component";
    // With the file table empty a new search would find nothing, so a successful import can only
    // have come from the cache.
    files.clear();
    EXPECT_EQ(import("pkg"), pkg) << "the second import comes from sys.modules";
    EXPECT_TRUE(opened.empty()) << "a namespace package runs no code";
}

TEST_F(ModulesTest, FailedLoadLeavesNothingInSysModules) {
    files["/lib/broken.py"] = QL_IMPORT_STAT_FILE;
    // The file is found but opening it raises error 5. By then the module may already have been
    // entered in sys.modules, so the importer has to take it out again or the next import would
    // return a half-loaded module.
    EXPECT_EQ(import_error("broken"), "OSError: [Errno 5] Input/output error");
    EXPECT_FALSE(loaded("broken"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "/lib/broken.py");
}

TEST_F(ModulesTest, FileSearchOrder) {
    // Source before compiled code; a package directory without __init__
    // gives way to a file beside it (here compiled code); built-ins before
    // files; a file before an extensible built-in.
    files["mod.py"] = QL_IMPORT_STAT_FILE;
    files["mod.qlx"] = QL_IMPORT_STAT_FILE;
    // Trace for "both": nothing matches under the first two path entries, /lib/both is a directory
    // without an __init__ file, and the search then falls to /lib/both.qlx.
    files["/lib/both"] = QL_IMPORT_STAT_DIR;
    files["/lib/both.qlx"] = QL_IMPORT_STAT_FILE;
    files["/pkg"] = QL_IMPORT_STAT_DIR;
    files["/pkg/__init__.py"] = QL_IMPORT_STAT_FILE;
    files["/pkg.py"] = QL_IMPORT_STAT_FILE;
    files["/sys.py"] = QL_IMPORT_STAT_FILE;
    files["/lib/json.py"] = QL_IMPORT_STAT_FILE;
    // A null `opened` means that the import must be answered without opening a file, as for sys,
    // where /sys.py exists but is not used.
    const struct {
        const char *name;
        const char *opened;
    } cases[] = {{"mod", "mod.py"},
                 {"both", "/lib/both.qlx"},
                 {"pkg", "/pkg/__init__.py"},
                 {"sys", nullptr},
                 {"json", "/lib/json.py"}};
    for (const auto &c : cases) {
        opened.clear();
        // The error is ignored on purpose. These paths have no contents, so each open raises, and
        // that ends the import after the chosen file: exactly one path is recorded, and no later
        // candidate is tried.
        import_error(c.name);
        if (c.opened == nullptr) {
            EXPECT_TRUE(opened.empty()) << c.name;
        } else {
            ASSERT_EQ(opened.size(), 1u) << c.name;
            EXPECT_EQ(opened[0], c.opened) << c.name;
        }
    }
}

TEST_F(ModulesTest, CompiledModulesLoadAndRun) {
    files["/lib/cm.qlx"] = QL_IMPORT_STAT_FILE;
    // The function body checks that code nested inside the module survives saving and loading, and
    // value checks that the top level was run.
    qlx_files["/lib/cm.qlx"] = compiled("def gen(n):\n    yield n\n    yield n + 1\nvalue = 6 * 7\n", "cm.py");
    ql_obj_t cm = import("cm");
    EXPECT_EQ(opened, std::vector<std::string>{"/lib/cm.qlx"});
    EXPECT_EQ(qlx_closes, 1);
    EXPECT_TRUE(loaded("cm"));
    EXPECT_EQ(repr(ql_load_attr(cm, qstr_from_str("value"))), "42");
    // __file__ comes from the path the module was loaded from, not from the source name "cm.py"
    // given when it was compiled.
    EXPECT_EQ(repr(ql_load_attr(cm, QL_QSTR___file__)), "'/lib/cm.qlx'");
    // Called with 5, the generator yields 5 and then 5 + 1, which gives the list [5, 6] below.
    ql_obj_t gen = ql_call_function_1(ql_load_attr(cm, qstr_from_str("gen")), small(5));
    EXPECT_EQ(repr(call(QL_QSTR_list, {gen})), "[5, 6]");
    // The current dicts are the importer's again.
    EXPECT_EQ(QL_STATE_THREAD(dict_locals), QL_STATE_VM(dict_main));

    // A package whose __init__ is compiled, and a source beside a compiled
    // module wins.
    files["/pkg"] = QL_IMPORT_STAT_DIR;
    files["/pkg/__init__.qlx"] = QL_IMPORT_STAT_FILE;
    qlx_files["/pkg/__init__.qlx"] = compiled("name = __name__\n", "__init__.py");
    // While __init__ runs, __name__ is the package's name, without an __init__ part.
    EXPECT_EQ(repr(ql_load_attr(import("pkg"), qstr_from_str("name"))), "'pkg'");
    files["both.py"] = QL_IMPORT_STAT_FILE;
    files["both.qlx"] = QL_IMPORT_STAT_FILE;
    opened.clear();
    // both.py can't be opened and raises. The compiled file beside it is not used as a fallback,
    // so only the source path is recorded.
    import_error("both");
    EXPECT_EQ(opened, std::vector<std::string>{"both.py"});
}

TEST_F(ModulesTest, BadCompiledModulesRaiseAndAreNotKept) {
    // One valid module serves as the base for the damaged ones, so a row differs from a loadable
    // file only in the change it makes.
    std::string good = compiled("x = 1\n", "bad.py");
    // The rows are a file cut short by its last byte, one whose first byte is replaced by Q, an
    // empty file, and a valid one whose code raises when run. The first three fail while loading,
    // the last while executing.
    const struct {
        std::string file;
        const char *error;
    } cases[] = {
        {good.substr(0, good.size() - 1), "ValueError: incompatible .qlx file"},
        {"Q" + good.substr(1), "ValueError: Quillon .qlx file; use Ferrule qlx-cross"},
        {"", "ValueError: incompatible .qlx file"},
        {compiled("raise OSError('run')\n", "bad.py"), "OSError: run"},
    };
    files["bad.qlx"] = QL_IMPORT_STAT_FILE;
    for (const auto &c : cases) {
        qlx_files["bad.qlx"] = c.file;
        qlx_closes = 0;
        // All rows reuse the same name. That works because a failed import is not cached;
        // otherwise the second row would get the first row's module and never read its own bytes.
        EXPECT_EQ(import_error("bad"), c.error);
        // The reader has to be closed once on each way out, including when an error is raised in
        // the middle of reading.
        EXPECT_EQ(qlx_closes, 1) << c.error;
        EXPECT_FALSE(loaded("bad")) << c.error;
        EXPECT_EQ(QL_STATE_THREAD(dict_locals), QL_STATE_VM(dict_main)) << c.error;
    }
}

TEST_F(ModulesTest, EmptySysPathForcesBuiltins) {
    files["/lib/errno.py"] = QL_IMPORT_STAT_FILE;
    // errno is in the extensible table, so /lib/errno.py would normally win, as json.py does in
    // FileSearchOrder. With no path entries there is nowhere to look and the built-in answers.
    QL_STATE_VM(sys_mutable)[QL_SYS_MUTABLE_PATH] = list({});
    EXPECT_EQ(repr(import("errno")), "<module 'errno'>");
    EXPECT_TRUE(opened.empty());
}

TEST_F(ModulesTest, RelativeImports) {
    files["/lib/pkg"] = QL_IMPORT_STAT_DIR;
    files["/lib/pkg/x"] = QL_IMPORT_STAT_DIR;
    // From the top level there is nothing to be relative to.
    EXPECT_EQ(import_error("x", 1), "ImportError: can't perform relative import");
    EXPECT_EQ(import_error("x", -1), "ValueError: ");
    // Inside package pkg (its __init__ has __path__): `from . import x`.
    ql_obj_t pkg = import("pkg");
    ql_obj_dict_t *saved = QL_STATE_THREAD(dict_globals);
    // A relative import takes its package from the current globals, so the thread's globals are
    // switched to those of pkg, as if the import ran in its __init__. They are put back before the
    // checks.
    QL_STATE_THREAD(dict_globals) = ql_obj_module_get_globals(pkg);
    // Level 1 with a fromlist yields pkg itself. pkg has no attribute x yet, so import_from has to
    // load the submodule pkg.x.
    ql_obj_t x = ql_import_from(import("", QL_CONST_TRUE, 1), qstr_from_str("x"));
    QL_STATE_THREAD(dict_globals) = saved;
    EXPECT_EQ(repr(ql_load_attr(x, QL_QSTR___path__)), "'/lib/pkg/x'");
    EXPECT_TRUE(loaded("pkg.x"));
    // A plain attribute lookup on a package doesn't turn into an import: a missing name stays an
    // AttributeError.
    EXPECT_EQ(raised(QL_QSTR_getattr, {pkg, str("y")}).rfind("AttributeError", 0), 0u);
}

TEST_F(ModulesTest, ImportFromAndStar) {
    ql_obj_t sys = import("sys");
    EXPECT_EQ(ql_import_from(sys, QL_QSTR_platform), q(QL_QSTR_Zephyr));
    nlr_buf_t nlr;
    std::string error;
    if (nlr_push(&nlr) == 0) {
        ql_import_from(sys, qstr_from_str("nothing"));
        nlr_pop();
    } else {
        error = repr((ql_obj_t)nlr.ret_val);
    }
    EXPECT_EQ(error, "ImportError(\"can't import name nothing\",)");
    // Copies the public names into the current locals. At the top level these are the main dict,
    // so EIO can then be loaded by its bare name.
    ql_import_all(import("errno"));
    EXPECT_EQ(ql_load_name(QL_QSTR_EIO), small(5));
    // errno has a __name__ of its own. Had it been copied, the main dict's entry would no longer
    // be __main__.
    EXPECT_EQ(ql_map_lookup(&QL_STATE_THREAD(dict_locals)->map, q(QL_QSTR___name__), QL_MAP_LOOKUP)->value,
              q(QL_QSTR___main__))
        << "names starting with _ are not copied";
}

TEST_F(ModulesTest, BuiltinsTakeOverrides) {
    ql_obj_t builtins = import("builtins");
    ql_store_attr(builtins, QL_QSTR_len, small(7));
    EXPECT_EQ(ql_load_global(QL_QSTR_len), small(7));
    // Storing QL_OBJ_VOID deletes the override. The original len was only covered by it and
    // answers again in the next check.
    ql_store_attr(builtins, QL_QSTR_len, QL_OBJ_VOID);
    EXPECT_EQ(call(QL_QSTR_len, {list({small(1)})}), small(1));
}

TEST_F(ModulesTest, HelpListsModulesInFourColumns) {
    call(QL_QSTR_help, {str("modules")});
    std::string text = take_console();
    // 57 names: 15 rows, then the closing line.
    size_t lines = 0;
    for (char c : text) {
        lines += c == '\n';
    }
    // The two module tables hold 52 and 5 names. At four to a row, 57 names need 15 rows, and the
    // closing line makes 16.
    EXPECT_EQ(lines, 16u);
    // Columns are padded to 18 characters: the ten of __future__ and eight spaces.
    EXPECT_EQ(text.substr(0, 18), "__future__        ");
    EXPECT_NE(text.find("Plus any modules on the filesystem\n"), std::string::npos);
    call(QL_QSTR_help, {import("quillon")});
    text = take_console();
    EXPECT_EQ(text.substr(0, 41), "object <module 'quillon'> is of type modu");
    EXPECT_NE(text.find("\n  const -- "), std::string::npos) << text;
}

TEST_F(ModulesTest, NamedTuples) {
    ql_obj_t collections = import("collections");
    ql_obj_t namedtuple = ql_load_attr(collections, QL_QSTR_namedtuple);
    // The field names come from one string split at whitespace. Leading, trailing and doubled
    // spaces add no empty fields.
    ql_obj_t point = ql_call_function_2(namedtuple, str("Point"), str(" x  y "));
    // Positional values come first, followed by name and value pairs. With the counts 1 and 1
    // passed below, this means x=1 and then y=2.
    ql_obj_t args[] = {small(1), q(QL_QSTR_y), small(2)};
    ql_obj_t p = ql_call_function_n_kw(point, 1, 1, args);
    EXPECT_EQ(repr(p), "Point(x=1, y=2)");
    EXPECT_EQ(ql_load_attr(p, QL_QSTR_y), small(2));
    EXPECT_EQ(call(QL_QSTR_len, {p}), small(2));
    EXPECT_EQ(ql_obj_subscr(p, small(0), QL_OBJ_SIGNAL), small(1));
    EXPECT_EQ(call(QL_QSTR_isinstance, {p, ql_load_global(QL_QSTR_tuple)}), QL_CONST_TRUE);
    EXPECT_TRUE(ql_obj_equal(p, tuple({small(1), small(2)})));
    // From a list of names too; construction errors.
    ql_obj_t pair = ql_call_function_2(namedtuple, str("Pair"), list({str("a"), str("b")}));
    // Both arrays use the same layout. The first gives a by position and an unknown c by keyword;
    // the second gives a twice, once by position and once by keyword.
    ql_obj_t bad_kw[] = {small(1), q(qstr_from_str("c")), small(2)};
    ql_obj_t twice[] = {small(1), q(qstr_from_str("a")), small(2)};
    std::string errors[3];
    // The null entry stands for the call with a single positional value, which leaves b unset.
    ql_obj_t *cases[] = {bad_kw, twice, nullptr};
    for (size_t i = 0; i < 3; i++) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            if (cases[i] != nullptr) {
                ql_call_function_n_kw(pair, 1, 1, cases[i]);
            } else {
                ql_call_function_1(pair, small(1));
            }
            nlr_pop();
        } else {
            errors[i] = repr((ql_obj_t)nlr.ret_val);
        }
    }
    EXPECT_EQ(errors[0], "TypeError(\"unexpected keyword argument 'c'\",)");
    EXPECT_EQ(errors[1], "TypeError(\"function got multiple values for argument 'a'\",)");
    EXPECT_EQ(errors[2], "TypeError('function takes 2 positional arguments but 1 were given',)");
    // Fields can be read by name but not assigned.
    EXPECT_NE(raised(QL_QSTR_setattr, {p, str("x"), small(5)}), "");
    EXPECT_EQ(ql_load_attr(collections, QL_QSTR_OrderedDict), QL_OBJ_FROM_PTR(&ql_type_ordereddict));
}
