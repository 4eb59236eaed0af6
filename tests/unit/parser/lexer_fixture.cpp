// The lexer tests' heap fixture, which the parser tests build on.
#include "../lexer/lexer_fixture.cpp"
