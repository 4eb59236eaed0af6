// The RTOS calls main() on its main thread; the firmware takes over there.
int ferrule_main();

int main(void) {
    return ferrule_main();
}
