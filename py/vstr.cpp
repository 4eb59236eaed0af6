/*
 * Builds byte text in a buffer that is owned, borrowed, or borrowed until outgrown. Appends and
 * inserts first make room through vstr_ensure_extra, then write and move len, so len never passes
 * alloc and a failed growth leaves the text as it was. Capacity changes go through vstr_resize,
 * which decides by the two flags whether to raise, move to the heap or reallocate. Growth can move
 * the buffer, so pointers into it last only until the next one.
 */
#include "py/vstr.h"

#include <string.h>

#include "py/obj.h"
#include "py/print.h"
#include "py/runtime_raise.h"

void vstr_init(vstr_t *vstr, size_t alloc) {
    if (alloc < 1) {
        alloc = 1;
    }
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = m_new_without_collect(char, alloc);  // text only: never scanned
    vstr->fixed_buf = false;
    vstr->spills = false;
}

// The length plus room for a terminator.
void vstr_init_len(vstr_t *vstr, size_t len) {
    // len + 1 would wrap to 0 here and give a tiny buffer with a huge len.
    if (len == SIZE_MAX) {
        m_malloc_fail(len);
    }
    vstr_init(vstr, len + 1);
    vstr->len = len;
}

void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf) {
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = buf;
    vstr->fixed_buf = true;
    vstr->spills = false;
}

void vstr_init_scratch_buf(vstr_t *vstr, size_t alloc, char *buf) {
    vstr_init_fixed_buf(vstr, alloc, buf);
    vstr->spills = true;
}

// The printer keeps a pointer to vstr, so vstr must stay where it is while print is in use.
void vstr_init_print(vstr_t *vstr, size_t alloc, ql_print_t *print) {
    vstr_init(vstr, alloc);
    print->data = vstr;
    print->print_strn = vstr_print_strn;
}

// Leaves alloc and len as they are, so the vstr needs a new init before it is used again. A
// borrowed buffer stays with the caller.
void vstr_clear(vstr_t *vstr) {
    if (!vstr->fixed_buf) {
        m_free(vstr->buf);
    }
    vstr->buf = nullptr;
}

vstr_t *vstr_new(size_t alloc) {
    vstr_t *vstr = m_new_obj(vstr_t);
    vstr_init(vstr, alloc);
    return vstr;
}

void vstr_free(vstr_t *vstr) {
    if (vstr != nullptr) {
        if (!vstr->fixed_buf) {
            m_free(vstr->buf);
        }
        m_free(vstr);
    }
}

QL_NORETURN static void vstr_fixed_overflow() {
    ql_raise_msg(&ql_type_RuntimeError, nullptr);
}

static void vstr_resize(vstr_t *vstr, size_t new_alloc) {
    if (vstr->fixed_buf) {
        if (!vstr->spills) {
            vstr_fixed_overflow();
        }
        char *heap = m_new_without_collect(char, new_alloc); // text only: never scanned
        // Only the len bytes in use move. Clearing both flags afterwards makes later growth take
        // the m_renew path and lets vstr_clear free the heap copy.
        memcpy(heap, vstr->buf, vstr->len);
        vstr->buf = heap;
        vstr->alloc = new_alloc;
        vstr->fixed_buf = false;
        vstr->spills = false;
        return;
    }
    vstr->buf = m_renew(char, vstr->buf, new_alloc);
    vstr->alloc = new_alloc;
}

char *vstr_extend(vstr_t *vstr, size_t size) {
    if (size > SIZE_MAX - vstr->alloc) {
        m_malloc_fail(SIZE_MAX);
    }
    size_t old_alloc = vstr->alloc;
    vstr_resize(vstr, old_alloc + size);
    return vstr->buf + old_alloc;
}

// Room for size more bytes; growth leaves slack so that appending byte by
// byte does not reallocate each time.
static void vstr_ensure_extra(vstr_t *vstr, size_t size) {
    if (size <= vstr->alloc - vstr->len) {
        return;
    }
    // The new capacity is at most len + size + 24, so this test keeps the sum below from wrapping.
    if (size > SIZE_MAX - 24 - vstr->len) {
        m_malloc_fail(SIZE_MAX);
    }
    // Rounds to a multiple of 8 with at least 17 bytes to spare: len 10 and size 5 give (31 & ~7)
    // + 8 = 32.
    vstr_resize(vstr, ((vstr->len + size + 16) & ~(size_t)7) + 8);
}

char *vstr_add_len(vstr_t *vstr, size_t len) {
    vstr_ensure_extra(vstr, len);
    char *p = vstr->buf + vstr->len;
    vstr->len += len;
    return p;
}

char *vstr_null_terminated_str(vstr_t *vstr) {
    // Needs one byte beyond the text, so a full fixed buffer that cannot spill raises here. len
    // does not count the terminator.
    if (vstr->len == vstr->alloc) {
        vstr_extend(vstr, 1);
    }
    vstr->buf[vstr->len] = '\0';
    return vstr->buf;
}

void vstr_add_byte(vstr_t *vstr, byte b) {
    *vstr_add_len(vstr, 1) = (char)b;
}

void vstr_add_char(vstr_t *vstr, unichar c) {
    byte utf8[4];
    size_t n = utf8_encode(c, utf8);
    memcpy(vstr_add_len(vstr, n), utf8, n);
}

void vstr_add_str(vstr_t *vstr, const char *str) {
    vstr_add_strn(vstr, str, strlen(str));
}

void vstr_add_strn(vstr_t *vstr, const char *str, size_t len) {
    vstr_ensure_extra(vstr, len);
    memmove(vstr->buf + vstr->len, str, len);
    vstr->len += len;
}

// Opens a gap of n bytes at min(byte_pos, len); returns its position.
static size_t vstr_ins_blank_bytes(vstr_t *vstr, size_t byte_pos, size_t n) {
    size_t len = vstr->len;
    if (byte_pos > len) {
        byte_pos = len;
    }
    vstr_ensure_extra(vstr, n);
    // The ranges may overlap, hence memmove. With "abcd", byte_pos 1 and n 2, the three bytes
    // "bcd" move to offset 3 and len becomes 6.
    memmove(vstr->buf + byte_pos + n, vstr->buf + byte_pos, len - byte_pos);
    vstr->len += n;
    return byte_pos;
}

void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, byte b) {
    size_t pos = vstr_ins_blank_bytes(vstr, byte_pos, 1);
    vstr->buf[pos] = (char)b;
}

void vstr_ins_char(vstr_t *vstr, size_t byte_pos, unichar c) {
    byte utf8[4];
    size_t n = utf8_encode(c, utf8);
    size_t pos = vstr_ins_blank_bytes(vstr, byte_pos, n);
    memcpy(vstr->buf + pos, utf8, n);
}

void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut) {
    vstr->len = bytes_to_cut > vstr->len ? 0 : vstr->len - bytes_to_cut;
}

void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut) {
    if (byte_pos >= vstr->len) {
        return;
    }
    // Comparing with the bytes left avoids adding byte_pos and bytes_to_cut, which could wrap.
    if (bytes_to_cut >= vstr->len - byte_pos) {
        vstr->len = byte_pos;
        return;
    }
    // Closes the gap: with len 10, byte_pos 3 and 4 bytes to cut, the 3 bytes at offset 7 move to
    // 3 and len becomes 6.
    memmove(vstr->buf + byte_pos, vstr->buf + byte_pos + bytes_to_cut, vstr->len - byte_pos - bytes_to_cut);
    vstr->len -= bytes_to_cut;
}

void vstr_print_strn(void *data, const char *str, size_t len) {
    vstr_add_strn((vstr_t *)data, str, len);
}
