/*
 * Compiles two small sources and prints their listings, with no expectation on the text.
 */
#include "compile_fixture.h"

TEST_F(CompileTest, Smoke) {
    std::string out = compile("x = 1\nprint(x + 2)\n");
    std::printf("%s\n", out.c_str());
    out = compile("def f(a, b=1, *args, c, d=2, **kw):\n    return a\nfor i in range(3):\n    pass\n[x for x in y]\n");
    std::printf("%s\n", out.c_str());
}
