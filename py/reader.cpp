/*
 * Feeds the lexer source bytes from memory: ql_reader_new_mem allocates a cursor record,
 * mem_readbyte advances it, and mem_close frees an owned buffer, then the record.
 */
#include "py/reader.h"

#include "py/mem.h"

static unichar mem_readbyte(void *data) {
    ql_reader_mem_t *mem = (ql_reader_mem_t *)data;
    // cur stays put at the end, so further reads keep giving QL_LEXER_EOF.
    if (mem->cur >= mem->end) {
        return QL_LEXER_EOF;
    }
    return *mem->cur++;
}

static void mem_close(void *data) {
    ql_reader_mem_t *mem = (ql_reader_mem_t *)data;
    if (mem->free_len != QL_READER_MEM_NOT_OWNED && mem->free_len != QL_READER_MEM_READ_ONLY) {
        m_del(byte, (byte *)mem->beg, mem->free_len);
    }
    m_del(ql_reader_mem_t, mem, 1);
}

void ql_reader_new_mem(ql_reader_t *reader, const byte *buf, size_t len, size_t free_len) {
    ql_reader_mem_t *mem = m_new_obj(ql_reader_mem_t);
    mem->free_len = free_len;
    mem->beg = buf;
    mem->cur = buf;
    mem->end = buf + len;
    reader->data = mem;
    reader->readbyte = mem_readbyte;
    reader->close = mem_close;
}
