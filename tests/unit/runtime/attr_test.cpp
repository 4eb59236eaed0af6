// Attribute lookup through a native type's method table and attr slot.
#include "py/objdict.h"
#include "py/objtuple.h"
#include "runtime_fixture.h"

using namespace runtime_test;

namespace {

// A native type with a method, a constant, a static and a class method and
// a property in its table, and an attr slot that keeps one attribute.
struct widget_t {
    // Has to stay the first member: the runtime takes a pointer to the object as a pointer to this
    // header to find its type.
    ql_obj_base_t base;
    ql_obj_t colour; // null when deleted
};

// The last value handed to the size setter. Tests reset it to QL_OBJ_VOID before a store, so a
// value left by an earlier store cannot pass for a new one.
ql_obj_t received_size;

// Returns both arguments as a tuple, so a test can see which object the call was bound to.
ql_obj_t widget_method(ql_obj_t self, ql_obj_t arg) {
    return tuple({self, arg});
}
ql_obj_t widget_static(ql_obj_t arg) {
    return arg;
}
ql_obj_t widget_get_size(ql_obj_t) {
    return small(12);
}
// Records the value outside the widget and leaves the getter alone, so size still reads 12 after a
// store.
ql_obj_t widget_set_size(ql_obj_t, ql_obj_t value) {
    received_size = value;
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_2(widget_method_obj, widget_method);
QL_DEFINE_CONST_FUN_OBJ_1(widget_static_fun_obj, widget_static);
QL_DEFINE_CONST_STATICMETHOD_OBJ(widget_static_obj, &widget_static_fun_obj);
// Wraps the same function object as the plain method. Looking up "create" and "method" therefore
// gives the same dest[0], and only dest[1] tells the two kinds of binding apart.
QL_DEFINE_CONST_CLASSMETHOD_OBJ(widget_class_obj, &widget_method_obj);
QL_DEFINE_CONST_FUN_OBJ_1(widget_get_size_obj, widget_get_size);
QL_DEFINE_CONST_FUN_OBJ_2(widget_set_size_obj, widget_set_size);
// The three entries are getter, setter and deleter, with None for one that is absent. Here size
// can be read and written but not deleted.
const ql_obj_property_t widget_size_obj = {
    {&ql_type_property},
    {QL_OBJ_FROM_PTR(&widget_get_size_obj), QL_OBJ_FROM_PTR(&widget_set_size_obj), QL_CONST_NONE}};
// Present in the table but without a getter, so that reading it can be told from a name that does
// not exist.
const ql_obj_property_t widget_secret_obj = {
    {&ql_type_property}, {QL_CONST_NONE, QL_CONST_NONE, QL_CONST_NONE}};

// One entry for each kind of member the lookup treats differently: function, plain value, static
// method, class method, and properties with and without accessors.
const ql_rom_map_elem_t widget_locals_table[] = {
    {ql_obj_new_qstr(QL_QSTR_method), QL_OBJ_FROM_PTR(&widget_method_obj)},
    {ql_obj_new_qstr(QL_QSTR_LIMIT), ql_obj_new_small_int(99)},
    {ql_obj_new_qstr(QL_QSTR_make), QL_OBJ_FROM_PTR(&widget_static_obj)},
    {ql_obj_new_qstr(QL_QSTR_create), QL_OBJ_FROM_PTR(&widget_class_obj)},
    {ql_obj_new_qstr(QL_QSTR_size), QL_OBJ_FROM_PTR(&widget_size_obj)},
    {ql_obj_new_qstr(QL_QSTR_secret), QL_OBJ_FROM_PTR(&widget_secret_obj)},
};
QL_DEFINE_CONST_DICT(widget_locals, widget_locals_table);

// The slot serves loads, stores and deletes. On entry dest[0] is QL_OBJ_VOID for a load; otherwise
// dest[1] holds the new value, or QL_OBJ_VOID for a delete. Clearing dest[0] reports that a store
// or delete was done.
void widget_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest) {
    widget_t *self = (widget_t *)QL_OBJ_TO_PTR(self_in);
    if (attr != QL_QSTR_colour) {
        dest[1] = QL_OBJ_SIGNAL; // go on in the method table
        return;
    }
    if (dest[0] == QL_OBJ_VOID) {
        // After a delete this leaves dest[0] at QL_OBJ_VOID, which the caller takes as "no such
        // attribute".
        dest[0] = self->colour;
    } else {
        // Covers deletion as well, since dest[1] is then QL_OBJ_VOID and colour becomes null.
        self->colour = dest[1];
        dest[0] = QL_OBJ_VOID;
    }
}

QL_DEFINE_CONST_OBJ_TYPE(widget_type, QL_QSTR_Widget, QL_TYPE_FLAG_SPECIAL_ACCESSORS, attr, widget_attr,
                         locals_dict, &widget_locals);
// The same table without the accessor flag: properties are invisible.
QL_DEFINE_CONST_OBJ_TYPE(gadget_type, QL_QSTR_Gadget, QL_TYPE_FLAG_NONE, locals_dict, &widget_locals);

ql_obj_t new_widget(const ql_obj_type_t *type = &widget_type) {
    // The size is that of widget_t whatever type is passed, so the derived types below share the
    // layout and colour can be set on all of them.
    widget_t *w = (widget_t *)ql_obj_malloc_helper(sizeof(widget_t), type);
    w->colour = small(1);
    return QL_OBJ_FROM_PTR(w);
}

TEST_F(RuntimeTest, MethodLookupGivesFunctionAndSelf) {
    ql_obj_t w = new_widget();
    ql_obj_t dest[2];
    // dest[0] receives the function or value, dest[1] the object to pass as first argument, or
    // QL_OBJ_VOID when there is nothing to bind.
    ql_load_method(w, QL_QSTR_method, dest);
    EXPECT_EQ(dest[0], QL_OBJ_FROM_PTR(&widget_method_obj));
    EXPECT_EQ(dest[1], w);
    ql_load_method(w, QL_QSTR_LIMIT, dest);
    EXPECT_EQ(dest[0], small(99));
    EXPECT_EQ(dest[1], QL_OBJ_VOID);
    // The static method wrapper is removed: the result is the inner function, with no self.
    ql_load_method(w, QL_QSTR_make, dest);
    EXPECT_EQ(dest[0], QL_OBJ_FROM_PTR(&widget_static_fun_obj));
    EXPECT_EQ(dest[1], QL_OBJ_VOID);
    ql_load_method(w, QL_QSTR_create, dest);
    EXPECT_EQ(dest[0], QL_OBJ_FROM_PTR(&widget_method_obj));
    EXPECT_EQ(dest[1], QL_OBJ_FROM_PTR(&widget_type));
    // "__class__" has no entry in the widget's table, yet it gives the type.
    ql_load_method(w, QL_QSTR___class__, dest);
    EXPECT_EQ(dest[0], QL_OBJ_FROM_PTR(&widget_type));

    // Read as a value, a method becomes a bound method.
    ql_obj_t bound = ql_load_attr(w, QL_QSTR_method);
    // The call passes one argument; the bound method puts w in front, so widget_method sees (w,
    // 5).
    EXPECT_EQ(items_of(ql_call_function_1(bound, small(5))), (std::vector<ql_obj_t>{w, small(5)}));
}

TEST_F(RuntimeTest, PropertiesNeedTheAccessorFlag) {
    EXPECT_EQ(ql_load_attr(new_widget(), QL_QSTR_size), small(12));
    EXPECT_EQ(raised_text([] { ql_load_attr(new_widget(), QL_QSTR_secret); }),
              "AttributeError: unreadable attribute");
    // Without the flag the lookup reports the property as missing; it does not hand out the raw
    // property object.
    EXPECT_EQ(raised_text([] { ql_load_attr(new_widget(&gadget_type), QL_QSTR_size); }),
              "AttributeError: 'Gadget' object has no attribute 'size'");
}

// Native types derived from the widget: one with its own table in front
// of the parent's, one with no table at all, and one with two bases whose
// first has no table.
const ql_rom_map_elem_t child_locals_table[] = {
    {ql_obj_new_qstr(QL_QSTR_LIMIT), ql_obj_new_small_int(5)},
};
QL_DEFINE_CONST_DICT(child_locals, child_locals_table);
QL_DEFINE_CONST_OBJ_TYPE(child_type, QL_QSTR_Child, QL_TYPE_FLAG_SPECIAL_ACCESSORS, locals_dict, &child_locals,
                         parent, &widget_type);
// Neither a table nor the accessor flag of its own: what it finds comes from child_type or, one
// step further, from widget_type.
QL_DEFINE_CONST_OBJ_TYPE(bare_type, QL_QSTR_Bare, QL_TYPE_FLAG_NONE, parent, &child_type);
QL_DEFINE_CONST_OBJ_TYPE(plain_type, QL_QSTR_Plain, QL_TYPE_FLAG_NONE);
// The parent slot takes a single type or, as here, a tuple of them. The base without a table comes
// first, so the search has to go on to the second.
QL_DEFINE_CONST_TUPLE(two_bases, 2, QL_OBJ_FROM_PTR(&plain_type), QL_OBJ_FROM_PTR(&child_type));
QL_DEFINE_CONST_OBJ_TYPE(mixed_type, QL_QSTR_Mixed, QL_TYPE_FLAG_NONE, parent, &two_bases);

TEST_F(RuntimeTest, LookupOnANativeTypeFollowsItsBases) {
    for (const ql_obj_type_t *type : {&child_type, &bare_type, &mixed_type}) {
        SCOPED_TRACE(qstr_str(type->name));
        ql_obj_t w = new_widget(type);
        ql_obj_t dest[2];
        ql_load_method(w, QL_QSTR_method, dest);
        EXPECT_EQ(dest[0], QL_OBJ_FROM_PTR(&widget_method_obj));
        EXPECT_EQ(dest[1], w) << "bound to the derived object";
        // Both child_locals (5) and widget_locals (99) have LIMIT, so the result shows the order
        // of the search.
        EXPECT_EQ(ql_load_attr(w, QL_QSTR_LIMIT), small(5)) << "the nearer table wins";
        ql_load_method(w, QL_QSTR_create, dest);
        EXPECT_EQ(dest[1], QL_OBJ_FROM_PTR(type)) << "a class method binds the object's own type";
        // The property lives in the widget's table, which has the flag.
        EXPECT_EQ(ql_load_attr(w, QL_QSTR_size), small(12));
        // Reset in each round; otherwise the 8 stored for the previous type would satisfy the
        // check below.
        received_size = QL_OBJ_VOID;
        ql_store_attr(w, QL_QSTR_size, small(8));
        EXPECT_EQ(received_size, small(8));
    }
    // pin is in none of the tables along the chain. The message names the type of the object, not
    // the base where the search ended.
    EXPECT_EQ(raised_text([] { ql_load_attr(new_widget(&bare_type), QL_QSTR_pin); }),
              "AttributeError: 'Bare' object has no attribute 'pin'");
}

TEST_F(RuntimeTest, StoresAndDeletesGoThroughTheSlotOrAProperty) {
    ql_obj_t w = new_widget();
    ql_store_attr(w, QL_QSTR_colour, small(7));
    EXPECT_EQ(ql_load_attr(w, QL_QSTR_colour), small(7));
    // Storing QL_OBJ_VOID is how an attribute is deleted.
    ql_store_attr(w, QL_QSTR_colour, QL_OBJ_VOID);
    EXPECT_EQ(raised_text([&] { ql_load_attr(w, QL_QSTR_colour); }),
              "AttributeError: 'Widget' object has no attribute 'colour'");

    received_size = QL_OBJ_VOID;
    ql_store_attr(w, QL_QSTR_size, small(30));
    EXPECT_EQ(received_size, small(30));
    // The same store of QL_OBJ_VOID on a property asks for its deleter, which size does not have.
    EXPECT_EQ(raised_text([&] { ql_store_attr(w, QL_QSTR_size, QL_OBJ_VOID); }),
              "AttributeError: can't set attribute 'size'");
    // LIMIT can be read from the table but not replaced: widget_attr passes the name on, and a
    // plain value there has no setter.
    EXPECT_EQ(raised_text([&] { ql_store_attr(w, QL_QSTR_LIMIT, small(1)); }),
              "AttributeError: can't set attribute 'LIMIT'");
    EXPECT_EQ(raised_text([] { ql_store_attr(small(1), QL_QSTR_LIMIT, small(1)); }),
              "AttributeError: can't set attribute 'LIMIT'");
}

TEST_F(RuntimeTest, MissingAttributesNameTheObjectOrType) {
    EXPECT_EQ(raised_text([] { ql_load_attr(small(1), QL_QSTR_pin); }),
              "AttributeError: 'int' object has no attribute 'pin'");
    EXPECT_EQ(raised_text([] { ql_load_attr(QL_OBJ_FROM_PTR(&widget_type), QL_QSTR_pin); }),
              "AttributeError: type object 'Widget' has no attribute 'pin'");
    // Filled with other values first, so the checks prove that a failed lookup clears both entries
    // and does not merely leave them alone.
    ql_obj_t dest[2] = {small(1), small(2)};
    ql_load_method_protected(small(1), QL_QSTR_pin, dest, false);
    EXPECT_EQ(dest[0], QL_OBJ_VOID);
    EXPECT_EQ(dest[1], QL_OBJ_VOID);
}

TEST_F(RuntimeTest, NativeMethodsLookedUpOnTheClassCheckSelf) {
    ql_obj_t dest[2] = {QL_OBJ_VOID, QL_OBJ_VOID};
    ql_obj_t member = QL_OBJ_FROM_PTR(&widget_method_obj);
    // QL_OBJ_VOID as the first argument means there is no instance, as in Widget.method. What
    // comes back is not bound, so the caller passes self, and a wrapper checks its type before the
    // native function runs.
    ql_convert_member_lookup(QL_OBJ_VOID, &widget_type, member, dest);
    ql_obj_t checked = dest[0];
    EXPECT_EQ(dest[1], QL_OBJ_VOID);
    ql_obj_t w = new_widget();
    EXPECT_EQ(items_of(ql_call_function_2(checked, w, small(3))), (std::vector<ql_obj_t>{w, small(3)}));
    // Without that check the native function would be called with an integer where it expects a
    // widget.
    EXPECT_EQ(raised_text([&] { ql_call_function_2(checked, small(1), small(3)); }),
              "TypeError: self must be of type Widget, not int");

    // On object, and on classes made by Python code, natives stay plain.
    dest[0] = dest[1] = QL_OBJ_VOID;
    ql_convert_member_lookup(QL_OBJ_VOID, &ql_type_object, member, dest);
    EXPECT_EQ(dest[0], member);
    // A class method looked up on the class binds to that class.
    dest[0] = dest[1] = QL_OBJ_VOID;
    ql_convert_member_lookup(QL_OBJ_VOID, &widget_type, QL_OBJ_FROM_PTR(&widget_class_obj), dest);
    EXPECT_EQ(dest[1], QL_OBJ_FROM_PTR(&widget_type));
}

TEST_F(RuntimeTest, BoundMethodsAndClosuresAnswerLoadsOnly) {
    ql_obj_t w = new_widget();
    // The widget stands in the function's place and small(0) is the bound self. Loads on the bound
    // method are passed on to the widget, hence the 99 from its table.
    ql_obj_t meth = ql_obj_new_bound_meth(w, small(0));
    EXPECT_EQ(ql_load_attr(meth, QL_QSTR_LIMIT), small(99));
    EXPECT_EQ(raised_text([&] { ql_store_attr(meth, QL_QSTR_LIMIT, small(1)); }),
              "AttributeError: can't set attribute 'LIMIT'");
    ql_obj_t closure = ql_obj_new_closure(w, 0, nullptr);
    EXPECT_EQ(ql_load_attr(closure, QL_QSTR_LIMIT), small(99));
    // colour can be stored on the widget itself, so this error shows that the closure does not
    // pass stores on to what it wraps.
    EXPECT_EQ(raised_text([&] { ql_store_attr(closure, QL_QSTR_colour, small(1)); }),
              "AttributeError: can't set attribute 'colour'");
}

// ---- protocols -------------------------------------------------------------------------------

struct sample_protocol_t {
    // The name that ql_proto_get compares with the one asked for.
    uint16_t name;
    int version;
};
const sample_protocol_t sample_protocol = {QL_QSTR_stream, 3};
QL_DEFINE_CONST_OBJ_TYPE(sample_type, QL_QSTR_Sample, QL_TYPE_FLAG_NONE, protocol, &sample_protocol);

TEST_F(RuntimeTest, ProtocolRecordsAreFoundByName) {
    // The type has no data of its own, so the object is just the header.
    ql_obj_t o = QL_OBJ_FROM_PTR(ql_obj_malloc_helper(sizeof(ql_obj_base_t), &sample_type));
    // The result is the address of the very record in the type, not a copy.
    EXPECT_EQ(ql_proto_get(QL_QSTR_stream, o), &sample_protocol);
    EXPECT_EQ(ql_proto_get(QL_QSTR_buffer, o), nullptr);
    // A small integer has no such record; the plain lookup answers null where the variant below
    // raises.
    EXPECT_EQ(ql_proto_get(QL_QSTR_stream, small(1)), nullptr);
    EXPECT_EQ(raised_text([&] { ql_proto_get_or_throw(QL_QSTR_buffer, o); }),
              "TypeError: 'Sample' object does not support 'buffer'");
}

} // namespace
