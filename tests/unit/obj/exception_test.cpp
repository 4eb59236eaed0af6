// Exception objects: the hierarchy, construction under memory pressure,
// the three print forms, attributes, and every raise function's exception.
#include <gtest/gtest.h>

#include <string>

#include "obj_fixture.h"
#include "py/gc.h"
#include "py/objexcept.h"
#include "py/runtime_raise.h"

namespace {

using obj_test::exc_text;
using obj_test::print_to_string;
using obj_test::raised;

// Adds nothing to ObjTest but a suite name. The tests build exceptions and look at them from three
// sides: the printed text, the attribute hook, and raised, which runs a body and hands back the
// exception that came out of it.
class Exceptions : public ObjTest {};

// The match and type checks take objects, so a type is passed as the object it also is.
ql_obj_t type_obj(const ql_obj_type_t *type) {
    return QL_OBJ_FROM_PTR(type);
}

const ql_obj_type_t *parent_of(const ql_obj_type_t *type) {
    // The variant that allows null is needed for BaseException, the root, which has no parent
    // slot.
    return (const ql_obj_type_t *)QL_OBJ_TYPE_GET_SLOT_OR_NULL(type, parent);
}

TEST_F(Exceptions, Hierarchy) {
    const struct {
        const ql_obj_type_t *type;
        const ql_obj_type_t *base;
    } cases[] = {
        {&ql_type_Exception, &ql_type_BaseException},       {&ql_type_KeyboardInterrupt, &ql_type_BaseException},
        {&ql_type_SystemExit, &ql_type_BaseException},      {&ql_type_ReloadException, &ql_type_BaseException},
        {&ql_type_TypeError, &ql_type_Exception},           {&ql_type_MemoryError, &ql_type_Exception},
        {&ql_type_StopIteration, &ql_type_Exception},       {&ql_type_OverflowError, &ql_type_ArithmeticError},
        {&ql_type_ZeroDivisionError, &ql_type_ArithmeticError}, {&ql_type_IndexError, &ql_type_LookupError},
        {&ql_type_KeyError, &ql_type_LookupError},          {&ql_type_BrokenPipeError, &ql_type_ConnectionError},
        {&ql_type_TimeoutError, &ql_type_OSError},          {&ql_type_NotImplementedError, &ql_type_RuntimeError},
        {&ql_type_IndentationError, &ql_type_SyntaxError},  {&ql_type_UnicodeError, &ql_type_ValueError},
        {&ql_type_FutureWarning, &ql_type_Warning},
    };
    // The table names direct parents, while the match has to climb the whole chain: KeyError,
    // LookupError, Exception, BaseException.
    for (const auto &c : cases) {
        EXPECT_EQ(parent_of(c.type), c.base) << qstr_str(c.type->name);
        EXPECT_TRUE(ql_obj_is_exception_type(type_obj(c.type)));
        EXPECT_TRUE(ql_obj_exception_match(type_obj(c.type), &ql_type_BaseException));
        EXPECT_EQ(c.type->flags, QL_TYPE_FLAG_NONE);
    }
    EXPECT_EQ(parent_of(&ql_type_BaseException), nullptr);
    EXPECT_STREQ(qstr_str(ql_type_ZeroDivisionError.name), "ZeroDivisionError");

    ql_obj_t e = ql_obj_new_exception(&ql_type_BrokenPipeError);
    // ql_obj_exception_match takes an instance as well as a type. OSError is two steps up, through
    // ConnectionError, and ValueError lies on another branch.
    EXPECT_TRUE(ql_obj_exception_match(e, &ql_type_OSError));
    EXPECT_FALSE(ql_obj_exception_match(e, &ql_type_ValueError));
    EXPECT_TRUE(ql_obj_is_exception_instance(e));
    EXPECT_TRUE(ql_obj_is_native_exception_instance(e));
    EXPECT_FALSE(ql_obj_is_exception_instance(QL_CONST_NONE));
    // bool is a type but not an exception type, so being a type object isn't enough.
    EXPECT_FALSE(ql_obj_is_exception_type(type_obj(&ql_type_bool)));
}

TEST_F(Exceptions, PrintForms) {
    ql_obj_t bad = obj_test::new_str(&ql_type_str, "bad");
    ql_obj_t one = ql_obj_new_exception_arg1(&ql_type_ValueError, bad);
    EXPECT_EQ(print_to_string(one, PRINT_STR), "bad");
    EXPECT_EQ(print_to_string(one, PRINT_EXC), "ValueError: bad");
    // The repr is the type name followed by the argument tuple's own repr, which explains the
    // comma after a single argument.
    EXPECT_EQ(print_to_string(one, PRINT_REPR), "ValueError('bad',)");
    // The subclass flag drops the type name but keeps the colon, so another name can be printed in
    // front.
    EXPECT_EQ(print_to_string(one, (ql_print_kind_t)(PRINT_EXC | PRINT_EXC_SUBCLASS)), ": bad");

    ql_obj_t none = ql_obj_new_exception(&ql_type_ValueError);
    // Without arguments the separator still appears, with nothing after it.
    EXPECT_EQ(print_to_string(none, PRINT_EXC), "ValueError: ");
    EXPECT_EQ(print_to_string(none, PRINT_STR), "");
    EXPECT_EQ(print_to_string(none, PRINT_REPR), "ValueError()");

    ql_obj_t args[2] = {ql_obj_new_small_int(1), bad};
    ql_obj_t two = ql_obj_new_exception_args(&ql_type_KeyError, 2, args);
    // With more than one argument the message is the whole tuple, not just its first item.
    EXPECT_EQ(print_to_string(two, PRINT_EXC), "KeyError: (1, 'bad')");

    // An exact OSError whose errno the table knows.
    ql_obj_t errno_args[2] = {ql_obj_new_small_int(2), obj_test::new_str(&ql_type_str, "x")};
    // The count of 1 hides the second entry. Errno 2 is the one that the ql_common_errno_to_str
    // double knows.
    EXPECT_EQ(print_to_string(ql_obj_new_exception_args(&ql_type_OSError, 1, errno_args), PRINT_EXC),
              "OSError: [Errno 2] ENOENT");
    // A second argument follows the errno text after a colon instead of turning the message into a
    // tuple.
    EXPECT_EQ(print_to_string(ql_obj_new_exception_args(&ql_type_OSError, 2, errno_args), PRINT_EXC),
              "OSError: [Errno 2] ENOENT: x");
    // The table has no text for 99, so the ordinary form for a single argument is used.
    errno_args[0] = ql_obj_new_small_int(99);
    EXPECT_EQ(print_to_string(ql_obj_new_exception_args(&ql_type_OSError, 1, errno_args), PRINT_EXC),
              "OSError: 99");
    EXPECT_EQ(print_to_string(ql_obj_new_exception_args(&ql_type_TimeoutError, 1, errno_args), PRINT_EXC),
              "TimeoutError: 99");
}

TEST_F(Exceptions, KeywordsAreRefused) {
    // One keyword takes two entries, its name and then its value, passed with a positional count
    // of 0 and a keyword count of 1.
    ql_obj_t args[2] = {ql_obj_new_qstr(QL_QSTR_value), QL_CONST_NONE};
    ql_make_new_fun_t make_new = QL_OBJ_TYPE_GET_SLOT(&ql_type_ValueError, make_new);
    EXPECT_EQ(exc_text(raised([&] { make_new(&ql_type_ValueError, 0, 1, args); })),
              "TypeError: function doesn't take keyword arguments");
}

// Under memory pressure an exception still comes out: the emergency
// record, no arguments, no message.
TEST_F(Exceptions, CreationNeverFailsForLackOfMemory) {
    // While the lock is held, heap allocation fails. Just the two creations run inside it; the
    // printing and the checks wait for the unlock.
    gc_lock();
    ql_obj_t e = ql_obj_new_exception_msg_varg(&ql_type_MemoryError, QL_ERROR_TEXT("%q out of range"),
                                               (qstr)QL_QSTR_index);
    ql_obj_t args[1] = {QL_CONST_TRUE};
    ql_obj_t f = ql_obj_new_exception_args(&ql_type_KeyError, 1, args);
    gc_unlock();
    EXPECT_EQ(e, QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_emergency_exception_obj)));
    EXPECT_EQ(f, e); // shared: the next one under pressure overwrites it
    // The record now carries the second type, KeyError, though e was created as a MemoryError. Its
    // argument, True, is lost because there was no room for a tuple.
    EXPECT_EQ(print_to_string(f, PRINT_EXC), "KeyError: ");
}

TEST_F(Exceptions, FormattedMessagesGrowPastTheFormat) {
    // Far longer than the format, so a buffer sized from the format alone has to grow.
    std::string long_text(300, 'x');
    ql_obj_t e = ql_obj_new_exception_msg_varg(&ql_type_ValueError, QL_ERROR_TEXT("can't convert %s to int"),
                                               long_text.c_str());
    EXPECT_EQ(print_to_string(e, PRINT_STR), "can't convert " + long_text + " to int");
    ql_obj_t msg = ql_obj_exception_get_value(e);
    const ql_obj_str_t *s = (const ql_obj_str_t *)QL_OBJ_TO_PTR(msg);
    // The fixed text adds 21: 14 characters in "can't convert " and 7 in " to int", for 321 in
    // total.
    EXPECT_EQ(s->len, long_text.size() + 21);
    // The terminator sits just past len and isn't counted in it.
    EXPECT_EQ(s->data[s->len], '\0');
    // The hash must cover the final text, not what was there before the buffer grew, or equal
    // strings would hash differently.
    EXPECT_EQ(s->hash, qstr_compute_hash(s->data, s->len));

    // More than the heap holds: the text stops at the room it had.
    std::string huge(100000, 'y');
    e = ql_obj_new_exception_msg_varg(&ql_type_ValueError, QL_ERROR_TEXT("can't convert %s to int"), huge.c_str());
    // The room is the format's own length, 23 characters. "can't convert " takes 14 of them, which
    // leaves 9 for the y's and none for " to int". A failed growth cuts the message short but
    // still yields a ValueError.
    EXPECT_EQ(print_to_string(e, PRINT_STR), "can't convert " + std::string(9, 'y'));
}

TEST_F(Exceptions, Attributes) {
    ql_obj_t exc = ql_obj_new_exception(&ql_type_ValueError);
    ql_obj_t other = ql_obj_new_exception(&ql_type_KeyError);
    // In the attribute protocol, a void dest[0] asks for a load. The hook puts the value there, or
    // leaves it void when the exception has no such attribute.
    auto load = [](ql_obj_t o, qstr attr) {
        ql_obj_t dest[2] = {QL_OBJ_VOID, QL_OBJ_VOID};
        ql_obj_exception_attr(o, attr, dest);
        return dest[0];
    };
    // For a store, dest[0] starts as the signal and dest[1] holds the value. The hook sets dest[0]
    // to void to say that it took the store, so an attribute that can't be set returns false here.
    auto store = [](ql_obj_t o, qstr attr, ql_obj_t value) {
        ql_obj_t dest[2] = {QL_OBJ_SIGNAL, value};
        ql_obj_exception_attr(o, attr, dest);
        return dest[0] == QL_OBJ_VOID;
    };
    EXPECT_EQ(load(exc, QL_QSTR_args), QL_CONST_EMPTY_TUPLE);
    EXPECT_EQ(load(exc, QL_QSTR___cause__), QL_CONST_NONE);
    EXPECT_EQ(load(exc, QL_QSTR___context__), QL_CONST_NONE);
    EXPECT_EQ(load(exc, QL_QSTR___traceback__), QL_CONST_NONE);
    EXPECT_EQ(load(exc, QL_QSTR___suppress_context__), QL_CONST_FALSE);
    EXPECT_EQ(load(exc, QL_QSTR_value), QL_OBJ_VOID); // only StopIteration has one
    EXPECT_EQ(load(exc, QL_QSTR_errno), QL_OBJ_VOID); // only OSError has one

    // A value of the wrong type raises rather than reporting a refused store.
    EXPECT_EQ(exc_text(raised([&] { store(exc, QL_QSTR___cause__, ql_obj_new_small_int(5)); })),
              "TypeError: __cause__ must be of type BaseException or None, not int");
    EXPECT_TRUE(store(exc, QL_QSTR___cause__, other));
    EXPECT_EQ(load(exc, QL_QSTR___cause__), other);
    // Setting the cause also turns on suppression of the context, as "raise ... from" does in
    // Python.
    EXPECT_EQ(load(exc, QL_QSTR___suppress_context__), QL_CONST_TRUE);
    EXPECT_TRUE(store(exc, QL_QSTR___context__, other));
    EXPECT_EQ(load(exc, QL_QSTR___context__), other);
    EXPECT_TRUE(store(exc, QL_QSTR___cause__, QL_CONST_NONE));
    EXPECT_EQ(load(exc, QL_QSTR___cause__), QL_CONST_NONE);
    // Suppression can also be set by itself, which undoes the effect of the cause stored earlier.
    EXPECT_TRUE(store(exc, QL_QSTR___suppress_context__, QL_CONST_FALSE));
    EXPECT_EQ(load(exc, QL_QSTR___suppress_context__), QL_CONST_FALSE);
    EXPECT_EQ(exc_text(raised([&] { store(exc, QL_QSTR___traceback__, QL_CONST_TRUE); })),
              "TypeError: __traceback__ must be of type traceback or None, not bool");
    // Refused without a raise: the signal is still in dest[0] afterwards.
    EXPECT_FALSE(store(exc, QL_QSTR_args, QL_CONST_NONE));
    ql_obj_exception_clear_traceback(exc);
    // The context still held other from the store above, so this shows that clearing the traceback
    // drops the context as well.
    EXPECT_EQ(load(exc, QL_QSTR___context__), QL_CONST_NONE);

    ql_obj_t stop = ql_obj_new_exception_arg1(&ql_type_StopIteration, ql_obj_new_small_int(3));
    // value is the first argument, and None when the exception was made without any.
    EXPECT_EQ(load(stop, QL_QSTR_value), ql_obj_new_small_int(3));
    EXPECT_EQ(load(ql_obj_new_exception(&ql_type_StopIteration), QL_QSTR_value), QL_CONST_NONE);

    // The attributes go by position: 0 is errno, 1 strerror, 2 filename and 4 filename2. Entry 3
    // belongs to none of the attributes checked here.
    ql_obj_t os_args[5] = {ql_obj_new_small_int(2), ql_obj_new_qstr(QL_QSTR_value), ql_obj_new_qstr(QL_QSTR_args),
                           QL_CONST_NONE, ql_obj_new_qstr(QL_QSTR_index)};
    ql_obj_t no_args = ql_obj_new_exception(&ql_type_OSError);
    EXPECT_EQ(load(no_args, QL_QSTR_errno), QL_CONST_NONE);
    EXPECT_EQ(load(no_args, QL_QSTR_strerror), QL_CONST_NONE);
    // A subclass of OSError has the same attributes. With errno alone, strerror is looked up from
    // the number.
    ql_obj_t one = ql_obj_new_exception_args(&ql_type_BrokenPipeError, 1, os_args);
    EXPECT_EQ(load(one, QL_QSTR_errno), ql_obj_new_small_int(2));
    EXPECT_EQ(obj_test::str_text(load(one, QL_QSTR_strerror)), "ENOENT");
    ql_obj_t two = ql_obj_new_exception_args(&ql_type_OSError, 2, os_args);
    // A given strerror wins over the table, so this is the passed string and not ENOENT.
    EXPECT_EQ(load(two, QL_QSTR_strerror), ql_obj_new_qstr(QL_QSTR_value));
    // With two arguments, position 2 doesn't exist, and the load gives None instead of reading
    // past the tuple.
    EXPECT_EQ(load(two, QL_QSTR_filename), QL_CONST_NONE);
    ql_obj_t five = ql_obj_new_exception_args(&ql_type_OSError, 5, os_args);
    EXPECT_EQ(load(five, QL_QSTR_filename), ql_obj_new_qstr(QL_QSTR_args));
    EXPECT_EQ(load(five, QL_QSTR_filename2), ql_obj_new_qstr(QL_QSTR_index));
}

TEST_F(Exceptions, RaiseFunctions) {
    const struct {
        // A plain function pointer, which the lambdas convert to because they capture nothing.
        // They also own no objects with destructors, which a raise would skip.
        void (*raise)();
        // The fixed messages share one wording, so that the type name tells the rows apart. In
        // "k%d" the percent sign must come out as it is: ql_raise_msg_str doesn't format. A null
        // message gives empty text after the colon.
        const char *text;
    } cases[] = {
        {[] { ql_raise_ZeroDivisionError(); }, "ZeroDivisionError: division by zero"},
        {[] { ql_raise_ValueError(QL_ERROR_TEXT("division by zero")); }, "ValueError: division by zero"},
        {[] { ql_raise_TypeError(nullptr); }, "TypeError: "},
        {[] { ql_raise_AttributeError(QL_ERROR_TEXT("division by zero")); }, "AttributeError: division by zero"},
        {[] { ql_raise_RuntimeError(QL_ERROR_TEXT("division by zero")); }, "RuntimeError: division by zero"},
        {[] { ql_raise_IndexError(QL_ERROR_TEXT("division by zero")); }, "IndexError: division by zero"},
        {[] { ql_raise_NotImplementedError(QL_ERROR_TEXT("division by zero")); },
         "NotImplementedError: division by zero"},
        {[] { ql_raise_OSError_msg(QL_ERROR_TEXT("division by zero")); }, "OSError: division by zero"},
        {[] { ql_raise_ConnectionError(QL_ERROR_TEXT("division by zero")); }, "ConnectionError: division by zero"},
        {[] { ql_raise_ValueError_varg(QL_ERROR_TEXT("%q out of range"), (qstr)QL_QSTR_value); },
         "ValueError: value out of range"},
        {[] { ql_raise_TypeError_varg(QL_ERROR_TEXT("%s"), "t"); }, "TypeError: t"},
        {[] { ql_raise_RuntimeError_varg(QL_ERROR_TEXT("%s"), "1"); }, "RuntimeError: 1"},
        {[] { ql_raise_IndexError_varg(QL_ERROR_TEXT("%s"), "2"); }, "IndexError: 2"},
        {[] { ql_raise_NotImplementedError_varg(QL_ERROR_TEXT("%s"), "3"); }, "NotImplementedError: 3"},
        {[] { ql_raise_OverflowError_varg(QL_ERROR_TEXT("%s"), "4"); }, "OverflowError: 4"},
        {[] { ql_raise_msg_str(&ql_type_KeyError, "k%d"); }, "KeyError: k%d"},
        {[] { ql_raise_msg_str(&ql_type_KeyError, nullptr); }, "KeyError: "},
        {[] { ql_raise_msg(&ql_type_SystemExit, nullptr); }, "SystemExit: "},
        {[] { ql_raise_type_arg(&ql_type_KeyError, ql_obj_new_small_int(8)); }, "KeyError: 8"},
        {[] { ql_raise_OSError(5); }, "OSError: 5"},
        {[] { ql_raise_OSError(2); }, "OSError: [Errno 2] ENOENT"},
        {[] { ql_raise_OSError_errno_str(7, ql_obj_new_qstr(QL_QSTR_value)); }, "OSError: (7, 'value')"},
        {[] { ql_raise_BrokenPipeError(); }, "BrokenPipeError: 32"},
        {[] { ql_raise_StopIteration(QL_OBJ_VOID); }, "StopIteration: "},
        {[] { ql_raise_StopIteration(ql_obj_new_small_int(6)); }, "StopIteration: 6"},
        {[] { ql_raise_TypeError_int_conversion(QL_CONST_NONE); }, "TypeError: can't convert NoneType to int"},
        {[] { ql_raise_obj(ql_obj_new_exception(&ql_type_GeneratorExit)); }, "GeneratorExit: "},
    };
    // Errno 7 with a string prints as the tuple (7, 'value') because the double has no text for 7,
    // and a void StopIteration value means no argument at all.
    for (const auto &c : cases) {
        EXPECT_EQ(exc_text(raised(c.raise)), c.text);
    }
}

} // namespace
