// Interned strings.
//
// Every distinct interned text is stored once and named by a small integer,
// its qstr id.  Two interned strings are equal exactly when their ids are,
// so name lookup compares words, not texts.
//
// Ids are dense and grouped in pools, each covering a run of consecutive ids:
//   0 ... 216    the static pool in flash, in a fixed order that compiled
//                module files rely on (they name these entries by id);
//   217 ...      the constant pool in flash: every other name the firmware
//                uses, sorted by bytes so lookup can bisect;
//   then         run-time pools on the heap, created as texts are interned;
//                they die with the heap and qstr_reset() forgets them.
// Id 0 is the null qstr (no name) and id 1 the empty text.
//
// QL_QSTR_<name> constants are generated from the names the sources use:
// write QL_QSTR_foo anywhere and the build adds "foo" to the constant pool.
// Characters that cannot appear in an identifier are spelled with escapes:
// _space_ _star_ _slash_ _lt_ _gt_ _hyphen_ _percent_ _hash_ _dot_ _colon_
// _brace_open_ _brace_close_, and _0xHH_ for any other byte (newline is
// QL_QSTR__0x0a_, "<module>" is QL_QSTR__lt_module_gt_).  QL_QSTR_ alone is
// the empty text.  An escape word between underscores always reads as its
// character (QL_QSTR_a_dot_b is "a.b"), except in the static dunder names
// such as QL_QSTR___lt__ and QL_QSTR___hash__.  Write names out in full: the
// build does not see names made by token pasting.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef size_t qstr;
typedef uint8_t qstr_hash_t;  // never 0 for a real text
typedef uint8_t qstr_len_t;   // texts are at most 255 bytes

#include "genhdr/qstrdefs.generated.h"

// QL_QSTRnull, QL_QSTR_ (the empty text), QL_QSTRnumber_of_static (217) and
// QL_QSTRnumber_of (the first run-time id) come from the generated header.

// One pool of consecutive ids: entry i has id total_prev_len + i.  The text
// pointers are stored inline at the end; in a run-time pool the hashes and
// lengths follow them in the same allocation.
struct qstr_pool_t {
    const qstr_pool_t *prev;  // next older pool, null for the oldest
    size_t total_prev_len : 31;       // ids in all older pools
    size_t is_sorted : 1;             // texts ascend byte-wise: bisect
    size_t alloc;                     // capacity in entries
    size_t len;                       // entries in use
    const qstr_hash_t *hashes;
    const qstr_len_t *lengths;
    const char *qstrs[];
};

extern const qstr_pool_t ql_qstr_const_pool_static;
extern const qstr_pool_t ql_qstr_const_pool;
extern const qstr_hash_t ql_qstr_const_hashes_static[];
extern const qstr_len_t ql_qstr_const_lengths_static[];
extern const qstr_hash_t ql_qstr_const_hashes[];
extern const qstr_len_t ql_qstr_const_lengths[];
// The compile-time ids grouped by hash (generated with the pools): the ids
// whose text has hash h are ql_qstr_const_ids_by_hash[i] for i from
// ql_qstr_const_hash_starts[h] up to ql_qstr_const_hash_starts[h + 1],
// the constant pool's first.  Finding a text in flash reads these few
// candidates instead of searching the two pools.
extern const uint16_t ql_qstr_const_hash_starts[257];
extern const uint16_t ql_qstr_const_ids_by_hash[];

// Forget every run-time qstr: only the two flash pools remain.  qstr_init is
// the same, called when an interpreter instance starts.
void qstr_init(void);
void qstr_reset(void);

// The 8-bit hash of a text (1 ... 255); also the cached hash of str and bytes.
qstr_hash_t qstr_compute_hash(const uint8_t *data, size_t len);
// The hash of a text made of a prefix whose hash is prefix_hash followed by
// data, without reading the prefix again; 0 when the prefix's hash does not
// tell (it is 0, unknown, or 1, which a prefix folding to 0 also gives).
qstr_hash_t qstr_extend_hash(qstr_hash_t prefix_hash, const uint8_t *data, size_t len);

// The id of an interned text, or QL_QSTRnull when it is not interned.
// Never allocates.  The second form takes the text's hash, already known.
qstr qstr_find_strn(const char *str, size_t len);
qstr qstr_find_strn_hashed(const char *str, size_t len, qstr_hash_t hash);

// The id of a text, interning a copy if needed.  Raises RuntimeError for a
// new text longer than 255 bytes and MemoryError when the heap is full.
qstr qstr_from_strn(const char *str, size_t len);
qstr qstr_from_str(const char *str);

// Accessors; q must be a valid id.
qstr_hash_t qstr_hash(qstr q);
size_t qstr_len(qstr q);
const char *qstr_str(qstr q);  // NUL-terminated
const uint8_t *qstr_data(qstr q, size_t *len);

// Memory held by the run-time pools, for the heap report.
void qstr_pool_info(size_t *n_pool, size_t *n_qstr, size_t *n_str_data_bytes, size_t *n_total_bytes);
