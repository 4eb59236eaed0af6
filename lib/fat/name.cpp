// File names: UTF-8 path components, long (UTF-16) names and 8.3 short names.
//
// A component that is a plain 8.3 name in one case per part ("readme.txt",
// "README.TXT", "readme.TXT") is stored as a short entry alone, its case kept
// in the entry's lower-case flags.  Anything else gets long-name entries and a
// generated upper-case short name of ASCII characters, with a "~N" tail when
// characters were lost.  Names compare without regard to case (ASCII and
// Latin-1).  Short names written by others with bytes above 0x7F read as the
// Latin-1 characters of those bytes, which keeps every listed name openable.
#include <cstring>

#include "lib/fat/fat_private.h"

namespace fat {

// Decodes one UTF-8 code point; 0xFFFFFFFF for malformed input.
static uint32_t utf8_decode(const uint8_t **p) {
    const uint8_t *s = *p;
    uint32_t c = *s++;
    unsigned extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
    if (extra == 4) {
        return 0xFFFFFFFF;
    }
    static constexpr uint32_t lowest[] = {0, 0x80, 0x800, 0x10000};
    c &= 0x7F >> extra;
    for (unsigned i = 0; i < extra; i++, s++) {
        if ((*s & 0xC0) != 0x80) {
            return 0xFFFFFFFF;
        }
        c = c << 6 | (*s & 0x3F);
    }
    *p = s;
    if (c < lowest[extra] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
        return 0xFFFFFFFF;
    }
    return c;
}

uint16_t fold_case(uint16_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
        return uint16_t(c - 0x20);
    }
    return c;
}

static bool forbidden_in_long(uint32_t c) { return c < 0x20 || (c < 0x80 && strchr("\"*:<>?\\|", int(c))); }
static bool forbidden_in_short(uint16_t c) { return c >= 0x80 || strchr("+,;=[]", c) != nullptr; }

// Appends the 8.3 form of units[from, to) to `out` (at most `max`
// characters); records case and loss.
static unsigned short_part(const uint16_t *units, unsigned from, unsigned to, uint8_t *out, unsigned max,
                           bool *lossy, bool *lower, bool *upper) {
    unsigned n = 0;
    for (unsigned i = from; i < to; i++) {
        uint16_t c = units[i];
        if (c == ' ' || c == '.') {
            *lossy = true;
            continue;
        }
        if (n == max) {
            *lossy = true;
            break;
        }
        if (forbidden_in_short(c)) {
            *lossy = true;
            c = '_';
        } else if (c >= 'a' && c <= 'z') {
            *lower = true;
            c = uint16_t(c - 0x20);
        } else if (c >= 'A' && c <= 'Z') {
            *upper = true;
        }
        out[n++] = uint8_t(c);
    }
    return n;
}

static void make_short(const uint16_t *units, unsigned count, name_t *name) {
    memset(name->short_name, ' ', sizeof name->short_name);
    unsigned lead = 0;
    while (lead < count && units[lead] == '.') {
        lead++;
    }
    unsigned dot = count;
    for (unsigned i = count; i > lead; i--) {
        if (units[i - 1] == '.') {
            dot = i - 1;
            break;
        }
    }
    bool lossy = lead != 0, base_lower = false, base_upper = false, ext_lower = false, ext_upper = false;
    unsigned base = short_part(units, lead, dot, name->short_name, 8, &lossy, &base_lower, &base_upper);
    if (dot < count) {
        short_part(units, dot + 1, count, name->short_name + 8, 3, &lossy, &ext_lower, &ext_upper);
    }
    if (base == 0) {
        name->short_name[0] = '_';
        base = 1;
        lossy = true;
    }
    name->basis_len = uint8_t(base);
    memcpy(name->basis, name->short_name, 8);
    name->lossy = lossy;
    name->needs_long = lossy || (base_lower && base_upper) || (ext_lower && ext_upper);
    name->case_flags = uint8_t((base_lower ? CASE_LOWER_BASE : 0) | (ext_lower ? CASE_LOWER_EXT : 0));
}

FRESULT name_parse(fat_volume_t *vol, const char **path, name_t *name) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(*path);
    unsigned units = 0;
    while (*p != 0 && *p != '/') {
        uint32_t c = utf8_decode(&p);
        if (c == 0xFFFFFFFF || forbidden_in_long(c)) {
            return FR_INVALID_NAME;
        }
        unsigned need = c > 0xFFFF ? 2 : 1;
        if (units + need > FAT_MAX_NAME_UNITS) {
            return FR_INVALID_NAME;
        }
        if (c > 0xFFFF) {
            c -= 0x10000;
            vol->name[units++] = uint16_t(0xD800 | c >> 10);
            c = 0xDC00 | (c & 0x3FF);
        }
        vol->name[units++] = uint16_t(c);
    }
    *path = reinterpret_cast<const char *>(p);
    name->is_dot = (units == 1 && vol->name[0] == '.') || (units == 2 && vol->name[0] == '.' && vol->name[1] == '.');
    if (name->is_dot) {
        name_dot(name, units == 2);
        return FR_OK;
    }
    // Trailing dots and spaces are not part of a name.
    while (units > 0 && (vol->name[units - 1] == '.' || vol->name[units - 1] == ' ')) {
        units--;
    }
    if (units == 0) {
        return FR_INVALID_NAME;
    }
    vol->name[units] = 0;
    name->units = uint16_t(units);
    make_short(vol->name, units, name);
    return FR_OK;
}

uint8_t short_name_checksum(const uint8_t *short_name) {
    uint8_t sum = 0;
    for (unsigned i = 0; i < 11; i++) {
        sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + short_name[i]);
    }
    return sum;
}

void short_name_variant(const fat_volume_t *vol, name_t *name, unsigned attempt) {
    uint8_t tail[8];
    unsigned tail_len = 0;
    unsigned prefix = name->basis_len;
    uint8_t hex[4];
    unsigned hex_len = 0;
    unsigned number = attempt;
    if (attempt > 4) {
        // Past the first few, mix a hash of the long name in so that many
        // similar names do not probe the same short names one by one.
        uint16_t hash = uint16_t(attempt * 0x9E37u);
        for (unsigned i = 0; i < name->units; i++) {
            hash = uint16_t((hash << 5 | hash >> 11) ^ vol->name[i]);
        }
        for (unsigned i = 0; i < 4; i++) {
            hex[i] = "0123456789ABCDEF"[(hash >> (12 - 4 * i)) & 0xF];
        }
        hex_len = 4;
        number = 1;
        prefix = prefix < 2 ? prefix : 2;
    }
    do {
        tail[sizeof tail - ++tail_len] = uint8_t('0' + number % 10);
        number /= 10;
    } while (number != 0);
    tail[sizeof tail - ++tail_len] = '~';
    if (prefix + hex_len + tail_len > 8) {
        prefix = 8 - hex_len - tail_len;
    }
    memset(name->short_name, ' ', 8);
    memcpy(name->short_name, name->basis, prefix);
    memcpy(name->short_name + prefix, hex, hex_len);
    memcpy(name->short_name + prefix + hex_len, tail + sizeof tail - tail_len, tail_len);
}

unsigned short_name_decode(const uint8_t *entry, uint16_t *out) {
    unsigned n = 0;
    uint8_t flags = entry[DIR_CASE];
    for (unsigned part = 0; part < 2; part++) {
        unsigned from = part ? 8 : 0, to = part ? 11 : 8;
        while (to > from && entry[to - 1] == ' ') {
            to--;
        }
        if (part && to > from) {
            out[n++] = '.';
        }
        bool lower = flags & (part ? CASE_LOWER_EXT : CASE_LOWER_BASE);
        for (unsigned i = from; i < to; i++) {
            uint16_t c = (i == 0 && entry[0] == 0x05) ? 0xE5 : entry[i];
            out[n++] = (lower && c >= 'A' && c <= 'Z') ? uint16_t(c + 0x20) : c;
        }
    }
    return n;
}

size_t name_to_utf8(const uint16_t *units, unsigned count, char *out, size_t out_len) {
    size_t n = 0;
    for (unsigned i = 0; i < count; i++) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;   // a lone surrogate has no UTF-8 form
        }
        unsigned len = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (out == nullptr) {
            n += len;
            continue;
        }
        if (n + len >= out_len) {
            return SIZE_MAX;
        }
        if (len == 1) {
            out[n++] = char(c);
            continue;
        }
        static constexpr uint8_t lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
        out[n++] = char(lead[len] | c >> (6 * (len - 1)));
        for (unsigned k = len - 1; k > 0; k--) {
            out[n++] = char(0x80 | ((c >> (6 * (k - 1))) & 0x3F));
        }
    }
    if (out != nullptr) {
        out[n] = 0;
    }
    return n;
}

void name_dot(name_t *name, bool dotdot) {
    name->units = dotdot ? 2 : 1;
    name->is_dot = true;
    name->needs_long = false;
    memset(name->short_name, ' ', sizeof name->short_name);
    memset(name->short_name, '.', name->units);
}

}  // namespace fat
