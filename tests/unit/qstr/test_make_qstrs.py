"""The qstr generator: name spelling, what it collects, the pool layout and
rewriting only changed outputs."""

import json
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', '..', '..', 'tools'))
import make_qstrs  # noqa: E402


@pytest.mark.parametrize('text, name', [
    (b'', ''),
    (b'__init__', '__init__'),
    (b'<module>', '_lt_module_gt_'),
    (b'\n', '_0x0a_'),
    (b' ', '_space_'),
    (b'utf-8', 'utf_hyphen_8'),
    (b'{%}', '_brace_open__percent__brace_close_'),
    (b'a.b:c#d*e/f', 'a_dot_b_colon_c_hash_d_star_e_slash_f'),
    (b'caf\xe9', 'caf_0xe9_'),
])
def test_names_spell_texts_with_escapes(text, name):
    assert make_qstrs.encode_name(text) == name
    assert make_qstrs.text_of_name(name) == text


def test_static_dunder_names_are_not_read_as_escapes():
    assert make_qstrs.text_of_name('__lt__') == b'__lt__'
    assert make_qstrs.text_of_name('__hash__') == b'__hash__'
    assert make_qstrs.text_of_name('_lt_') == b'<'


def test_hash_matches_the_interpreter():
    assert make_qstrs.compute_hash(b'') == 5
    assert make_qstrs.compute_hash(b'a') == 196
    assert make_qstrs.compute_hash(b'\xa5') == 1


def generate(tmp_path, sources):
    src = tmp_path / 'src'
    src.mkdir(exist_ok=True)
    for name, text in sources.items():
        (src / name).write_text(text)
    out = tmp_path / 'genhdr'
    rc = make_qstrs.main(['--out-dir', str(out), str(src)])
    return rc, out


SOURCES = {
    'a.cpp': '''
        // QL_QSTR_in_comment is not a use
        const char *s = "QL_QSTR_in_string";
        qstr q[] = {QL_QSTR_foo, QL_QSTR__lt_stdin_gt_, QL_QSTR___init__, QL_QSTR__0xe9_t};
        /* QL_QSTR_in_block
           comment */
    ''',
    'b.h': 'inline qstr bar() { return QL_QSTR_foo; }',
    'c.txt': 'QL_QSTR_not_a_source',
}


def test_collects_names_after_the_static_pool_sorted_by_bytes(tmp_path):
    rc, out = generate(tmp_path, SOURCES)
    assert rc == 0
    texts = json.loads((out / 'qstrs.json').read_text())
    static = [t.decode('latin-1') for t in make_qstrs.STATIC_QSTRS]
    assert texts[:217] == static
    assert texts[217:] == ['<stdin>', 'foo', '\xe9t']
    enum = (out / 'qstrdefs.generated.h').read_text()
    assert 'QL_QSTR___init__ = 17,' in enum
    assert 'QL_QSTRnumber_of_static = 217,' in enum
    assert 'QL_QSTR__lt_stdin_gt_ = 217,' in enum
    assert 'QL_QSTR__0xe9_t = 219,' in enum
    assert 'QL_QSTRnumber_of = 220,' in enum
    pools = (out / 'qstr_pools.cpp').read_text()
    assert '&ql_qstr_const_pool_static, 217, 1, 10, 3,' in pools
    assert 'const qstr_len_t ql_qstr_const_lengths[] = {7, 3, 2};' in pools


def test_hash_index_lists_every_id_under_its_hash_constant_pool_first():
    texts = make_qstrs.layout({b'foo': '', b'bar': '', b'\xe9t': ''})
    index = make_qstrs.render_hash_index(texts)
    starts_line, ids_line = index.splitlines()
    starts = [int(v) for v in starts_line.split('{')[1].rstrip('};').split(', ')]
    ids = [int(v) for v in ids_line.split('{')[1].rstrip('};').split(', ')]
    assert len(starts) == 257 and starts[0] == 0 and starts[-1] == len(ids)
    assert sorted(ids) == list(range(1, len(texts)))
    for h in range(256):
        bucket = ids[starts[h]:starts[h + 1]]
        assert all(make_qstrs.compute_hash(texts[q]) == h for q in bucket)
        const = [q for q in bucket if q >= 217]
        assert bucket == const + [q for q in bucket if q < 217]
        assert bucket == sorted(const) + sorted(q for q in bucket if q < 217)


def test_unchanged_outputs_keep_their_time_stamps(tmp_path):
    generate(tmp_path, SOURCES)
    out = tmp_path / 'genhdr'
    stamps = {p.name: p.stat().st_mtime_ns for p in out.iterdir()}
    os.utime(tmp_path / 'src' / 'a.cpp')
    generate(tmp_path, {'d.cpp': '// nothing new'})
    assert {p.name: p.stat().st_mtime_ns for p in out.iterdir()} == stamps
    generate(tmp_path, {'e.cpp': 'QL_QSTR_new_name'})
    assert (out / 'qstrdefs.generated.h').stat().st_mtime_ns != stamps['qstrdefs.generated.h']


@pytest.mark.parametrize('source, complaint', [
    ('QL_QSTR__0x2e_', 'is spelled QL_QSTR__dot_'),
    ('QL_QSTR_' + 'x' * 256, 'longer than 255 bytes'),
    ('QL_QSTR__0x00_', 'NUL'),
])
def test_refuses_names_it_cannot_generate(tmp_path, capsys, source, complaint):
    rc, _ = generate(tmp_path, {'bad.cpp': source})
    assert rc == 1
    err = capsys.readouterr().err
    assert complaint in err and 'bad.cpp:1' in err
