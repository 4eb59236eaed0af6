#!/usr/bin/env python3
"""Generate the interned-string pools from the names the firmware uses.

Every QL_QSTR_<name> in the sources (outside comments and literals) names a
compile-time qstr.  The static pool comes first in its fixed order (compiled
module files refer to its entries by id); every other name goes into the
constant pool, sorted byte-wise so lookup can bisect.

Outputs, each written only when its content changes:
  qstrdefs.generated.h  the QL_QSTR_ enumeration
  qstr_pools.cpp        the two flash pools with their hashes and lengths
  qstrs.json            the texts in id order, for the message compressor

Names spell characters that cannot appear in an identifier with escapes
(see ESCAPES; _0xHH_ for any other byte).  A name is read with its escapes
decoded, except that a name equal to a static text is that text: the static
pool holds the dunder names (__lt__, __hash__, ...) whose spelling would
otherwise read as escapes.
"""

import argparse
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import c_source  # noqa: E402

PREFIX = 'QL_QSTR_'
MAX_LEN = 255
MAX_IDS = 65536  # ids are kept in 16-bit fields
CONST_POOL_ALLOC = 10  # flash pools: a run-time pool starts at twice this

ESCAPES = {
    ' ': 'space', '*': 'star', '/': 'slash', '<': 'lt', '>': 'gt',
    '-': 'hyphen', '%': 'percent', '#': 'hash', '.': 'dot', ':': 'colon',
    '{': 'brace_open', '}': 'brace_close',
}

# Ids 0 ... 216, in the order compiled module files rely on.  Entry 0 is the
# null qstr (no name), entry 1 the empty text.
STATIC_QSTRS = [
    b'', b'', b'__dir__', b'\n', b' ', b'*', b'/', b'<module>', b'_',
    b'__call__', b'__class__', b'__delitem__', b'__enter__', b'__exit__',
    b'__getattr__', b'__getitem__', b'__hash__', b'__init__', b'__int__',
    b'__iter__', b'__len__', b'__main__', b'__module__', b'__name__',
    b'__new__', b'__next__', b'__qualname__', b'__repr__', b'__setitem__',
    b'__str__', b'ArithmeticError', b'AssertionError', b'AttributeError',
    b'BaseException', b'EOFError', b'Ellipsis', b'Exception',
    b'GeneratorExit', b'ImportError', b'IndentationError', b'IndexError',
    b'KeyError', b'KeyboardInterrupt', b'LookupError', b'MemoryError',
    b'NameError', b'NoneType', b'NotImplementedError', b'OSError',
    b'OverflowError', b'RuntimeError', b'StopIteration', b'SyntaxError',
    b'SystemExit', b'TypeError', b'ValueError', b'ZeroDivisionError',
    b'abs', b'all', b'any', b'append', b'args', b'bool', b'builtins',
    b'bytearray', b'bytecode', b'bytes', b'callable', b'chr',
    b'classmethod', b'clear', b'close', b'const', b'copy', b'count',
    b'dict', b'dir', b'divmod', b'end', b'endswith', b'eval', b'exec',
    b'extend', b'find', b'format', b'from_bytes', b'get', b'getattr',
    b'globals', b'hasattr', b'hash', b'id', b'index', b'insert', b'int',
    b'isalpha', b'isdigit', b'isinstance', b'islower', b'isspace',
    b'issubclass', b'isupper', b'items', b'iter', b'join', b'key', b'keys',
    b'len', b'list', b'little', b'locals', b'lower', b'lstrip', b'main',
    b'map', b'quillon', b'next', b'object', b'open', b'ord', b'pop',
    b'popitem', b'pow', b'print', b'range', b'read', b'readinto',
    b'readline', b'remove', b'replace', b'repr', b'reverse', b'rfind',
    b'rindex', b'round', b'rsplit', b'rstrip', b'self', b'send', b'sep',
    b'set', b'setattr', b'setdefault', b'sort', b'sorted', b'split',
    b'start', b'startswith', b'staticmethod', b'step', b'stop', b'str',
    b'strip', b'sum', b'super', b'throw', b'to_bytes', b'tuple', b'type',
    b'update', b'upper', b'utf-8', b'value', b'values', b'write', b'zip',
    b'<dictcomp>', b'<genexpr>', b'<lambda>', b'<listcomp>', b'<setcomp>',
    b'__abs__', b'__add__', b'__and__', b'__bool__', b'__complex__',
    b'__contains__', b'__delete__', b'__divmod__', b'__eq__', b'__float__',
    b'__floordiv__', b'__ge__', b'__get__', b'__gt__', b'__iadd__',
    b'__invert__', b'__isub__', b'__le__', b'__lshift__', b'__lt__',
    b'__matmul__', b'__mod__', b'__mul__', b'__ne__', b'__neg__', b'__or__',
    b'__pos__', b'__pow__', b'__radd__', b'__rand__', b'__rfloordiv__',
    b'__rlshift__', b'__rmatmul__', b'__rmod__', b'__rmul__', b'__ror__',
    b'__rpow__', b'__rrshift__', b'__rshift__', b'__rsub__',
    b'__rtruediv__', b'__rxor__', b'__set__', b'__sub__', b'__truediv__',
    b'__xor__',
]
assert len(STATIC_QSTRS) == 217


def encode_name(text):
    """The identifier suffix that names a text: QL_QSTR_ + this."""
    out = []
    for b in text:
        c = chr(b)
        if c in ESCAPES:
            out.append('_%s_' % ESCAPES[c])
        elif c.isascii() and (c.isalnum() or c == '_'):
            out.append(c)
        else:
            out.append('_0x%02x_' % b)
    return ''.join(out)


_ESCAPE_WORDS = sorted(((w, c) for c, w in ESCAPES.items()), key=lambda e: -len(e[0]))
_HEX_ESCAPE = re.compile(r'_0x([0-9a-fA-F]{2})_')


def decode_name(name):
    """The text an identifier suffix names, escapes decoded."""
    out = bytearray()
    i = 0
    while i < len(name):
        m = _HEX_ESCAPE.match(name, i)
        if m:
            out.append(int(m.group(1), 16))
            i = m.end()
            continue
        for word, c in _ESCAPE_WORDS:
            escape = '_%s_' % word
            if name.startswith(escape, i):
                out += c.encode()
                i += len(escape)
                break
        else:
            out += name[i].encode()
            i += 1
    return bytes(out)


_STATIC_BY_NAME = {encode_name(t): t for t in STATIC_QSTRS[1:]}


def text_of_name(name):
    return _STATIC_BY_NAME.get(name) or decode_name(name)


def compute_hash(data):
    h = 5381
    for b in data:
        h = ((h * 33) ^ b) & 0xFFFFFFFF
    return (h & 0xFF) or 1


def collect_names(paths):
    """Map each text used as QL_QSTR_<name> to the first place using it."""
    used = {}
    for path in paths:
        source = c_source.read_source(path)
        if PREFIX not in source:
            continue
        for kind, token, offset in c_source.tokens(source):
            if kind != 'ident' or not token.startswith(PREFIX):
                continue
            where = '%s:%d' % (path, c_source.line_of(source, offset))
            name = token[len(PREFIX):]
            text = text_of_name(name)
            if encode_name(text) != name:
                raise c_source.SourceError('%s: %s is spelled %s%s' % (where, token, PREFIX, encode_name(text)))
            if len(text) > MAX_LEN:
                raise c_source.SourceError('%s: %s is longer than %d bytes' % (where, token, MAX_LEN))
            if 0 in text:
                raise c_source.SourceError('%s: %s holds a NUL byte' % (where, token))
            used.setdefault(text, where)
    return used


def layout(used):
    """All compile-time texts in id order: the static pool, then the rest
    sorted by unsigned bytes."""
    static = set(STATIC_QSTRS)
    const = sorted(t for t in used if t not in static)
    texts = STATIC_QSTRS + const
    if len(texts) >= MAX_IDS:
        raise c_source.SourceError('%d compile-time qstrs do not fit 16-bit ids' % len(texts))
    return texts


HEADER = '// Generated by tools/make_qstrs.py from the QL_QSTR_ names the sources use.\n'


def render_enum(texts):
    lines = [HEADER, '#pragma once', '', 'enum : qstr {', '    QL_QSTRnull = 0,']
    for q, text in enumerate(texts[1:], start=1):
        lines.append('    %s%s = %d,' % (PREFIX, encode_name(text), q))
        if q == len(STATIC_QSTRS) - 1:
            lines.append('    QL_QSTRnumber_of_static = %d,' % len(STATIC_QSTRS))
    lines.append('    QL_QSTRnumber_of = %d,' % len(texts))
    lines.append('};')
    return '\n'.join(lines) + '\n'


def _byte_array(kind, name, values):
    # A C++ array cannot be empty: an empty pool keeps one unused element.
    body = ', '.join(str(v) for v in values) if values else '0'
    return 'const %s %s[] = {%s};\n' % (kind, name, body)


def _pool(name, prev, first_id, sorted_, suffix, texts):
    entries = ''.join('        %s,\n' % c_source.c_byte_string(t) for t in texts)
    return ('const qstr_pool_t %s = {\n'
            '    %s, %d, %d, %d, %d,\n'
            '    ql_qstr_const_hashes%s, ql_qstr_const_lengths%s,\n'
            '    {\n%s    },\n};\n') % (name, prev, first_id, sorted_, CONST_POOL_ALLOC,
                                       len(texts), suffix, suffix, entries)


def render_pools(texts):
    static = texts[:len(STATIC_QSTRS)]
    const = texts[len(STATIC_QSTRS):]

    def hashes(ts, first):
        return [0 if first and i == 0 else compute_hash(t) for i, t in enumerate(ts)]

    parts = [HEADER, '#include "py/qstr.h"\n\n']
    parts.append(_byte_array('qstr_hash_t', 'ql_qstr_const_hashes_static', hashes(static, True)))
    parts.append(_byte_array('qstr_len_t', 'ql_qstr_const_lengths_static', [len(t) for t in static]))
    parts.append(_byte_array('qstr_hash_t', 'ql_qstr_const_hashes', hashes(const, False)))
    parts.append(_byte_array('qstr_len_t', 'ql_qstr_const_lengths', [len(t) for t in const]))
    parts.append('\n')
    parts.append(_pool('ql_qstr_const_pool_static', 'nullptr', 0, 0, '_static', static))
    parts.append('\n')
    parts.append(_pool('ql_qstr_const_pool', '&ql_qstr_const_pool_static', len(static), 1, '', const))
    parts.append('\n')
    parts.append(render_hash_index(texts))
    return ''.join(parts)


def render_hash_index(texts):
    """Every compile-time id grouped by hash, for finding a text without
    searching the pools: the ids whose text hashes to h are
    ql_qstr_const_ids_by_hash[ql_qstr_const_hash_starts[h] ...
    ql_qstr_const_hash_starts[h + 1] - 1], the constant pool's before the
    static pool's (the order in which the pools are searched), each pool's
    in id order.  The null qstr is left out."""
    n_static = len(STATIC_QSTRS)
    order = list(range(n_static, len(texts))) + list(range(1, n_static))
    buckets = [[] for _ in range(256)]
    for q in order:
        buckets[compute_hash(texts[q])].append(q)
    starts = [0]
    for bucket in buckets:
        starts.append(starts[-1] + len(bucket))
    ids = [q for bucket in buckets for q in bucket]
    return ('const uint16_t ql_qstr_const_hash_starts[257] = {%s};\n'
            'const uint16_t ql_qstr_const_ids_by_hash[] = {%s};\n') % (
                ', '.join(str(v) for v in starts), ', '.join(str(v) for v in ids))


def render_json(texts):
    # Latin-1 maps every byte to one character, so any text survives.
    return json.dumps([t.decode('latin-1') for t in texts], indent=0) + '\n'


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--out-dir', required=True, help='directory of the generated files')
    parser.add_argument('roots', nargs='+', help='source directories and files to scan')
    args = parser.parse_args(argv)
    roots = [r for r in args.roots if os.path.exists(r)]
    try:
        used = collect_names(c_source.source_files(roots))
        texts = layout(used)
    except c_source.SourceError as e:
        print('make_qstrs: error: %s' % e, file=sys.stderr)
        return 1
    c_source.write_if_changed(os.path.join(args.out_dir, 'qstrdefs.generated.h'), render_enum(texts))
    c_source.write_if_changed(os.path.join(args.out_dir, 'qstr_pools.cpp'), render_pools(texts))
    c_source.write_if_changed(os.path.join(args.out_dir, 'qstrs.json'), render_json(texts))
    return 0


if __name__ == '__main__':
    sys.exit(main())
