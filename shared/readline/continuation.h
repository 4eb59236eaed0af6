// When a statement typed at the prompt is complete.
#pragma once

// True when `input` (the lines typed so far, joined by "\n") needs another
// line: an open bracket, an open triple-quoted string, a trailing
// backslash, or a compound statement not yet ended by an empty line.
bool ql_repl_continue_with_input(const char *input);
