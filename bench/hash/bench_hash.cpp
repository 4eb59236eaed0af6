// SHA-1 and SHA-256 speed through the PSA hash interface that hashlib uses,
// built like the simulator (32-bit).  Usage: bench_hash ALGORITHM MEGABYTES
// ALGORITHM is sha1 or sha256; the data is fed in 4 KiB updates, as a
// program hashing a file would.
#include <psa/crypto.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s sha1|sha256 MEGABYTES\n", argv[0]);
        return 2;
    }
    psa_algorithm_t alg = std::strcmp(argv[1], "sha1") == 0 ? PSA_ALG_SHA_1 : PSA_ALG_SHA_256;
    size_t total = size_t(std::atoi(argv[2])) << 20;
    if (psa_crypto_init() != PSA_SUCCESS) {
        std::fprintf(stderr, "psa_crypto_init failed\n");
        return 1;
    }
    std::vector<uint8_t> chunk(4096);
    for (size_t i = 0; i < chunk.size(); i++) {
        chunk[i] = uint8_t(i * 131 + 7);
    }
    auto start = std::chrono::steady_clock::now();
    psa_hash_operation_t op = psa_hash_operation_init();
    psa_hash_setup(&op, alg);
    for (size_t done = 0; done < total; done += chunk.size()) {
        psa_hash_update(&op, chunk.data(), chunk.size());
    }
    uint8_t digest[PSA_HASH_MAX_SIZE];
    size_t length;
    psa_hash_finish(&op, digest, sizeof digest, &length);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.1f MB/s (%zu MB, %.3f s, digest %02x%02x...)\n", double(total) / seconds / 1e6, total >> 20,
                seconds, digest[0], digest[1]);
    return 0;
}
