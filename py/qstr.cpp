// Interned strings: lookup through the pool chain and interning into heap
// chunks and pools.
//
// The newest pool is searched first, then each older one, so a text is
// found wherever it lives and, since interning always searches first, is
// never stored twice.  Run-time texts are copied into chunks: unscanned heap
// blocks of characters, grown in place while possible, kept alive by the
// (scanned) run-time pools that point into them.
#include "py/qstr.h"

#include <string.h>

#include "py/mem.h"
#include "py/runtime_raise.h"
#include "py/state.h"
#include "supervisor/shared/translate/translate.h"

// The smallest chunk: many short names share one heap block.
static const size_t QSTR_CHUNK_MIN = 128;

// Type names, argument tables and the qstr tables of compiled code keep ids
// in 16 bits: an id beyond would be silently cut short there.
static const size_t QSTR_ID_LIMIT = 65536;

void qstr_init(void) {
    qstr_reset();
}

void qstr_reset(void) {
    QL_STATE_VM(last_pool) = &ql_qstr_const_pool;
    QL_STATE_VM(qstr_last_chunk) = nullptr;
}

// Only the low 8 bits of h * 33 ^ c survive, so 8-bit arithmetic from
// 5381 mod 256 gives the same result as the full word.
static uint8_t hash_fold(uint8_t h, const uint8_t *data, size_t len) {
    for (size_t i = 0; i < len; i++) {
        h = (uint8_t)((h * 33) ^ data[i]);
    }
    return h;
}

qstr_hash_t qstr_compute_hash(const uint8_t *data, size_t len) {
    uint8_t h = hash_fold(5381 & 0xff, data, len);
    return h == 0 ? 1 : h;
}

qstr_hash_t qstr_extend_hash(qstr_hash_t prefix_hash, const uint8_t *data, size_t len) {
    // A stored hash of 2 ... 255 is the fold itself; 1 is a fold of 0 or 1.
    if (prefix_hash <= 1) {
        return 0;
    }
    uint8_t h = hash_fold(prefix_hash, data, len);
    return h == 0 ? 1 : h;
}

static bool pool_entry_matches(const qstr_pool_t *pool, size_t i, const char *str, size_t len, qstr_hash_t hash) {
    return pool->hashes[i] == hash && pool->lengths[i] == len && memcmp(pool->qstrs[i], str, len) == 0;
}

qstr qstr_find_strn(const char *str, size_t len) {
    if (len == 0) {
        return QL_QSTR_;
    }
    if (len > UINT8_MAX) {
        return QL_QSTRnull; // longer than any interned text can be
    }
    return qstr_find_strn_hashed(str, len, qstr_compute_hash((const uint8_t *)str, len));
}

// The two flash pools, through the generated index of their ids by hash:
// only the few texts with the right hash are looked at.
static qstr find_in_flash(const char *str, size_t len, qstr_hash_t hash) {
    for (size_t i = ql_qstr_const_hash_starts[hash]; i < ql_qstr_const_hash_starts[hash + 1]; i++) {
        qstr q = ql_qstr_const_ids_by_hash[i];
        const qstr_pool_t *pool = &ql_qstr_const_pool;
        if (q < QL_QSTRnumber_of_static) {
            pool = &ql_qstr_const_pool_static;
        }
        size_t at = q - pool->total_prev_len;
        if (pool->lengths[at] == len && memcmp(pool->qstrs[at], str, len) == 0) {
            return q;
        }
    }
    return QL_QSTRnull;
}

// Entries low ... high of a pool, in order.  Only entries with the same
// hash can match: in a long run memchr finds the next one (a word or more
// at a time), a short run is read byte by byte.
static qstr scan_pool(const qstr_pool_t *pool, size_t low, size_t high, const char *str, size_t len,
                      qstr_hash_t hash) {
    const size_t SHORT_RUN = 8;
    for (size_t i = low; i <= high; i++) {
        if (high - i < SHORT_RUN) {
            if (pool->hashes[i] != hash) {
                continue;
            }
        } else {
            const void *next = memchr(&pool->hashes[i], hash, high - i + 1);
            if (next == nullptr) {
                break;
            }
            i = (size_t)((const qstr_hash_t *)next - pool->hashes);
        }
        if (pool_entry_matches(pool, i, str, len, hash)) {
            return pool->total_prev_len + i;
        }
    }
    return QL_QSTRnull;
}

qstr qstr_find_strn_hashed(const char *str, size_t len, qstr_hash_t hash) {
    if (len == 0) {
        return QL_QSTR_;
    }
    if (len > UINT8_MAX) {
        return QL_QSTRnull;
    }
    for (const qstr_pool_t *pool = QL_STATE_VM(last_pool); pool != nullptr; pool = pool->prev) {
        if (pool == &ql_qstr_const_pool) {
            return find_in_flash(str, len, hash); // it and the static pool behind it
        }
        if (pool->len == 0) {
            continue;
        }
        size_t low = 0;
        size_t high = pool->len - 1;
        if (pool->is_sorted) {
            // Narrow to the two entries around the first one whose leading
            // len bytes are not below str; a proper prefix sorts first, so
            // an exact match is among them.
            while (high - low > 1) {
                size_t mid = (low + high) / 2;
                if (strncmp(str, pool->qstrs[mid], len) > 0) {
                    low = mid;
                } else {
                    high = mid;
                }
            }
        }
        qstr q = scan_pool(pool, low, high, str, len, hash);
        if (q != QL_QSTRnull) {
            return q;
        }
    }
    return QL_QSTRnull;
}

// Room for n_bytes more bytes in the current chunk, or a new chunk.
static byte *qstr_chunk_reserve(size_t n_bytes) {
    byte *chunk = QL_STATE_VM(qstr_last_chunk);
    if (chunk != nullptr && QL_STATE_VM(qstr_last_used) + n_bytes > QL_STATE_VM(qstr_last_alloc)) {
        size_t grown = QL_STATE_VM(qstr_last_alloc) + n_bytes;
        if (m_realloc_maybe(chunk, grown, false) != nullptr) {
            QL_STATE_VM(qstr_last_alloc) = grown;
        } else {
            // Give back the unused tail and start a new chunk.
            m_realloc_maybe(chunk, QL_STATE_VM(qstr_last_used), false);
            chunk = nullptr;
            QL_STATE_VM(qstr_last_chunk) = nullptr;
        }
    }
    if (chunk == nullptr) {
        size_t size = n_bytes > QSTR_CHUNK_MIN ? n_bytes : QSTR_CHUNK_MIN;
        chunk = (byte *)m_malloc_maybe_without_collect(size);
        if (chunk == nullptr) {
            size = n_bytes;
            chunk = (byte *)m_malloc_maybe_without_collect(size);
            if (chunk == nullptr) {
                m_malloc_fail(n_bytes);
            }
        }
        QL_STATE_VM(qstr_last_chunk) = chunk;
        QL_STATE_VM(qstr_last_alloc) = size;
        QL_STATE_VM(qstr_last_used) = 0;
    }
    return chunk + QL_STATE_VM(qstr_last_used);
}

// A run-time pool is one scanned allocation: the record with its inline text
// pointers, then the hashes, then the lengths.
static size_t runtime_pool_bytes(size_t alloc) {
    return sizeof(qstr_pool_t) + alloc * (sizeof(const char *) + sizeof(qstr_hash_t) + sizeof(qstr_len_t));
}

static qstr_pool_t *runtime_pool_new(const qstr_pool_t *newest) {
    size_t alloc = newest->alloc * 2;
    qstr_pool_t *pool = (qstr_pool_t *)m_malloc_maybe(runtime_pool_bytes(alloc));
    if (pool == nullptr) {
        return nullptr;
    }
    qstr_hash_t *hashes = (qstr_hash_t *)&pool->qstrs[alloc];
    pool->prev = newest;
    pool->total_prev_len = newest->total_prev_len + newest->len;
    pool->is_sorted = 0;
    pool->alloc = alloc;
    pool->len = 0;
    pool->hashes = hashes;
    pool->lengths = hashes + alloc;
    return pool;
}

qstr qstr_from_strn(const char *str, size_t len) {
    if (len > UINT8_MAX) {
        // Never interned, so certainly not found.
        ql_raise_RuntimeError(QL_ERROR_TEXT("name too long"));
    }
    qstr_hash_t hash = qstr_compute_hash((const uint8_t *)str, len);
    qstr q = qstr_find_strn_hashed(str, len, hash);
    if (q != QL_QSTRnull) {
        return q;
    }
    const qstr_pool_t *newest = QL_STATE_VM(last_pool);
    if (newest->total_prev_len + newest->len >= QSTR_ID_LIMIT) {
        ql_raise_RuntimeError(QL_ERROR_TEXT("too many interned strings"));
    }

    char *text = (char *)qstr_chunk_reserve(len + 1);
    memcpy(text, str, len);
    text[len] = '\0';
    QL_STATE_VM(qstr_last_used) += len + 1;

    // Only a run-time pool (allocated here, so writable) can take the entry;
    // the flash pools never do, whatever their alloc says (a small build's
    // constant pool has fewer entries than its alloc of 10).
    qstr_pool_t *pool = const_cast<qstr_pool_t *>(newest);
    if (pool == &ql_qstr_const_pool || pool->len >= pool->alloc) {
        pool = runtime_pool_new(pool);
        if (pool == nullptr) {
            // Nothing points at the new text: drop the chunk rather than keep
            // a text no pool owns.
            QL_STATE_VM(qstr_last_chunk) = nullptr;
            m_malloc_fail(runtime_pool_bytes(newest->alloc * 2));
        }
        QL_STATE_VM(last_pool) = pool;
    }
    size_t i = pool->len;
    const_cast<qstr_hash_t *>(pool->hashes)[i] = hash;
    const_cast<qstr_len_t *>(pool->lengths)[i] = (qstr_len_t)len;
    pool->qstrs[i] = text;
    pool->len = i + 1;
    return pool->total_prev_len + i;
}

qstr qstr_from_str(const char *str) {
    return qstr_from_strn(str, strlen(str));
}

static const qstr_pool_t *pool_of(qstr q) {
    // Compile-time ids skip the run-time pools; that also lets messages
    // name them before any interpreter has started.
    const qstr_pool_t *pool = q < QL_QSTRnumber_of ? &ql_qstr_const_pool : QL_STATE_VM(last_pool);
    while (q < pool->total_prev_len) {
        pool = pool->prev;
    }
    return pool;
}

qstr_hash_t qstr_hash(qstr q) {
    const qstr_pool_t *pool = pool_of(q);
    return pool->hashes[q - pool->total_prev_len];
}

size_t qstr_len(qstr q) {
    const qstr_pool_t *pool = pool_of(q);
    return pool->lengths[q - pool->total_prev_len];
}

const char *qstr_str(qstr q) {
    const qstr_pool_t *pool = pool_of(q);
    return pool->qstrs[q - pool->total_prev_len];
}

const uint8_t *qstr_data(qstr q, size_t *len) {
    const qstr_pool_t *pool = pool_of(q);
    size_t i = q - pool->total_prev_len;
    *len = pool->lengths[i];
    return (const uint8_t *)pool->qstrs[i];
}

void qstr_pool_info(size_t *n_pool, size_t *n_qstr, size_t *n_str_data_bytes, size_t *n_total_bytes) {
    *n_pool = 0;
    *n_qstr = 0;
    *n_str_data_bytes = 0;
    *n_total_bytes = 0;
    for (const qstr_pool_t *pool = QL_STATE_VM(last_pool); pool != &ql_qstr_const_pool; pool = pool->prev) {
        *n_pool += 1;
        *n_qstr += pool->len;
        for (size_t i = 0; i < pool->len; i++) {
            *n_str_data_bytes += pool->lengths[i] + 1;
        }
        *n_total_bytes += runtime_pool_bytes(pool->alloc);
    }
    *n_total_bytes += *n_str_data_bytes;
}
