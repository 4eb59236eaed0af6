#!/usr/bin/env python3
"""Compress the firmware's user-visible messages.

Collects every QL_ERROR_TEXT("...") in the sources (plus, for test builds,
texts from --extra files: one C string literal per line), then
  * names rare long texts that are static interned strings (ids below 2048)
    by a qstr reference,
  * chooses up to 80 dictionary words of 2 to 11 symbols for frequent runs,
  * builds one canonical Huffman code over all symbols, with no one-bit
    codes, and encodes every message with it.
Writes genhdr/compressed_messages.h (the handles and the compile-time table
from text to handle) and genhdr/compressed_data.h (the code tables and the
messages, included by the expander), each only when its content changes.

A text that the stored form cannot hold (longer than 255 bytes, or with a
character U+0080 to U+00CF or above U+00FF) fails the build, naming it.
"""

import argparse
import collections
import heapq
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import c_source  # noqa: E402

MARKER = 'QL_ERROR_TEXT'
MAX_LEN = 255
MAX_WORDS = 80
WORD_LENGTHS = range(2, 12)
SYMBOL_QSTR_REF = 1
SYMBOL_FIRST_WORD = 0x80
QSTR_REF_BITS = 11
QSTR_REF_MIN_LEN = 6       # shorter texts are cheaper spelled out
QSTR_REF_MAX_MESSAGES = 2  # texts in more messages are better as words

# While choosing, symbols live in one str per message: characters as
# themselves, word k as chr(WORD_BASE + k), a reference to qstr q as
# chr(REF_BASE + q).  Final word numbers are assigned at the end.
WORD_BASE = 0x10000
REF_BASE = 0x20000


class MessageError(Exception):
    pass


def check_text(data, where):
    """The text of a message as a str of characters, or MessageError."""
    shown = data.decode('utf-8', errors='backslashreplace')
    try:
        text = data.decode('utf-8')
    except UnicodeDecodeError:
        raise MessageError('%s: message "%s" is not UTF-8' % (where, shown))
    if len(data) > MAX_LEN:
        raise MessageError('%s: message "%s" is %d bytes long; at most %d fit'
                           % (where, shown, len(data), MAX_LEN))
    for c in text:
        u = ord(c)
        if u == SYMBOL_QSTR_REF or 0x80 <= u <= 0xCF or u > 0xFF:
            raise MessageError('%s: message "%s" holds U+%04X, which a message cannot store'
                               % (where, shown, u))
    return text


def collect_from_source(path, found):
    source = c_source.read_source(path)
    if MARKER not in source:
        return
    toks = list(c_source.tokens(source))
    for i, (kind, tok, offset) in enumerate(toks):
        if kind != 'ident' or tok != MARKER:
            continue
        if i + 2 >= len(toks) or toks[i + 1][1] != '(' or toks[i + 2][0] not in ('string', 'raw'):
            continue  # the macro's own definition, or a forwarding macro
        where = '%s:%d' % (path, c_source.line_of(source, offset))
        j = i + 2
        data = b''
        while toks[j][0] in ('string', 'raw'):
            data += c_source.decode_string_literal(toks[j][1])
            j += 1
        if toks[j][1] != ')':
            raise MessageError('%s: %s takes only string literals' % (where, MARKER))
        found.setdefault(check_text(data, where), where)


def collect_from_list(path, found):
    with open(path, encoding='utf-8') as f:
        for n, line in enumerate(f, start=1):
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            where = '%s:%d' % (path, n)
            try:
                data = c_source.decode_string_literal(line)
            except c_source.SourceError as e:
                raise MessageError('%s: %s' % (where, e))
            found.setdefault(check_text(data, where), where)


def collect(roots, extra_lists):
    found = {}
    for path in c_source.source_files(roots):
        collect_from_source(path, found)
    for path in extra_lists:
        collect_from_list(path, found)
    return sorted(found)


def add_qstr_refs(messages, qstrs):
    """Replace rare long static qstr texts by references."""
    candidates = []
    for q, text in enumerate(qstrs[:1 << QSTR_REF_BITS]):
        if q >= 2 and len(text) >= QSTR_REF_MIN_LEN and all(' ' < c < '\x7f' for c in text):
            candidates.append((text, q))
    candidates.sort(key=lambda e: (-len(e[0]), e[1]))
    messages = list(messages)
    for text, q in candidates:
        users = [i for i, m in enumerate(messages) if text in m]
        if 0 < len(users) <= QSTR_REF_MAX_MESSAGES:
            for i in users:
                messages[i] = messages[i].replace(text, chr(REF_BASE + q))
    return messages


def _substrings(message):
    for i in range(len(message)):
        for k in WORD_LENGTHS:
            if i + k > len(message):
                break
            s = message[i:i + k]
            if max(s) >= chr(REF_BASE):
                break
            yield s


def _saving(word, count):
    # Bits saved, roughly: each replaced occurrence drops len - 1 symbols
    # of about 5 bits; the word itself costs a byte per symbol.
    return count * (len(word) - 1) * 5 - len(word) * 8


def choose_words(messages):
    """Greedily pick the run whose replacement saves most, up to MAX_WORDS.
    Returns (messages with word symbols, words)."""
    messages = list(messages)
    counts = collections.Counter()
    for m in messages:
        counts.update(_substrings(m))
    words = []
    while len(words) < MAX_WORDS:
        # Overlapping counts overrate runs like "   "; rank the front
        # runners by their real, non-overlapping number of occurrences.
        leaders = heapq.nlargest(16, ((_saving(w, c), w) for w, c in counts.items() if c > 1))
        best, best_saving = None, 0
        for _, word in leaders:
            saving = _saving(word, sum(m.count(word) for m in messages))
            if saving > best_saving or (saving == best_saving and best is not None and word < best):
                best, best_saving = word, saving
        if best is None:
            break
        symbol = chr(WORD_BASE + len(words))
        words.append(best)
        for i, m in enumerate(messages):
            if best in m:
                for sub in _substrings(m):
                    counts[sub] -= 1
                    if counts[sub] == 0:
                        del counts[sub]
                messages[i] = m.replace(best, symbol)
                counts.update(_substrings(messages[i]))
    return messages, words


def number_words(messages, words):
    """Give the words their stored numbers (shorter words first) and turn
    every symbol into its final 8-bit value (qstr references stay marked)."""
    order = sorted(range(len(words)), key=lambda k: (len(words[k]), k))
    final = {chr(WORD_BASE + k): chr(SYMBOL_FIRST_WORD + n) for n, k in enumerate(order)}

    def renumber(s):
        return ''.join(final.get(c, c) for c in s)

    return [renumber(m) for m in messages], [renumber(words[k]) for k in order]


def huffman_lengths(freqs):
    """Code length per symbol: Huffman, then every one-bit code lengthened
    to two bits (a prefix code still; the expander has no one-bit codes)."""
    if not freqs:
        return {}
    if len(freqs) == 1:
        return {s: 2 for s in freqs}
    heap = [(f, n, (s,)) for n, (s, f) in enumerate(sorted(freqs.items()))]
    heapq.heapify(heap)
    depth = {s: 0 for s in freqs}
    n = len(heap)
    while len(heap) > 1:
        f1, _, a = heapq.heappop(heap)
        f2, _, b = heapq.heappop(heap)
        for s in a + b:
            depth[s] += 1
        heapq.heappush(heap, (f1 + f2, n, a + b))
        n += 1
    return {s: max(d, 2) for s, d in depth.items()}


def canonical_code(lengths_by_symbol):
    """(lengths table, values table, {symbol: (code, bits)})."""
    ordered = sorted(lengths_by_symbol.items(), key=lambda e: (e[1], e[0]))
    max_len = max((n for _, n in ordered), default=1)
    if max_len > 31:
        raise MessageError('the message code needs codes of %d bits' % max_len)
    lengths = [0] * max_len
    for _, n in ordered:
        lengths[n - 1] += 1
    codes = {}
    code = 0
    prev_len = ordered[0][1] if ordered else 0
    for symbol, n in ordered:
        code <<= n - prev_len
        prev_len = n
        codes[symbol] = (code, n)
        code += 1
    return lengths, [s for s, _ in ordered], codes


def symbols_of(message):
    """The 8-bit symbols of a message, with the qstr id after each reference."""
    for c in message:
        u = ord(c)
        if u >= REF_BASE:
            yield SYMBOL_QSTR_REF, u - REF_BASE
        else:
            yield u, None


def encode(message, length, codes):
    """(stored form, number of bits used)."""
    bits = []
    for symbol, q in symbols_of(message):
        code, n = codes[symbol]
        bits.extend((code >> (n - 1 - i)) & 1 for i in range(n))
        if q is not None:
            bits.extend((q >> (QSTR_REF_BITS - 1 - i)) & 1 for i in range(QSTR_REF_BITS))
    data = bytearray([length])
    for i in range(0, len(bits), 8):
        chunk = bits[i:i + 8]
        chunk += [0] * (8 - len(chunk))
        data.append(sum(b << (7 - k) for k, b in enumerate(chunk)))
    return bytes(data), len(bits)


class Store:
    """The compressed form of a list of texts."""

    def __init__(self, texts, qstrs):
        self.texts = texts
        messages = add_qstr_refs(texts, qstrs)
        messages, words = choose_words(messages)
        self.messages, self.words = number_words(messages, words)
        freqs = collections.Counter(s for m in self.messages for s, _ in symbols_of(m))
        self.lengths, self.values, self.codes = canonical_code(huffman_lengths(freqs))
        self.wlencount = [sum(1 for w in self.words if len(w) == n) for n in WORD_LENGTHS]
        encoded = [encode(m, len(t.encode('utf-8')), self.codes)
                   for m, t in zip(self.messages, texts)]
        self.encoded = [data for data, _ in encoded]
        self.bits = [bits for _, bits in encoded]

    def qstr_refs(self, i):
        return sum(1 for s, _ in symbols_of(self.messages[i]) if s == SYMBOL_QSTR_REF)


HEADER = '// Generated by tools/compress_messages.py from the QL_ERROR_TEXT messages.\n'


def _bytes(values):
    # A C++ array cannot be empty: an empty table keeps one unused element.
    return ', '.join(str(v) for v in values) if values else '0'


def render_messages_header(store):
    out = [HEADER, '#pragma once\n\n']
    for i in range(len(store.texts)):
        out.append('extern const compressed_string ql_compressed_message_%d;\n' % i)
    out.append('\ninline constexpr size_t ql_message_count = %d;\n' % len(store.texts))
    out.append('\n// Read only at compile time (by QL_ERROR_TEXT) and by tests.\n')
    out.append('inline constexpr ql_message_entry_t ql_message_table[] = {\n')
    for i, text in enumerate(store.texts):
        out.append('    {%s, &ql_compressed_message_%d, %d, %d},\n'
                   % (c_source.c_byte_string(text.encode('utf-8')), i, store.qstr_refs(i), store.bits[i]))
    if not store.texts:
        out.append('    {"", nullptr, 0, 0},\n')
    out.append('};\n')
    return ''.join(out)


def render_data_header(store):
    out = [HEADER, '// Included once, by the expander.\n\n']
    out.append('static const uint8_t lengths[] = {%s};\n' % _bytes(store.lengths))
    out.append('static const uint8_t values[] = {%s};\n' % _bytes(store.values))
    out.append('static const uint8_t wlencount[] = {%s};\n' % _bytes(store.wlencount))
    words = [ord(c) for w in store.words for c in w]
    out.append('static const mchar_t words[] = {%s};\n\n' % _bytes(words))
    for i, data in enumerate(store.encoded):
        out.append('const compressed_string ql_compressed_message_%d = {%d, {%s}};\n'
                   % (i, data[0], _bytes(data[1:]) if len(data) > 1 else ''))
    return ''.join(out)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--qstrs', required=True, help='qstrs.json from make_qstrs.py')
    parser.add_argument('--out-dir', required=True)
    parser.add_argument('--extra', action='append', default=[], help='a file of extra messages')
    parser.add_argument('roots', nargs='*', help='source directories and files to scan')
    args = parser.parse_args(argv)
    with open(args.qstrs, encoding='utf-8') as f:
        qstrs = json.load(f)
    try:
        texts = collect([r for r in args.roots if os.path.exists(r)], args.extra)
        store = Store(texts, qstrs)
    except (MessageError, c_source.SourceError) as e:
        print('compress_messages: error: %s' % e, file=sys.stderr)
        return 1
    c_source.write_if_changed(os.path.join(args.out_dir, 'compressed_messages.h'),
                              render_messages_header(store))
    c_source.write_if_changed(os.path.join(args.out_dir, 'compressed_data.h'),
                              render_data_header(store))
    return 0


if __name__ == '__main__':
    sys.exit(main())
