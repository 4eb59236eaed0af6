"""The message compressor: what it collects, what it refuses, and that its
code tables and messages expand back to the texts (through the
firmware's expansion algorithm written again here)."""

import os
import sys

import pytest

TOOLS = os.path.join(os.path.dirname(__file__), '..', '..', '..', 'tools')
sys.path.insert(0, TOOLS)
import compress_messages as cm  # noqa: E402
import make_qstrs  # noqa: E402

QSTRS = [t.decode('latin-1') for t in make_qstrs.STATIC_QSTRS]
SAMPLES = os.path.join(os.path.dirname(__file__), 'sample_messages.txt')


def decode(data, lengths, values, wlencount, words, qstrs):
    """The firmware's expansion algorithm, over the tool's tables."""
    out = bytearray()
    pos = [8]

    def bit():
        b = (data[pos[0] // 8] >> (7 - pos[0] % 8)) & 1
        pos[0] += 1
        return b

    def put(u):
        if u < 0x80 or u > 0xCF:
            out.extend(chr(u).encode('utf-8'))
            return
        n, w, p = u - 0x80, 2, 0
        for c in wlencount:
            if n < c:
                break
            p, n, w = p + w * c, n - c, w + 1
        for s in words[p + n * w:p + n * w + w]:
            put(s)

    while len(out) < data[0]:
        code = count = limit = offset = 0
        while True:
            code = code * 2 + bit()
            count += 1
            if code < limit:
                break
            limit = 2 * limit + lengths[count]
            offset += lengths[count]
        symbol = values[offset + code - limit]
        if symbol == cm.SYMBOL_QSTR_REF:
            q = 0
            for _ in range(cm.QSTR_REF_BITS):
                q = q * 2 + bit()
            out.extend(qstrs[q].encode('latin-1'))
        else:
            put(symbol)
    return bytes(out)


def expand_all(store):
    words = [ord(c) for w in store.words for c in w]
    return [decode(data, store.lengths, store.values, store.wlencount, words, QSTRS).decode('utf-8')
            for data in store.encoded]


def check_code(store):
    assert store.lengths[0] == 0  # no one-bit codes
    assert sum(store.lengths) == len(store.values)
    codes = sorted(store.codes.values(), key=lambda c: c[1])
    for i, (code, bits) in enumerate(codes):
        assert bits >= 2
        for other, other_bits in codes[i + 1:]:
            assert other >> (other_bits - bits) != code, 'not a prefix code'


def sample_texts():
    found = {}
    cm.collect_from_list(SAMPLES, found)
    return sorted(found)


def test_sample_messages_round_trip():
    texts = sample_texts()
    store = cm.Store(texts, QSTRS)
    assert expand_all(store) == texts
    check_code(store)
    assert 0 < len(store.words) <= 80
    assert all(2 <= len(w) <= 11 for w in store.words)
    assert sum(store.wlencount) == len(store.words) and len(store.wlencount) == 10
    assert [len(w) for w in store.words] == sorted(len(w) for w in store.words)
    stored = sum(len(d) for d in store.encoded) + len(store.lengths) + len(store.values) + 10 \
        + sum(len(w) for w in store.words)
    assert stored < 0.7 * sum(len(t.encode()) + 1 for t in texts)


@pytest.mark.parametrize('texts', [
    [],
    [''],
    ['aaaa'],           # one distinct symbol
    ['abab', 'b'],      # two distinct symbols
    ['a' * 255],
    ['\u00e9\u00ff\u00d0 x'],
])
def test_degenerate_stores_round_trip(texts):
    store = cm.Store(texts, QSTRS)
    assert expand_all(store) == texts
    check_code(store)
    for data, text in zip(store.encoded, texts):
        assert data[0] == len(text.encode('utf-8'))


def test_rare_static_qstrs_become_references():
    texts = ['issubclass() arg 2 must be a class', 'abc']
    store = cm.Store(texts, QSTRS)
    assert store.qstr_refs(0) == 1 and store.qstr_refs(1) == 0
    assert expand_all(store) == texts


def collect_source(tmp_path, source):
    (tmp_path / 'm.cpp').write_text(source, encoding='utf-8')
    return cm.collect([str(tmp_path)], [])


def test_collects_literals_as_the_compiler_reads_them(tmp_path):
    texts = collect_source(tmp_path, r'''
        #define QL_ERROR_TEXT(text) (ql_message_lookup(text))
        // QL_ERROR_TEXT("in a comment")
        f(QL_ERROR_TEXT("joined " "text"), "QL_ERROR_TEXT(\"in a string\")");
        g(QL_ERROR_TEXT("tab\there\x41\101 caf\u00e9"));
        h(QL_ERROR_TEXT("é"), QL_ERROR_TEXT("joined text"));
    ''')
    assert texts == ['joined text', 'tab\thereAA caf\u00e9', '\u00e9']


def test_non_literal_argument_is_an_error(tmp_path):
    with pytest.raises(cm.MessageError, match=r'm.cpp:1: QL_ERROR_TEXT takes only string literals'):
        collect_source(tmp_path, 'QL_ERROR_TEXT("a" SUFFIX)')


@pytest.mark.parametrize('literal, complaint', [
    ('"' + 'x' * 256 + '"', 'is 256 bytes long'),
    (r'"\u0100 wide"', 'U+0100'),
    (r'"\u00a0 no-break"', 'U+00A0'),
    (r'"\x01"', 'U+0001'),
    (r'"\xe9"', 'not UTF-8'),
])
def test_refuses_texts_the_store_cannot_hold(tmp_path, capsys, literal, complaint):
    (tmp_path / 'm.cpp').write_text('QL_ERROR_TEXT(%s)' % literal, encoding='utf-8')
    qstrs = tmp_path / 'qstrs.json'
    qstrs.write_text('[]')
    rc = cm.main(['--qstrs', str(qstrs), '--out-dir', str(tmp_path / 'out'), str(tmp_path)])
    assert rc == 1
    err = capsys.readouterr().err
    assert complaint in err and 'm.cpp:1' in err
    assert not (tmp_path / 'out').exists()


def test_longest_and_latin1_texts_are_accepted(tmp_path):
    texts = collect_source(tmp_path, 'QL_ERROR_TEXT("%s") QL_ERROR_TEXT("\u00e9")' % ('y' * 255))
    assert texts == ['y' * 255, '\u00e9']
