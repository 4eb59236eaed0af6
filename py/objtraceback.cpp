// Recording tracebacks: where an exception has been, entry by entry as it
// leaves each frame.  Recording never raises: when memory runs out the entry is
// dropped, so a raise under memory pressure still arrives, with a shorter
// traceback.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "py/objexcept.h"
#include "py/state.h"

// Entries grow three words (one entry) at a time.
static constexpr size_t TRACEBACK_ENTRY_WORDS = 3;

// A traceback made here holds its first three entries in the same
// allocation, right after the record: most exceptions leave only a few
// frames, and they then cost one allocation instead of one per entry.  The
// record's data points at that room; the collector ignores such a pointer
// into its own allocation.  A fourth entry moves the entries to an array of
// their own, which grows as before.
struct traceback_with_room_t {
    ql_obj_traceback_t tb;
    size_t room[3 * TRACEBACK_ENTRY_WORDS];
};
static_assert(offsetof(traceback_with_room_t, room) == sizeof(ql_obj_traceback_t));

// Whether tb's entries are in the room after the record.  Heap arrays start
// on a block boundary and the record is smaller than a block, so no array
// of its own can sit there.
static bool uses_room(const ql_obj_traceback_t *tb) {
    return tb->data == (const size_t *)(tb + 1);
}

// A traceback object of the exception's own; the shared emergency one when
// the heap has no room for a record.
static ql_obj_traceback_t *own_traceback(ql_obj_exception_t *exc) {
    if (exc->traceback != nullptr && exc->traceback != &ql_const_empty_traceback_obj) {
        return exc->traceback;
    }
    ql_obj_traceback_t *tb;
    traceback_with_room_t *with_room = m_new_obj_maybe(traceback_with_room_t);
    if (with_room != nullptr) {
        tb = &with_room->tb;
        tb->alloc = (uint16_t)(sizeof(with_room->room) / sizeof(size_t));
        tb->data = with_room->room;
    } else {
        tb = m_new_obj_maybe(ql_obj_traceback_t);
        if (tb == nullptr) {
            tb = &QL_STATE_VM(ql_emergency_traceback_obj);
        }
        tb->alloc = 0;
        tb->data = nullptr;
    }
    tb->base.type = &ql_type_traceback;
    tb->len = 0;
    exc->traceback = tb;
    return tb;
}

// Room for one more entry, or false when the heap (or the 16-bit word
// count) has none.
static bool traceback_make_room(ql_obj_traceback_t *tb) {
    if (tb->data == nullptr) {
        tb->data = m_new_maybe(size_t, TRACEBACK_ENTRY_WORDS);
        if (tb->data == nullptr) {
            return false;
        }
        tb->alloc = TRACEBACK_ENTRY_WORDS;
        tb->len = 0;
        return true;
    }
    if (tb->len + TRACEBACK_ENTRY_WORDS <= tb->alloc) {
        return true;
    }
    size_t new_alloc = tb->alloc + TRACEBACK_ENTRY_WORDS;
    if (new_alloc > UINT16_MAX) {
        return false;
    }
    size_t *data;
    if (uses_room(tb)) {
        data = m_new_maybe(size_t, new_alloc);
        if (data != nullptr) {
            memcpy(data, tb->data, tb->len * sizeof(size_t));
        }
    } else {
        data = m_renew_maybe(size_t, tb->data, new_alloc, true);
    }
    if (data == nullptr) {
        return false;
    }
    tb->data = data;
    tb->alloc = (uint16_t)new_alloc;
    return true;
}

void ql_obj_exception_add_traceback(ql_obj_t exc_in, qstr file, size_t line, qstr block) {
    ql_obj_traceback_t *tb = own_traceback(ql_obj_exception_get_native(exc_in));
    if (!traceback_make_room(tb)) {
        return;
    }
    size_t *entry = tb->data + tb->len;
    entry[0] = file;
    entry[1] = line;
    entry[2] = block;
    tb->len = (uint16_t)(tb->len + TRACEBACK_ENTRY_WORDS);
}

void ql_obj_exception_get_traceback(ql_obj_t exc_in, size_t *n, size_t **values) {
    const ql_obj_traceback_t *tb = ql_obj_exception_get_native(exc_in)->traceback;
    if (tb == nullptr || tb->data == nullptr) {
        *n = 0;
        *values = nullptr;
        return;
    }
    *n = tb->len;
    *values = tb->data;
}
