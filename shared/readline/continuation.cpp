/*
 * Decides whether typed input needs another line by scanning it once, tracking the open quote and
 * a separate depth for each bracket kind. Brackets inside strings are not counted.
 */
#include "shared/readline/continuation.h"

#include <string.h>

namespace {

constexpr const char *COMPOUND_KEYWORDS[] = {"if", "while", "for", "try", "with", "def", "class", "async"};

bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A decorator, or a compound keyword standing as a whole word at the start.
bool starts_compound_statement(const char *input) {
    if (input[0] == '@') {
        return true;
    }
    for (const char *keyword : COMPOUND_KEYWORDS) {
        size_t len = strlen(keyword);
        // The next character must end the word, so "format" does not match "for"; the terminator
        // also ends it.
        if (strncmp(input, keyword, len) == 0 && !is_identifier_char(input[len])) {
            return true;
        }
    }
    return false;
}

enum quote_t { QUOTE_NONE, QUOTE_SINGLE, QUOTE_DOUBLE, QUOTE_TRIPLE_SINGLE, QUOTE_TRIPLE_DOUBLE };

// Opens or closes the string kind of quote character q at s.
quote_t step_quote(quote_t in, const char *&s) {
    char q = *s;
    quote_t lone = q == '\'' ? QUOTE_SINGLE : QUOTE_DOUBLE;
    quote_t triple = q == '\'' ? QUOTE_TRIPLE_SINGLE : QUOTE_TRIPLE_DOUBLE;
    // The third character is read only if the second matched, so the test stays within the text.
    // Skipping two here and one in the caller's loop consumes all three quotes.
    if (s[1] == q && s[2] == q && (in == QUOTE_NONE || in == triple)) {
        s += 2;
        return in == QUOTE_NONE ? triple : QUOTE_NONE;
    }
    if (in == QUOTE_NONE || in == lone) {
        return in == QUOTE_NONE ? lone : QUOTE_NONE;
    }
    return in;
}

} // namespace

bool ql_repl_continue_with_input(const char *input) {
    if (input[0] == '\0') {
        return false;
    }
    quote_t quote = QUOTE_NONE;
    int parens = 0;
    int brackets = 0;
    int braces = 0;
    const char *s = input;
    for (; *s != '\0'; s++) {
        char c = *s;
        if (c == '\'' || c == '"') {
            quote = step_quote(quote, s);
        } else if (quote != QUOTE_NONE) {
            // Skips the escaped character, so \' does not close the string.
            if (c == '\\' && (s[1] == '\'' || s[1] == '"' || s[1] == '\\')) {
                s++;
            }
        } else if (c == '(') {
            parens++;
        } else if (c == ')') {
            parens--;
        } else if (c == '[') {
            brackets++;
        } else if (c == ']') {
            brackets--;
        } else if (c == '{') {
            braces++;
        } else if (c == '}') {
            braces--;
        }
    }
    // The empty input returned earlier, so there is a character before the terminator.
    char last = s[-1];
    if (quote == QUOTE_TRIPLE_SINGLE || quote == QUOTE_TRIPLE_DOUBLE) {
        return true;
    }
    if (quote == QUOTE_NONE && (parens > 0 || brackets > 0 || braces > 0)) {
        return true;
    }
    // "if x:\n y" continues, while the same text with a final newline is complete.
    return last == '\\' || (starts_compound_statement(input) && last != '\n');
}
