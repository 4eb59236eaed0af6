// SHA-1 and SHA-256 through the PSA hash interface of mbedTLS.
#include "shared-module/hashlib/__init__.h"

#include <string.h>

namespace {

struct algorithm_name_t {
    const char *name;
    psa_algorithm_t algorithm;
};

constexpr algorithm_name_t ALGORITHMS[] = {
    {"sha1", PSA_ALG_SHA_1},
    {"sha256", PSA_ALG_SHA_256},
};

} // namespace

bool common_hal_hashlib_new(hashlib_hash_obj_t *self, const char *name, size_t name_len) {
    for (const algorithm_name_t &entry : ALGORITHMS) {
        if (strlen(entry.name) != name_len || memcmp(entry.name, name, name_len) != 0) {
            continue;
        }
        // Initialising the library more than once is harmless; hash
        // operations need nothing of what it sets up, so a failure there
        // (no entropy source, say) only shows if the setup below fails.
        (void)psa_crypto_init();
        self->algorithm = entry.algorithm;
        self->operation = psa_hash_operation_init();
        return psa_hash_setup(&self->operation, entry.algorithm) == PSA_SUCCESS;
    }
    return false;
}

void common_hal_hashlib_hash_update(hashlib_hash_obj_t *self, const uint8_t *data, size_t len) {
    // Cannot fail on an operation that was set up and is never finished.
    (void)psa_hash_update(&self->operation, data, len);
}

void common_hal_hashlib_hash_digest(hashlib_hash_obj_t *self, uint8_t *digest, size_t size) {
    // Finishing ends an operation, so a copy is finished instead.
    psa_hash_operation_t copy = psa_hash_operation_init();
    size_t length = 0;
    memset(digest, 0, size);
    if (psa_hash_clone(&self->operation, &copy) == PSA_SUCCESS) {
        (void)psa_hash_finish(&copy, digest, size, &length);
    }
    psa_hash_abort(&copy);
}

size_t common_hal_hashlib_hash_get_digest_size(const hashlib_hash_obj_t *self) {
    return PSA_HASH_LENGTH(self->algorithm);
}
