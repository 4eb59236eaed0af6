// Cutting a str or bytes into pieces: split, rsplit, splitlines, partition
// and rpartition.
#include <string.h>

#include "py/argcheck.h"
#include "py/objstr_methods.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"
#include "py/unicode.h"

// Covers start up to but not including end; equal pointers give an empty piece.
static ql_obj_t piece(ql_obj_t self, const byte *start, const byte *end) {
    return ql_obj_new_str_of_type(ql_str_result_type(self), start, (size_t)(end - start));
}

// Rejects an empty separator before a search starts: its zero length would divide by zero in
// str_rsplit's slot count and leave p standing at the hit in str_split.
static const byte *separator(ql_obj_t self, ql_obj_t sep, size_t *len) {
    const byte *data = ql_str_arg_data(self, sep, len);
    if (*len == 0) {
        ql_raise_ValueError(QL_ERROR_TEXT("empty separator"));
    }
    return data;
}

static ql_obj_t str_split(size_t n_args, const ql_obj_t *args) {
    ql_obj_t self = args[0];
    size_t len;
    const byte *p = ql_str_self_data(self, &len);
    const byte *end = p + len;
    ql_obj_t sep = n_args > 1 ? args[1] : QL_CONST_NONE;
    // A negative count moves further from zero as it is decremented, so it means no limit.
    ql_int_t splits_left = n_args > 2 ? ql_obj_get_int(args[2]) : -1;
    ql_obj_t list = ql_obj_new_list(0, nullptr);
    if (sep == QL_CONST_NONE) {
        // Leading whitespace goes first, so it yields no empty piece; blank or empty text gives an
        // empty list.
        while (p < end && unichar_isspace(*p)) {
            p++;
        }
        while (p < end) {
            // Once the limit is used up, the rest goes in whole, inner and trailing whitespace
            // included: "a b  c " with a limit of 1 gives "a" and "b  c ".
            if (splits_left == 0) {
                ql_obj_list_append(list, piece(self, p, end));
                break;
            }
            const byte *word = p;
            while (p < end && !unichar_isspace(*p)) {
                p++;
            }
            ql_obj_list_append(list, piece(self, word, p));
            splits_left--;
            while (p < end && unichar_isspace(*p)) {
                p++;
            }
        }
        return list;
    }
    size_t sep_len;
    const byte *sep_data = separator(self, sep, &sep_len);
    // Adjacent separators are not merged here: "a,,b" gives "a", "" and "b". The remainder is
    // appended even when empty, so empty text gives one empty piece.
    for (;;) {
        const byte *hit = splits_left == 0 ? nullptr : ql_str_find_bytes(p, (size_t)(end - p), sep_data, sep_len, 1);
        if (hit == nullptr) {
            ql_obj_list_append(list, piece(self, p, end));
            return list;
        }
        ql_obj_list_append(list, piece(self, p, hit));
        p = hit + sep_len;
        splits_left--;
    }
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_str_split_obj, 1, 3, str_split);

static ql_obj_t str_rsplit(size_t n_args, const ql_obj_t *args) {
    ql_obj_t self = args[0];
    ql_int_t max_splits = n_args > 2 ? ql_obj_get_int(args[2]) : -1;
    if (max_splits < 0) {
        return str_split(n_args, args);
    }
    // args[1] is present here, since a non-negative limit can only have come from args[2].
    if (args[1] == QL_CONST_NONE) {
        ql_raise_NotImplementedError(QL_ERROR_TEXT("rsplit(None,n)"));
    }
    size_t len, sep_len;
    const byte *data = ql_str_self_data(self, &len);
    const byte *sep_data = separator(self, args[1], &sep_len);
    // No more splits than separators fit in the text.
    size_t slots = ql_min((size_t)max_splits, len / sep_len) + 1;
    // Pieces are found last first, so the array is filled from its back. "a,b,c" with a limit of 1
    // has min(1, 5) + 1 = 2 slots: "c" goes in slot 1 and "a,b" in slot 0.
    ql_obj_t *items = m_new(ql_obj_t, slots);
    size_t first = slots;
    const byte *end = data + len;
    while (first > 1) {
        const byte *hit = ql_str_find_bytes(data, (size_t)(end - data), sep_data, sep_len, -1);
        if (hit == nullptr) {
            break;
        }
        items[--first] = piece(self, hit + sep_len, end);
        end = hit;
    }
    // Running out of separators early leaves unused slots in front: "a,b" with a limit of 5 has 4
    // slots, fills 3 and 2, and the list starts at first = 2.
    items[--first] = piece(self, data, end);
    ql_obj_t list = ql_obj_new_list(slots - first, items + first);
    m_del(ql_obj_t, items, slots);
    return list;
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_str_rsplit_obj, 1, 3, str_rsplit);

static ql_obj_t str_splitlines(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    static const ql_arg_t allowed[] = {
        {QL_QSTR_keepends, QL_ARG_BOOL, {.u_bool = false}},
    };
    ql_arg_val_t keepends;
    ql_arg_parse_all(n_args - 1, args + 1, kw_args, 1, allowed, &keepends);
    ql_obj_t self = args[0];
    size_t len;
    const byte *p = ql_str_self_data(self, &len);
    const byte *end = p + len;
    ql_obj_t list = ql_obj_new_list(0, nullptr);
    // A break at the very end opens no further line: "a\n" gives one piece, and empty text none.
    while (p < end) {
        const byte *line = p;
        while (p < end && *p != '\n' && *p != '\r') {
            p++;
        }
        const byte *line_end = p;
        if (p < end) {
            // "\r\n" is one break of two bytes; the test of p + 1 keeps the look ahead inside the
            // text when "\r" is its last byte.
            p += (*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
        }
        ql_obj_list_append(list, piece(self, line, keepends.u_bool ? p : line_end));
    }
    return list;
}
QL_DEFINE_CONST_FUN_OBJ_KW(ql_str_splitlines_obj, 1, str_splitlines);

static ql_obj_t str_partitioner(ql_obj_t self, ql_obj_t sep, int direction) {
    size_t len, sep_len;
    const byte *data = ql_str_self_data(self, &len);
    const byte *sep_data = separator(self, sep, &sep_len);
    const byte *hit = ql_str_find_bytes(data, len, sep_data, sep_len, direction);
    ql_obj_t empty = piece(self, data, data);
    ql_obj_t parts[3] = {empty, empty, empty};
    if (hit == nullptr) {
        // Without a hit the whole text goes first for partition and last for rpartition: "abc" cut
        // at "," gives ("abc", "", "") or ("", "", "abc").
        parts[direction > 0 ? 0 : 2] = ql_obj_is_str_or_bytes(self) ? self : piece(self, data, data + len);
    } else {
        parts[0] = piece(self, data, hit);
        parts[1] = piece(self, hit, hit + sep_len);
        parts[2] = piece(self, hit + sep_len, data + len);
    }
    return ql_obj_new_tuple(3, parts);
}
static ql_obj_t str_partition(ql_obj_t self, ql_obj_t sep) { return str_partitioner(self, sep, 1); }
static ql_obj_t str_rpartition(ql_obj_t self, ql_obj_t sep) { return str_partitioner(self, sep, -1); }
QL_DEFINE_CONST_FUN_OBJ_2(ql_str_partition_obj, str_partition);
QL_DEFINE_CONST_FUN_OBJ_2(ql_str_rpartition_obj, str_rpartition);
