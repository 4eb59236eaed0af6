// The str and bytes methods other than splitting and formatting, and the
// method table the two types share.
#include <string.h>

#include "py/map.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objstr_methods.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"
#include "py/unicode.h"

// ---- arguments ---------------------------------------------------------------------------

const byte *ql_str_arg_data(ql_obj_t self, ql_obj_t arg, size_t *len) {
    // Text and bytes never mix. A str self takes only a str argument, while a self that is not str
    // takes bytes or, failing that, an object with a readable buffer. Any other argument ends in
    // the raise, so a normal return means *len has been set.
    bool self_is_str = ql_obj_is_str(self);
    if (ql_obj_is_str_or_bytes(arg) && ql_obj_is_str(arg) == self_is_str) {
        return ql_obj_str_get_data(arg, len);
    }
    ql_buffer_info_t info;
    if (!self_is_str && !ql_obj_is_str(arg) && ql_get_buffer(arg, &info, QL_BUFFER_READ)) {
        *len = info.len;
        // No copy is made here: the caller reads through the pointer the object handed out, so it
        // has to finish with it before anything can change or resize that object.
        return (const byte *)info.buf;
    }
    ql_raise_bad_implicit_conversion(arg);
}

// Turns the optional start and end arguments, found at args[first] and args[first + 1], into the
// byte range [*start, *end) of self's data. None or a missing argument leaves that side at the
// full extent. The result is false when start lies beyond the text; callers must test it, because
// the pointers alone look like a valid empty range at the end.
bool ql_str_bounds(ql_obj_t self, size_t n_args, const ql_obj_t *args, size_t first, const byte **start,
                   const byte **end) {
    size_t len;
    const byte *data = ql_str_self_data(self, &len);
    const ql_obj_type_t *type = ql_str_result_type(self);
    *start = data;
    *end = data + len;
    bool start_inside = true;
    if (n_args > first && args[first] != QL_CONST_NONE) {
        *start = ql_str_index_to_ptr(type, data, len, args[first], true);
        // The pointer is clamped to the end; a start past it finds nothing,
        // not even an empty text.
        ql_int_t i = ql_obj_get_int(args[first]);
        // The limit is in the units the index was given in, characters for str and bytes
        // otherwise. For a text of 3 characters, start 3 is still inside and can match an empty
        // needle, but start 4 is not. A negative start is always inside.
        start_inside = i <= 0 || (size_t)i <= (type == &ql_type_str ? utf8_charlen(data, len) : len);
    }
    if (n_args > first + 1 && args[first + 1] != QL_CONST_NONE) {
        *end = ql_str_index_to_ptr(type, data, len, args[first + 1], true);
    }
    // Callers cast end - start to size_t, so a reversed range is collapsed to an empty one rather
    // than wrapping to a huge length.
    if (*end < *start) {
        *end = *start;
    }
    return start_inside;
}

// Plain byte search, forwards when direction is positive and backwards otherwise. It also serves
// str, since a valid UTF-8 needle can only match where a character begins. An empty needle matches
// at once: at haystack when going forwards, at haystack + hlen when going backwards.
const byte *ql_str_find_bytes(const byte *haystack, size_t hlen, const byte *needle, size_t nlen, int direction) {
    // This test must come before the subtraction below, which would wrap around for a needle
    // longer than the haystack.
    if (nlen > hlen) {
        return nullptr;
    }
    size_t last = hlen - nlen;
    for (size_t k = 0; k <= last; k++) {
        // k always counts up, so the unsigned index never has to pass below zero. With hlen 5 and
        // nlen 2, last is 3 and a backward search tries 3, 2, 1, 0.
        size_t i = direction > 0 ? k : last - k;
        if (memcmp(haystack + i, needle, nlen) == 0) {
            return haystack + i;
        }
    }
    return nullptr;
}

// The position of p in self's text, in characters for str.
static ql_obj_t str_position(ql_obj_t self, const byte *p) {
    size_t len;
    const byte *data = ql_str_self_data(self, &len);
    // The position counts from the beginning of self, not from a start bound. In "éa" the "a" sits
    // at byte 2, but its position is 1 because "é" takes two bytes.
    size_t pos = ql_obj_is_str(self) ? utf8_ptr_to_index(data, p) : (size_t)(p - data);
    return ql_obj_new_small_int((ql_int_t)pos);
}

// The start of the character after p (the next byte for bytes).
static const byte *next_unit(ql_obj_t self, const byte *p) {
    return ql_obj_is_str(self) ? utf8_next_char(p) : p + 1;
}

// ---- searching ------------------------------------------------------------------------------

static ql_obj_t str_finder(size_t n_args, const ql_obj_t *args, int direction, bool is_index) {
    // Shared body of find, rfind, index and rindex. The needle is converted first, so an argument
    // of the wrong type raises even when the bounds rule out any match.
    size_t nlen;
    const byte *needle = ql_str_arg_data(args[0], args[1], &nlen);
    const byte *start, *end;
    bool inside = ql_str_bounds(args[0], n_args, args, 2, &start, &end);
    const byte *p = inside ? ql_str_find_bytes(start, (size_t)(end - start), needle, nlen, direction) : nullptr;
    if (p == nullptr) {
        // The two families differ only here: index and rindex raise where find and rfind return
        // -1.
        if (is_index) {
            ql_raise_ValueError(QL_ERROR_TEXT("substring not found"));
        }
        return ql_obj_new_small_int(-1);
    }
    return str_position(args[0], p);
}

static ql_obj_t str_find(size_t n_args, const ql_obj_t *args) { return str_finder(n_args, args, 1, false); }
static ql_obj_t str_rfind(size_t n_args, const ql_obj_t *args) { return str_finder(n_args, args, -1, false); }
static ql_obj_t str_index(size_t n_args, const ql_obj_t *args) { return str_finder(n_args, args, 1, true); }
static ql_obj_t str_rindex(size_t n_args, const ql_obj_t *args) { return str_finder(n_args, args, -1, true); }
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_find_obj, 2, 4, str_find);
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rfind_obj, 2, 4, str_rfind);
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_index_obj, 2, 4, str_index);
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rindex_obj, 2, 4, str_rindex);

static ql_obj_t str_count(size_t n_args, const ql_obj_t *args) {
    ql_obj_t self = args[0];
    size_t nlen;
    const byte *needle = ql_str_arg_data(self, args[1], &nlen);
    const byte *start, *end;
    if (!ql_str_bounds(self, n_args, args, 2, &start, &end)) {
        return ql_obj_new_small_int(0);
    }
    size_t n = 0;
    // An empty needle matches before each character and once at the end, so "abc" gives 4. It has
    // to be handled apart, because the loop below would add nlen = 0 to p and never finish.
    if (nlen == 0) {
        n = (ql_obj_is_str(self) ? utf8_charlen(start, (size_t)(end - start)) : (size_t)(end - start)) + 1;
        return ql_obj_new_small_int((ql_int_t)n);
    }
    for (const byte *p = start; (size_t)(end - p) >= nlen;) {
        if (memcmp(p, needle, nlen) == 0) {
            n++;
            // Skipping the whole match keeps matches from overlapping: "aaaa" holds "aa" twice,
            // not three times.
            p += nlen;
        } else {
            // Stepping by whole characters keeps p on a character boundary in a str.
            p = next_unit(self, p);
        }
    }
    return ql_obj_new_small_int((ql_int_t)n);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_count_obj, 2, 4, str_count);

// startswith and endswith: a prefix or a tuple of prefixes, within bounds.
static ql_obj_t str_starts_or_ends(size_t n_args, const ql_obj_t *args, bool at_end) {
    ql_obj_t self = args[0];
    const byte *start, *end;
    if (!ql_str_bounds(self, n_args, args, 2, &start, &end)) {
        return QL_CONST_FALSE;
    }
    size_t n_prefixes = 1;
    // A single prefix is treated as an array of one, pointing straight into args. The cast drops
    // const only to suit ql_obj_get_array; the entries are just read.
    ql_obj_t *prefixes = (ql_obj_t *)&args[1];
    if (ql_obj_is_type(args[1], &ql_type_tuple)) {
        ql_obj_get_array(args[1], &n_prefixes, &prefixes);
    }
    size_t span = (size_t)(end - start);
    // An empty tuple never enters the loop and gives False. Prefixes are checked as they are
    // reached, so a wrong type after a matching prefix raises nothing.
    for (size_t i = 0; i < n_prefixes; i++) {
        size_t plen;
        const byte *prefix = ql_str_arg_data(self, prefixes[i], &plen);
        // The length test has to come first: with a prefix longer than the span, end - plen would
        // point before start. An empty prefix passes both tests and matches.
        if (plen <= span && memcmp(at_end ? end - plen : start, prefix, plen) == 0) {
            return QL_CONST_TRUE;
        }
    }
    return QL_CONST_FALSE;
}
static ql_obj_t str_startswith(size_t n_args, const ql_obj_t *args) { return str_starts_or_ends(n_args, args, false); }
static ql_obj_t str_endswith(size_t n_args, const ql_obj_t *args) { return str_starts_or_ends(n_args, args, true); }
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_startswith_obj, 2, 4, str_startswith);
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_endswith_obj, 2, 4, str_endswith);

// ---- building new texts ------------------------------------------------------------------------

static ql_obj_t new_of_self_kind(ql_obj_t self, vstr_t *vstr) {
    // A self that is not str yields bytes, whatever kind of object it was.
    return ql_obj_is_str(self) ? ql_obj_new_str_from_utf8_vstr(vstr) : ql_obj_new_bytes_from_vstr(vstr);
}

static const byte whitespace[] = " \t\n\r\v\f";

// Whether the character (or byte) at s, n bytes long, is one of chars.  In
// valid UTF-8 a lead byte starts exactly one character, so a match of the
// whole sequence starting at a lead byte is that same character.
static bool strip_set_has(const byte *chars, size_t n_chars, const byte *s, size_t n) {
    // A single byte needs only memchr. In a str it is an ASCII character, and those values never
    // occur inside a longer UTF-8 sequence.
    if (n == 1) {
        return memchr(chars, *s, n_chars) != nullptr;
    }
    // Writing the bound as i + n <= n_chars avoids the wrap that n_chars - n would give for a set
    // shorter than the character.
    for (size_t i = 0; i + n <= n_chars; i++) {
        if (chars[i] == s[0] && memcmp(chars + i, s, n) == 0) {
            return true;
        }
    }
    return false;
}

// mode bit 1: strip the left end, bit 2: the right end.  A str is stripped
// a whole character at a time, so no UTF-8 sequence is ever cut.
static ql_obj_t str_strip_ends(size_t n_args, const ql_obj_t *args, int mode) {
    ql_obj_t self = args[0];
    size_t len;
    const byte *data = ql_str_self_data(self, &len);
    const byte *chars = whitespace;
    // The terminating NUL of the literal is left out, otherwise zero bytes would be stripped as
    // whitespace.
    size_t n_chars = sizeof(whitespace) - 1;
    if (n_args > 1 && args[1] != QL_CONST_NONE) {
        chars = ql_str_arg_data(self, args[1], &n_chars);
    }
    // The stripping unit follows the type of the result, which is also the type used to build it
    // at the end.
    bool by_char = ql_str_result_type(self) == &ql_type_str;
    size_t first = 0;
    size_t stop = len;
    // The kept text is data[first, stop). For "  ab " in mode 3, first moves to 2 and stop to 4,
    // which leaves the two bytes "ab".
    if (mode & 1) {
        while (first < stop) {
            size_t n = by_char ? (size_t)(utf8_next_char(data + first) - (data + first)) : 1;
            if (!strip_set_has(chars, n_chars, data + first, n)) {
                break;
            }
            first += n;
        }
    }
    if (mode & 2) {
        // The left pass may already have consumed everything, as with a text of only spaces; first
        // then equals stop and this loop does not run.
        while (stop > first) {
            size_t start = stop - 1;
            // Walks back from the last byte over continuation bytes to the lead byte, so that
            // start..stop covers one whole character. The start > first test keeps the walk inside
            // the part still kept.
            while (by_char && start > first && utf8_is_continuation(data[start])) {
                start--;
            }
            if (!strip_set_has(chars, n_chars, data + start, stop - start)) {
                break;
            }
            stop = start;
        }
    }
    // Unchanged str and bytes objects are returned as they are, with no new allocation. Any other
    // kind of self still has to be converted to the result type.
    if (first == 0 && stop == len && ql_obj_is_str_or_bytes(self)) {
        return self;
    }
    return ql_obj_new_str_of_type(ql_str_result_type(self), data + first, stop - first);
}
static ql_obj_t str_strip(size_t n_args, const ql_obj_t *args) { return str_strip_ends(n_args, args, 3); }
static ql_obj_t str_lstrip(size_t n_args, const ql_obj_t *args) { return str_strip_ends(n_args, args, 1); }
static ql_obj_t str_rstrip(size_t n_args, const ql_obj_t *args) { return str_strip_ends(n_args, args, 2); }
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_strip_obj, 1, 2, str_strip);
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_lstrip_obj, 1, 2, str_lstrip);
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rstrip_obj, 1, 2, str_rstrip);

// Decides whether an item may be joined: only str for a str self, and bytes or a readable buffer,
// but never str, for the rest.
static bool join_item_fits(ql_obj_t self, ql_obj_t item) {
    if (ql_obj_is_str(self)) {
        return ql_obj_is_str(item);
    }
    ql_buffer_info_t info;
    return !ql_obj_is_str(item) && (ql_obj_is_str_or_bytes(item) || ql_get_buffer(item, &info, QL_BUFFER_READ));
}

static ql_obj_t str_join(ql_obj_t self, ql_obj_t iterable) {
    size_t sep_len;
    const byte *sep = ql_str_self_data(self, &sep_len);
    // The items are walked twice, once to measure and once to copy. An iterator can be consumed
    // only once, so anything but a list or tuple is first gathered into a list.
    if (!ql_obj_is_type(iterable, &ql_type_list) && !ql_obj_is_type(iterable, &ql_type_tuple)) {
        ql_obj_t list = ql_obj_new_list(0, nullptr);
        ql_obj_iter_buf_t iter_buf;
        ql_obj_t iter = ql_getiter(iterable, &iter_buf);
        for (ql_obj_t item; (item = ql_iternext(iter)) != QL_OBJ_EXHAUSTED;) {
            ql_obj_list_append(list, item);
        }
        iterable = list;
    }
    size_t n;
    ql_obj_t *items;
    ql_obj_get_array(iterable, &n, &items);
    size_t total = 0;
    for (size_t i = 0; i < n; i++) {
        // Checked before the item's data is asked for, and for every item before the result is
        // allocated, so a bad item raises with nothing half built.
        if (!join_item_fits(self, items[i])) {
            ql_raise_TypeError(QL_ERROR_TEXT("join expects a list of str/bytes objects consistent with self object"));
        }
        size_t len;
        ql_str_self_data(items[i], &len);
        // The separator counts for every item but the first. Joining "a" and "bc" with ", " gives
        // 1 + (2 + 2) = 5 bytes. An empty list leaves the total at 0.
        total += len + (i > 0 ? sep_len : 0);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, total);
    byte *out = (byte *)vstr.buf;
    // Writes exactly the total measured above; both loops must treat the separator alike or this
    // one would leave the buffer.
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            memcpy(out, sep, sep_len);
            out += sep_len;
        }
        size_t len;
        const byte *data = ql_str_self_data(items[i], &len);
        memcpy(out, data, len);
        out += len;
    }
    return new_of_self_kind(self, &vstr);
}
QL_DEFINE_CONST_FUN_OBJ_2(str_join_obj, str_join);

// One pass of replace: counts the replacements (at most max) and, when out
// is given, writes the result there.
static size_t replace_pass(ql_obj_t self, const byte *data, size_t len, const byte *old, size_t old_len,
                           const byte *rep, size_t rep_len, size_t max, byte *out) {
    // The measuring and writing passes share this code so that they take the same decisions. Both
    // calls must get the same arguments apart from out, as the buffer is sized from the count of
    // the first.
    size_t n = 0;
    const byte *end = data + len;
    const byte *p = data;
    // p == end is allowed in, because an empty pattern also matches after the last character.
    // Replacing "" by "-" in "ab" gives "-a-b-", three replacements. With max 1 the loop stops
    // after "-a" and the tail copy adds "b", giving "-ab".
    while (p <= end && n < max) {
        bool hit = old_len == 0 || ((size_t)(end - p) >= old_len && memcmp(p, old, old_len) == 0);
        if (!hit) {
            // A non-empty pattern cannot match at the end, and there is no character left to step
            // over.
            if (p == end) {
                break;
            }
            const byte *next = next_unit(self, p);
            if (out) {
                memcpy(out, p, (size_t)(next - p));
                out += next - p;
            }
            p = next;
            continue;
        }
        n++;
        if (out) {
            memcpy(out, rep, rep_len);
            out += rep_len;
        }
        if (old_len > 0) {
            // After an empty match p has to move on by a character, or the same spot would match
            // again until max ran out.
            p += old_len;
        } else if (p < end) {
            // An empty pattern matches before each character: copy it.
            const byte *next = next_unit(self, p);
            if (out) {
                memcpy(out, p, (size_t)(next - p));
                out += next - p;
            }
            p = next;
        } else {
            break;
        }
    }
    // Copies what remains after the last allowed replacement. When the loop ran to the end of the
    // text nothing is left to copy.
    if (out && p < end) {
        memcpy(out, p, (size_t)(end - p));
    }
    return n;
}

static ql_obj_t str_replace(size_t n_args, const ql_obj_t *args) {
    ql_obj_t self = args[0];
    size_t len, old_len, rep_len;
    const byte *data = ql_str_self_data(self, &len);
    const byte *old = ql_str_arg_data(self, args[1], &old_len);
    const byte *rep = ql_str_arg_data(self, args[2], &rep_len);
    // A missing or negative count means no limit; zero returns self at once.
    size_t max = SIZE_MAX;
    if (n_args > 3) {
        ql_int_t count = ql_obj_get_int(args[3]);
        if (count == 0) {
            return self;
        }
        if (count > 0) {
            max = (size_t)count;
        }
    }
    // First pass with no output: it only counts, so the exact size is known before allocating and
    // an unchanged text costs no allocation.
    size_t n = replace_pass(self, data, len, old, old_len, rep, rep_len, max, nullptr);
    if (n == 0) {
        return self;
    }
    size_t grown;
    size_t total;
    // Matches do not overlap, so n * old_len never exceeds len and the subtraction cannot wrap;
    // only the growth needs checking. Replacing "X" by "--" once in "aXbX" gives 4 - 1 + 2 = 5
    // bytes. On overflow the allocation failure is reported instead of a buffer that is too small.
    if (__builtin_mul_overflow(n, rep_len, &grown) || __builtin_add_overflow(len - n * old_len, grown, &total)) {
        m_malloc_fail(SIZE_MAX);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, total);
    replace_pass(self, data, len, old, old_len, rep, rep_len, max, (byte *)vstr.buf);
    return new_of_self_kind(self, &vstr);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_replace_obj, 3, 4, str_replace);

static ql_obj_t str_center(ql_obj_t self, ql_obj_t width_in) {
    size_t len;
    const byte *data = ql_str_self_data(self, &len);
    // The width is measured in characters but the buffer in bytes, so both n_chars and len are
    // needed below.
    size_t n_chars = ql_obj_is_str(self) ? utf8_charlen(data, len) : len;
    ql_int_t width = ql_obj_get_int(width_in);
    // The comparison is signed so that a negative width returns self; compared as size_t it would
    // look enormous.
    if (width <= (ql_int_t)n_chars) {
        return self;
    }
    size_t pad = (size_t)width - n_chars;
    // An odd space goes to the right: "ab" in width 5 has pad 3 and left 1, giving " ab  ".
    size_t left = pad / 2;
    vstr_t vstr;
    vstr_init_len(&vstr, len + pad);
    // Fills the whole buffer with spaces and then lays the text over them, which saves working out
    // the right-hand padding.
    memset(vstr.buf, ' ', len + pad);
    memcpy(vstr.buf + left, data, len);
    return new_of_self_kind(self, &vstr);
}
QL_DEFINE_CONST_FUN_OBJ_2(str_center_obj, str_center);

// Converts byte by byte, one byte out for each byte in, so the result always has the length of the
// input.
static ql_obj_t str_case(ql_obj_t self, unichar (*convert)(unichar)) {
    size_t len;
    const byte *data = ql_str_self_data(self, &len);
    vstr_t vstr;
    vstr_init_len(&vstr, len);
    for (size_t i = 0; i < len; i++) {
        vstr.buf[i] = (char)convert(data[i]);
    }
    return new_of_self_kind(self, &vstr);
}
static ql_obj_t str_lower(ql_obj_t self) { return str_case(self, unichar_tolower); }
static ql_obj_t str_upper(ql_obj_t self) { return str_case(self, unichar_toupper); }
QL_DEFINE_CONST_FUN_OBJ_1(str_lower_obj, str_lower);
QL_DEFINE_CONST_FUN_OBJ_1(str_upper_obj, str_upper);

// ---- classes --------------------------------------------------------------------------------------

// Every byte in cls, and at least one byte.
static ql_obj_t str_all_in_class(ql_obj_t self, uint8_t cls) {
    size_t len;
    const byte *data = ql_str_self_data(self, &len);
    for (size_t i = 0; i < len; i++) {
        if (!unichar_has_class(data[i], cls)) {
            return QL_CONST_FALSE;
        }
    }
    // The loop finds nothing wrong with an empty text, so the length decides: empty gives False.
    return ql_obj_new_bool(len > 0);
}
// At least one letter, and every letter in cls.
static ql_obj_t str_letters_in_class(ql_obj_t self, uint8_t cls) {
    size_t len;
    const byte *data = ql_str_self_data(self, &len);
    bool any = false;
    for (size_t i = 0; i < len; i++) {
        // Bytes that are not letters are skipped rather than refused: for the upper-case class
        // "A1" gives True, while "12" gives False as it has no letter.
        if (unichar_isalpha(data[i])) {
            if (!unichar_has_class(data[i], cls)) {
                return QL_CONST_FALSE;
            }
            any = true;
        }
    }
    return ql_obj_new_bool(any);
}
static ql_obj_t str_isspace(ql_obj_t self) { return str_all_in_class(self, QL_CHAR_SPACE); }
static ql_obj_t str_isalpha(ql_obj_t self) { return str_all_in_class(self, QL_CHAR_ALPHA); }
static ql_obj_t str_isdigit(ql_obj_t self) { return str_all_in_class(self, QL_CHAR_DIGIT); }
static ql_obj_t str_isupper(ql_obj_t self) { return str_letters_in_class(self, QL_CHAR_UPPER); }
static ql_obj_t str_islower(ql_obj_t self) { return str_letters_in_class(self, QL_CHAR_LOWER); }
QL_DEFINE_CONST_FUN_OBJ_1(str_isspace_obj, str_isspace);
QL_DEFINE_CONST_FUN_OBJ_1(str_isalpha_obj, str_isalpha);
QL_DEFINE_CONST_FUN_OBJ_1(str_isdigit_obj, str_isdigit);
QL_DEFINE_CONST_FUN_OBJ_1(str_isupper_obj, str_isupper);
QL_DEFINE_CONST_FUN_OBJ_1(str_islower_obj, str_islower);

// ---- conversions ------------------------------------------------------------------------------------

// type(self, "utf-8"): the constructors share the data.
static ql_obj_t convert_utf8(const ql_obj_type_t *type, ql_obj_t self) {
    ql_obj_t args[2] = {self, ql_obj_new_qstr(QL_QSTR_utf_hyphen_8)};
    // Calls the type's own constructor with two positional arguments and no keyword arguments, so
    // the conversion and its checks live in one place.
    return QL_OBJ_TYPE_GET_SLOT(type, make_new)(type, 2, 0, args);
}
// Up to two further arguments are accepted for the sake of callers that name an encoding, but only
// self is used: the conversion is always UTF-8. bytes_decode does the same in the other direction.
static ql_obj_t str_encode(size_t n_args, const ql_obj_t *args) {
    (void)n_args;
    return convert_utf8(&ql_type_bytes, args[0]);
}
static ql_obj_t bytes_decode(size_t n_args, const ql_obj_t *args) {
    (void)n_args;
    return convert_utf8(&ql_type_str, args[0]);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_encode_obj, 1, 3, str_encode);
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytes_decode_obj, 1, 3, bytes_decode);

static ql_obj_t bytes_hex(size_t n_args, const ql_obj_t *args) {
    size_t len;
    const byte *data = ql_str_self_data(args[0], &len);
    char sep = 0;
    if (n_args > 1) {
        size_t sep_len;
        const char *s = (const char *)ql_obj_str_get_data(args[1], &sep_len);
        // Only the first byte of the separator is used. Zero stands for no separator, which is
        // also the outcome of an empty one.
        sep = sep_len > 0 ? s[0] : 0;
    }
    if (len == 0) {
        return ql_obj_new_qstr(QL_QSTR_);
    }
    vstr_t vstr;
    // Room for two digits and a separator per byte, slightly more than is ever used because the
    // first byte has no separator before it.
    vstr_init(&vstr, len * 3);
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < len; i++) {
        // The separator goes between bytes only: the bytes 0x1f and 0xa0 with ":" give "1f:a0".
        if (i > 0 && sep) {
            vstr_add_byte(&vstr, (byte)sep);
        }
        vstr_add_byte(&vstr, (byte)digits[data[i] >> 4]);
        vstr_add_byte(&vstr, (byte)digits[data[i] & 15]);
    }
    return ql_obj_new_str_from_utf8_vstr(&vstr);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytes_hex_obj, 1, 2, bytes_hex);

static ql_obj_t bytes_fromhex(ql_obj_t type, ql_obj_t text) {
    (void)type;
    size_t len;
    const byte *s = ql_obj_str_get_data(text, &len);
    vstr_t vstr;
    // Each output byte takes two input characters, so half the length is enough, and whitespace
    // only lowers the need.
    vstr_init(&vstr, len / 2);
    for (size_t i = 0; i < len;) {
        // Whitespace is skipped only between pairs. "1f a0" gives two bytes, but "1 f" raises
        // because the second character of its first pair is a space.
        if (unichar_isspace(s[i])) {
            i++;
            continue;
        }
        // The bound is tested first so that s[i + 1] is never read past the end; it also makes a
        // lone last digit an error.
        if (i + 1 >= len || !unichar_isxdigit(s[i]) || !unichar_isxdigit(s[i + 1])) {
            ql_raise_ValueError(QL_ERROR_TEXT("non-hex digit"));
        }
        vstr_add_byte(&vstr, (byte)(unichar_xdigit_value(s[i]) << 4 | unichar_xdigit_value(s[i + 1])));
        i += 2;
    }
    return ql_obj_new_bytes_from_vstr(&vstr);
}
QL_DEFINE_CONST_FUN_OBJ_2(bytes_fromhex_fun_obj, bytes_fromhex);
// As a class method it gets the type as its first argument, which the function ignores: the result
// is plain bytes.
QL_DEFINE_CONST_CLASSMETHOD_OBJ(bytes_fromhex_obj, &bytes_fromhex_fun_obj);

QL_DEFINE_CONST_FUN_OBJ_KW(str_format_obj, 1, ql_obj_str_format);

// ---- the shared table -------------------------------------------------------------------------------
// bytes sees the first 29 entries, str the last 27 (all but the first three).

static const ql_rom_map_elem_t str_methods_table[] = {
    {ql_obj_new_qstr(QL_QSTR_hex), QL_OBJ_FROM_PTR(&bytes_hex_obj)},
    {ql_obj_new_qstr(QL_QSTR_fromhex), QL_OBJ_FROM_PTR(&bytes_fromhex_obj)},
    {ql_obj_new_qstr(QL_QSTR_decode), QL_OBJ_FROM_PTR(&bytes_decode_obj)},
    {ql_obj_new_qstr(QL_QSTR_find), QL_OBJ_FROM_PTR(&str_find_obj)},
    {ql_obj_new_qstr(QL_QSTR_rfind), QL_OBJ_FROM_PTR(&str_rfind_obj)},
    {ql_obj_new_qstr(QL_QSTR_index), QL_OBJ_FROM_PTR(&str_index_obj)},
    {ql_obj_new_qstr(QL_QSTR_rindex), QL_OBJ_FROM_PTR(&str_rindex_obj)},
    {ql_obj_new_qstr(QL_QSTR_join), QL_OBJ_FROM_PTR(&str_join_obj)},
    {ql_obj_new_qstr(QL_QSTR_split), QL_OBJ_FROM_PTR(&ql_str_split_obj)},
    {ql_obj_new_qstr(QL_QSTR_splitlines), QL_OBJ_FROM_PTR(&ql_str_splitlines_obj)},
    {ql_obj_new_qstr(QL_QSTR_rsplit), QL_OBJ_FROM_PTR(&ql_str_rsplit_obj)},
    {ql_obj_new_qstr(QL_QSTR_startswith), QL_OBJ_FROM_PTR(&str_startswith_obj)},
    {ql_obj_new_qstr(QL_QSTR_endswith), QL_OBJ_FROM_PTR(&str_endswith_obj)},
    {ql_obj_new_qstr(QL_QSTR_strip), QL_OBJ_FROM_PTR(&str_strip_obj)},
    {ql_obj_new_qstr(QL_QSTR_lstrip), QL_OBJ_FROM_PTR(&str_lstrip_obj)},
    {ql_obj_new_qstr(QL_QSTR_rstrip), QL_OBJ_FROM_PTR(&str_rstrip_obj)},
    {ql_obj_new_qstr(QL_QSTR_format), QL_OBJ_FROM_PTR(&str_format_obj)},
    {ql_obj_new_qstr(QL_QSTR_replace), QL_OBJ_FROM_PTR(&str_replace_obj)},
    {ql_obj_new_qstr(QL_QSTR_count), QL_OBJ_FROM_PTR(&str_count_obj)},
    {ql_obj_new_qstr(QL_QSTR_partition), QL_OBJ_FROM_PTR(&ql_str_partition_obj)},
    {ql_obj_new_qstr(QL_QSTR_rpartition), QL_OBJ_FROM_PTR(&ql_str_rpartition_obj)},
    {ql_obj_new_qstr(QL_QSTR_center), QL_OBJ_FROM_PTR(&str_center_obj)},
    {ql_obj_new_qstr(QL_QSTR_lower), QL_OBJ_FROM_PTR(&str_lower_obj)},
    {ql_obj_new_qstr(QL_QSTR_upper), QL_OBJ_FROM_PTR(&str_upper_obj)},
    {ql_obj_new_qstr(QL_QSTR_isspace), QL_OBJ_FROM_PTR(&str_isspace_obj)},
    {ql_obj_new_qstr(QL_QSTR_isalpha), QL_OBJ_FROM_PTR(&str_isalpha_obj)},
    {ql_obj_new_qstr(QL_QSTR_isdigit), QL_OBJ_FROM_PTR(&str_isdigit_obj)},
    {ql_obj_new_qstr(QL_QSTR_isupper), QL_OBJ_FROM_PTR(&str_isupper_obj)},
    {ql_obj_new_qstr(QL_QSTR_islower), QL_OBJ_FROM_PTR(&str_islower_obj)},
    {ql_obj_new_qstr(QL_QSTR_encode), QL_OBJ_FROM_PTR(&str_encode_obj)},
};
static constexpr size_t n_methods = sizeof(str_methods_table) / sizeof(str_methods_table[0]);
static constexpr size_t n_bytes_only = 3;
// Guards the number of entries, not their order. Adding a method means updating the 27 here, and
// the three bytes-only entries must stay at the front of the table.
static_assert(n_methods - n_bytes_only == 27);

// Both dictionaries are windows onto the same constant table, with no copy made. This one starts
// after the bytes-only entries. The const_cast only fits the map's field type; the table must not
// be written through it.
const ql_obj_dict_t ql_str_locals_dict = {
    {&ql_type_dict},
    {1, 1, 1, n_methods - n_bytes_only, n_methods - n_bytes_only,
     const_cast<ql_map_elem_t *>(str_methods_table + n_bytes_only)}};
// Starts at the first entry and drops only the last, so encode has to remain the final entry:
// anything placed after it would be hidden from bytes and would expose encode there.
const ql_obj_dict_t ql_bytes_locals_dict = {
    {&ql_type_dict}, {1, 1, 1, n_methods - 1, n_methods - 1, const_cast<ql_map_elem_t *>(str_methods_table)}};
