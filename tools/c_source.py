"""Reading C and C++ sources the way the compiler sees them, for the build-time
generators: comments are skipped, string and character literals are single
tokens, adjacent string literals can be joined and decoded to bytes."""

import os
import re

SOURCE_SUFFIXES = ('.c', '.cpp', '.h')

_TOKEN = re.compile(r'''
    (?P<space>\s+)
  | (?P<comment>//[^\n]*|/\*.*?(?:\*/|\Z))
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^()\\\s]{0,16})\(.*?\)(?P=delim)")
  | (?P<string>(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*")
  | (?P<char>(?:u8|u|U|L)?'(?:[^'\\\n]|\\.)*')
  | (?P<number>\.?[0-9](?:[eEpP][+-]|[\w.'])*)
  | (?P<ident>[A-Za-z_]\w*)
  | (?P<punct>.)
''', re.S | re.X)


class SourceError(Exception):
    """A source text the generators cannot accept; str() names the place."""


def tokens(text):
    """Yield (kind, text, offset) for every token that is not a comment or
    white space.  Kinds: string, raw, char, number, ident, punct."""
    for m in _TOKEN.finditer(text):
        kind = m.lastgroup
        if kind in ('space', 'comment'):
            continue
        yield kind, m.group(kind), m.start()


def line_of(text, offset):
    return text.count('\n', 0, offset) + 1


_SIMPLE_ESCAPES = {
    'n': 0x0A, 't': 0x09, 'r': 0x0D, 'a': 0x07, 'b': 0x08, 'f': 0x0C,
    'v': 0x0B, '\\': 0x5C, '"': 0x22, "'": 0x27, '?': 0x3F,
}


def decode_string_literal(literal):
    """The bytes of a narrow (or u8) C string literal, without the NUL.
    The source is UTF-8, so characters outside ASCII give their UTF-8 bytes;
    \\x and octal escapes give single bytes, \\u and \\U the character's
    UTF-8 bytes."""
    if literal.startswith('u8'):
        literal = literal[2:]
    if literal[0] in 'uUL':
        raise SourceError('wide string literal %s' % literal)
    if literal.startswith('R"'):
        body = literal[2:]
        delim = body[:body.index('(')]
        return body[len(delim) + 1:-(len(delim) + 2)].encode('utf-8')
    body = literal[1:-1]
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != '\\':
            out += c.encode('utf-8')
            i += 1
            continue
        e = body[i + 1]
        i += 2
        if e in _SIMPLE_ESCAPES:
            out.append(_SIMPLE_ESCAPES[e])
        elif e in '01234567':
            digits = e
            while len(digits) < 3 and i < len(body) and body[i] in '01234567':
                digits += body[i]
                i += 1
            out.append(int(digits, 8) & 0xFF)
        elif e == 'x':
            j = i
            while j < len(body) and body[j] in '0123456789abcdefABCDEF':
                j += 1
            if j == i:
                raise SourceError('\\x without digits in %s' % literal)
            out.append(int(body[i:j], 16) & 0xFF)
            i = j
        elif e in 'uU':
            n = 4 if e == 'u' else 8
            out += chr(int(body[i:i + n], 16)).encode('utf-8')
            i += n
        else:
            raise SourceError('unknown escape \\%s in %s' % (e, literal))
    return bytes(out)


def source_files(roots):
    """Every C/C++ source or header under the given directories and files,
    in a stable order."""
    found = []
    for root in roots:
        if os.path.isfile(root):
            found.append(root)
            continue
        for directory, subdirs, files in os.walk(root):
            subdirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    found.append(os.path.join(directory, name))
    return found


def read_source(path):
    with open(path, encoding='utf-8', errors='surrogateescape') as f:
        return f.read()


def write_if_changed(path, content):
    """Write only when the content differs, so an unchanged output keeps its
    time stamp and nothing that depends on it rebuilds."""
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == content:
                return False
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path) or '.', exist_ok=True)
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(content)
    os.replace(tmp, path)
    return True


def c_byte_string(data):
    """A C string literal spelling the given bytes (octal escapes for
    anything not plainly printable, so no escape can swallow a digit)."""
    out = []
    for b in data:
        if 0x20 <= b < 0x7F and b not in (0x22, 0x5C, 0x3F):
            out.append(chr(b))
        else:
            out.append('\\%03o' % b)
    return '"' + ''.join(out) + '"'
