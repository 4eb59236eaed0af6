#include <cstdio>

int main() {
    std::puts("Brambling Ferrule");
    return 0;
}
