// Compile speed: lines per second on a large generated module, and the
// cost of identifier lookup as one scope grows to hundreds of names.
#include <chrono>
#include <cstdio>
#include <string>

#include "tests/unit/compile/compile_fixture.h"

namespace {

std::string generated_module(int n_functions) {
    std::string source;
    for (int i = 0; i < n_functions; i++) {
        std::string n = std::to_string(i);
        source += "def f" + n + "(a, b=" + n + ", *c, **d):\n"
                  "    t = 0\n"
                  "    for i in range(a):\n"
                  "        if i % 3 == 0 and b:\n"
                  "            t += g.x[i] * " + n + "\n"
                  "        else:\n"
                  "            t -= [j for j in c if j][0]\n"
                  "    try:\n"
                  "        return h(t, k=d)\n"
                  "    except ValueError as e:\n"
                  "        return None\n";
    }
    return source;
}

// One function whose body assigns and reads n distinct locals.
std::string wide_scope(int n_names) {
    std::string source = "def f():\n";
    for (int i = 0; i < n_names; i++) {
        source += "    v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    }
    for (int i = 0; i < n_names; i++) {
        source += "    g(v" + std::to_string(i) + ")\n";
    }
    return source;
}

// A module of n assignments to distinct names, each of a distinct constant
// that needs the constant table (a big integer): module-level names and the
// constant table grow together.
std::string wide_module(int n_names) {
    std::string source;
    for (int i = 0; i < n_names; i++) {
        source += "m" + std::to_string(i) + " = 10000000000000" + std::to_string(i) + "\n";
    }
    return source;
}

} // namespace

class CompileBench : public CompileTest {
  public:
    void TestBody() override {}

    // Each compile starts from a fresh heap.
    double seconds_per_compile(const std::string &source, int repeats) {
        auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < repeats; r++) {
            SetUp();
            std::string error = compile_only(source);
            if (!error.empty()) {
                std::printf("compile failed: %s\n", error.c_str());
                return 0;
            }
        }
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        return elapsed.count() / repeats;
    }
};

int main() {
    CompileBench bench;
    std::string module = generated_module(150);
    size_t lines = 150 * 11;
    double t = bench.seconds_per_compile(module, 20);
    std::printf("module of %zu lines: %.2f ms per compile, %.0f lines/s\n", lines, t * 1e3, lines / t);
    for (int n : {100, 200, 400, 800, 1600, 3200}) {
        double tw = bench.seconds_per_compile(wide_scope(n), 20);
        std::printf("scope of %4d names: %.3f ms per compile, %.2f us per name\n", n, tw * 1e3, tw * 1e6 / n);
    }
    for (int n : {100, 400, 1600, 3200}) {
        double tw = bench.seconds_per_compile(wide_module(n), 20);
        std::printf("module of %4d names and constants: %.3f ms per compile, %.2f us per name\n", n, tw * 1e3,
                    tw * 1e6 / n);
    }
    return 0;
}
