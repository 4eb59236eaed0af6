// What a call raised, for tests of code that raises through non-local
// return.
#pragma once

#include <string>

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/qstr.h"

// "Type: message" of the exception f raised, or "" when it returned.
template <typename F>
std::string raised_by(F f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return "";
    }
    const ql_obj_exception_t *exc = (const ql_obj_exception_t *)nlr.ret_val;
    std::string text = qstr_str(exc->base.type->name);
    if (exc->args->len > 0) {
        const ql_obj_str_t *msg = (const ql_obj_str_t *)QL_OBJ_TO_PTR(exc->args->items[0]);
        text += ": " + std::string((const char *)msg->data, msg->len);
    }
    return text;
}
