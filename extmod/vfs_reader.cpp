// The file reader behind the lexer and the compiled-module loader: a file of the virtual file system opened for
// binary reading, pulled through a small buffer.
#include <string.h>

#include "extmod/vfs.h"
#include "py/lexer.h"
#include "py/objstr.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

// Feeds the lexer one byte at a time from a file. ql_reader_new_file opens it and hands out a
// state record with two callbacks: reader_readbyte refills the buffer through the stream's read,
// and reader_close closes the file and frees the record, so no read may follow it.
constexpr size_t READER_BUFFER = 128;

struct vfs_reader_t {
    ql_obj_t file;
    const ql_stream_p_t *stream;
    uint16_t len;
    uint16_t pos;
    bool eof;
    byte buf[READER_BUFFER];
};

unichar reader_readbyte(void *data) {
    vfs_reader_t *reader = (vfs_reader_t *)data;
    // Both start at 0, so the first call fills the buffer. With full reads, a 300-byte file
    // arrives as 128, 128 and 44 bytes, then a read of 0 sets eof.
    if (reader->pos == reader->len) {
        if (reader->eof) {
            return QL_LEXER_EOF;
        }
        int errcode = 0;
        ql_uint_t got = reader->stream->read(reader->file, reader->buf, READER_BUFFER, &errcode);
        if (got == QL_STREAM_ERROR) {
            // The file stays closable: the lexer's owner closes the reader.
            reader->eof = true;
            ql_raise_OSError(errcode);
        }
        if (got == 0) {
            reader->eof = true;
            return QL_LEXER_EOF;
        }
        reader->len = (uint16_t)got;
        reader->pos = 0;
    }
    return reader->buf[reader->pos++];
}

void reader_close(void *data) {
    vfs_reader_t *reader = (vfs_reader_t *)data;
    int errcode = 0;
    // A close error is dropped, and the record is freed either way.
    reader->stream->ioctl(reader->file, QL_STREAM_CLOSE, 0, &errcode);
    m_free(reader);
}

}  // namespace

void ql_reader_new_file(ql_reader_t *reader, qstr filename) {
    ql_obj_t args[2] = {ql_obj_new_qstr(filename), ql_obj_new_qstr(QL_QSTR_rb)};
    ql_obj_t file = ql_vfs_open(2, args, nullptr);
    vfs_reader_t *state = m_new(vfs_reader_t, 1);
    state->file = file;
    // Ioctl is required as well as read, because reader_close closes the file through it.
    state->stream = ql_get_stream_raise(file, QL_STREAM_OP_READ | QL_STREAM_OP_IOCTL);
    state->len = 0;
    state->pos = 0;
    state->eof = false;
    *reader = {state, reader_readbyte, reader_close};
}

ql_lexer_t *ql_lexer_new_from_file(qstr filename) {
    ql_reader_t reader;
    ql_reader_new_file(&reader, filename);
    return ql_lexer_new(filename, reader);
}
