// The hashlib.Hash object: one running SHA-1 or SHA-256 computation, kept
// in a PSA hash operation.  The operation holds only plain state (no heap
// pointers), so the object lives on the collected heap like any other and
// needs no finaliser.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <psa/crypto.h>

#include "py/obj.h"

struct hashlib_hash_obj_t {
    ql_obj_base_t base;
    psa_algorithm_t algorithm;
    psa_hash_operation_t operation;
};

// The largest digest any supported algorithm gives.
inline constexpr size_t HASHLIB_DIGEST_SIZE_MAX = 32;

// Sets up a new operation for the algorithm called `name` ("sha1" or
// "sha256"); false when there is no such algorithm.
bool common_hal_hashlib_new(hashlib_hash_obj_t *self, const char *name, size_t name_len);
void common_hal_hashlib_hash_update(hashlib_hash_obj_t *self, const uint8_t *data, size_t len);
// Writes the digest of everything so far (digest_size bytes) and leaves the
// operation running, so updates may follow.
void common_hal_hashlib_hash_digest(hashlib_hash_obj_t *self, uint8_t *digest, size_t size);
size_t common_hal_hashlib_hash_get_digest_size(const hashlib_hash_obj_t *self);
