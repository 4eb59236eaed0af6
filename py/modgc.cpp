// The gc module: the heap's collector and statistics from Python.
#include "py/gc.h"
#include "py/objmodule.h"
#include "py/objfun.h"
#include "py/state.h"

static ql_obj_t gc_collect_fn() {
    gc_collect();
    return QL_CONST_NONE;
}
static QL_DEFINE_CONST_FUN_OBJ_0(gc_collect_obj, gc_collect_fn);

static ql_obj_t gc_disable() {
    QL_STATE_MEM(gc_auto_collect_enabled) = 0;
    return QL_CONST_NONE;
}
static QL_DEFINE_CONST_FUN_OBJ_0(gc_disable_obj, gc_disable);

static ql_obj_t gc_enable() {
    QL_STATE_MEM(gc_auto_collect_enabled) = 1;
    return QL_CONST_NONE;
}
static QL_DEFINE_CONST_FUN_OBJ_0(gc_enable_obj, gc_enable);

static ql_obj_t gc_isenabled() {
    return ql_obj_new_bool(QL_STATE_MEM(gc_auto_collect_enabled) != 0);
}
static QL_DEFINE_CONST_FUN_OBJ_0(gc_isenabled_obj, gc_isenabled);

// Free space counts what the heap could still add as a new area, since an
// allocation that does not fit grows the heap before it fails.
static ql_obj_t gc_mem_free() {
    gc_info_t info;
    gc_info(&info);
    return ql_obj_new_int_from_uint(info.free + info.max_new_split);
}
static QL_DEFINE_CONST_FUN_OBJ_0(gc_mem_free_obj, gc_mem_free);

static ql_obj_t gc_mem_alloc() {
    gc_info_t info;
    gc_info(&info);
    return ql_obj_new_int_from_uint(info.used);
}
static QL_DEFINE_CONST_FUN_OBJ_0(gc_mem_alloc_obj, gc_mem_alloc);

static const ql_rom_map_elem_t gc_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_gc)},
    {ql_obj_new_qstr(QL_QSTR_collect), QL_OBJ_FROM_PTR(&gc_collect_obj)},
    {ql_obj_new_qstr(QL_QSTR_disable), QL_OBJ_FROM_PTR(&gc_disable_obj)},
    {ql_obj_new_qstr(QL_QSTR_enable), QL_OBJ_FROM_PTR(&gc_enable_obj)},
    {ql_obj_new_qstr(QL_QSTR_isenabled), QL_OBJ_FROM_PTR(&gc_isenabled_obj)},
    {ql_obj_new_qstr(QL_QSTR_mem_free), QL_OBJ_FROM_PTR(&gc_mem_free_obj)},
    {ql_obj_new_qstr(QL_QSTR_mem_alloc), QL_OBJ_FROM_PTR(&gc_mem_alloc_obj)},
};
QL_DEFINE_CONST_DICT(ql_module_gc_globals, gc_module_globals_table);
