// The Python-frame stack: a region from which bytecode frames and temporary
// call arrays are taken and released strictly in reverse order.  A
// non-local return restores the top saved with its handler, which releases
// the frames of every abandoned call at once.  The collector scans it from
// its start to the current top.
#pragma once

#include <stddef.h>

inline constexpr size_t QL_PYSTACK_ALIGN = 8;

void ql_pystack_init(void *start, void *end);
// n bytes rounded up to 8; raises RuntimeError("pystack exhausted").
void *ql_pystack_alloc(size_t n_bytes);
// Releases ptr and everything taken after it.
void ql_pystack_free(void *ptr);
size_t ql_pystack_usage();
size_t ql_pystack_limit();
