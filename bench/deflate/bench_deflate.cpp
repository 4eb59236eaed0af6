// Decoding speed of the DEFLATE decoder on one stream, driven as
// zlib.decompress drives it (output from the input length rounded up to 16,
// grown by a quarter, at least 256 bytes, whenever it fills).
// Usage: bench_deflate STREAM WBITS REPEATS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/deflate/deflate.h"

static std::vector<uint8_t> read_file(const char *path) {
    std::vector<uint8_t> data;
    FILE *f = std::fopen(path, "rb");
    if (!f) {
        std::perror(path);
        std::exit(1);
    }
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        data.insert(data.end(), chunk, chunk + n);
    }
    std::fclose(f);
    return data;
}

// Returns the output length, or exits on a failure.
static size_t decompress(const std::vector<uint8_t> &in, int wbits) {
    auto *d = static_cast<deflate_decoder_t *>(std::malloc(deflate_decoder_size()));
    deflate_decoder_init(d, deflate_container_for_wbits(wbits));
    size_t size = (in.size() + 15) / 16 * 16;
    auto *out = static_cast<uint8_t *>(std::malloc(size));
    deflate_io_t io = {in.data(), in.size(), true, out, size};
    deflate_status_t status;
    while ((status = deflate_decoder_run(d, &io)) == DEFLATE_NEED_OUTPUT) {
        size += size / 4 > 256 ? size / 4 : 256;
        out = static_cast<uint8_t *>(std::realloc(out, size));
        io.out = out;
        io.out_size = size;
    }
    if (status != DEFLATE_DONE) {
        std::fprintf(stderr, "decoding failed: %d\n", status);
        std::exit(1);
    }
    size_t n = deflate_decoder_output_length(d);
    std::free(out);
    std::free(d);
    return n;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s STREAM WBITS REPEATS\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> in = read_file(argv[1]);
    int wbits = std::atoi(argv[2]);
    int repeats = std::atoi(argv[3]);
    size_t out = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; i++) {
        out = decompress(in, wbits);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.1f MB/s of output (%zu bytes, %d runs, %.3f s)\n",
                double(out) * repeats / seconds / 1e6, out, repeats, seconds);
    return 0;
}
