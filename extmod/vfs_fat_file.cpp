// Files on a FAT volume: FileIO (bytes) and TextIOWrapper (str), one record
// and one set of stream functions.  The record keeps its volume object
// alive; once closed the FAT file record is inert and every operation but
// close fails with EINVAL.
#include <string.h>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "supervisor/shared/filesystem.h"

namespace {

// Opens files on a FAT volume and serves them through the stream protocol. ql_vfs_fat_file_open
// turns the mode string into FAT flags, picks the text or binary type and opens the file; the
// methods in the shared locals table then reach file_read, file_write and file_ioctl through the
// type's protocol slot. What they share is fp.vol: null means closed, and both close paths test
// it, so f_close runs at most once per file.
constexpr int ENOSPC_ = 28;
constexpr int EROFS_ = 30;
// Elements of the first fast-seek map tried: room for seven fragments.
constexpr uint32_t FAST_SEEK_MAP_START = 16;

struct vfs_fat_file_t {
    ql_obj_base_t base;
    ql_obj_t fs;
    fat_file_t fp;
};

vfs_fat_file_t *file_of(ql_obj_t self) { return (vfs_fat_file_t *)QL_OBJ_TO_PTR(self); }

ql_uint_t file_read(ql_obj_t self, void *buf, ql_uint_t size, int *errcode) {
    uint32_t done = 0;
    FRESULT result = f_read(&file_of(self)->fp, buf, size, &done);
    if (result != FR_OK) {
        *errcode = ql_vfs_fat_errno(result);
        return QL_STREAM_ERROR;
    }
    // A short count is a success, not an error; 0 tells the caller that the end of the file is
    // reached.
    return done;
}

ql_uint_t file_write(ql_obj_t self, const void *buf, ql_uint_t size, int *errcode) {
    uint32_t done = 0;
    FRESULT result = f_write(&file_of(self)->fp, buf, size, &done);
    if (result != FR_OK) {
        *errcode = ql_vfs_fat_errno(result);
        return QL_STREAM_ERROR;
    }
    // A full volume makes f_write stop early yet still report FR_OK, so the count is the only sign
    // of it. The caller gets the error and not how many bytes did fit.
    if (done != size) {
        *errcode = ENOSPC_;
        return QL_STREAM_ERROR;
    }
    return done;
}

// Works in signed 64 bits so that a target before the start shows up as negative. With size 100
// and whence 2, offset -10 gives 90, while -101 gives -1 and fails with EINVAL. A whence other
// than 1 or 2 counts from the start.
ql_uint_t file_seek(fat_file_t *fp, ql_stream_seek_t *seek, int *errcode) {
    int64_t base = seek->whence == 1 ? (int64_t)fp->pos : seek->whence == 2 ? (int64_t)fp->size : 0;
    int64_t target = base + seek->offset;
    if (target < 0) {
        *errcode = QL_EINVAL;
        return QL_STREAM_ERROR;
    }
    FRESULT result = f_lseek(fp, (uint64_t)target);
    if (result != FR_OK) {
        *errcode = ql_vfs_fat_errno(result);
        return QL_STREAM_ERROR;
    }
    // The caller reads the new position back from the request, so it must hold where the file
    // really stands, not the target asked for.
    seek->offset = (ql_int_t)f_tell(fp);
    return 0;
}

ql_uint_t file_ioctl(ql_obj_t self, ql_uint_t request, uintptr_t arg, int *errcode) {
    vfs_fat_file_t *file = file_of(self);
    FRESULT result = FR_OK;
    switch (request) {
        case QL_STREAM_SEEK:
            return file_seek(&file->fp, (ql_stream_seek_t *)arg, errcode);
        case QL_STREAM_FLUSH:
            result = f_sync(&file->fp);
            break;
        case QL_STREAM_CLOSE:
            // Closing a closed file succeeds and does nothing, so an explicit close inside a with
            // block does not make __exit__ fail.
            if (file->fp.vol == nullptr) {
                return 0;
            }
            result = f_close(&file->fp);
            file->fp.vol = nullptr;  // closed even when the last write-back failed
            break;
        default:
            *errcode = QL_EINVAL;
            return QL_STREAM_ERROR;
    }
    if (result != FR_OK) {
        *errcode = ql_vfs_fat_errno(result);
        return QL_STREAM_ERROR;
    }
    return 0;
}

void file_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t kind) {
    (void)kind;
    ql_printf(print, "<io.%q %p>", (qstr)ql_obj_get_type(self)->name, QL_OBJ_TO_PTR(self));
}

// Text files take str, binary files anything with a buffer but str.
ql_obj_t file_write_method(size_t n_args, const ql_obj_t *args) {
    // The check sits here because file_write serves both types and sees only a pointer and a size,
    // by which time str and bytes look alike.
    bool is_text = ql_obj_get_type(args[0]) == &ql_type_vfs_fat_textio;
    if (is_text && !ql_obj_is_str(args[1])) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("string argument expected, got '%q'"),
                                (qstr)ql_obj_get_type(args[1])->name);
    }
    if (!is_text && ql_obj_is_str(args[1])) {
        ql_raise_TypeError(QL_ERROR_TEXT("a bytes-like object is required, not 'str'"));
    }
    return ql_stream_write_obj.fun.var(n_args, args);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(file_write_obj, 2, 4, file_write_method);

ql_obj_t file___enter__(ql_obj_t self) { return self; }
QL_DEFINE_CONST_FUN_OBJ_1(file___enter___obj, file___enter__);

// The finaliser: a file dropped open is closed, its errors ignored.
ql_obj_t file___del__(ql_obj_t self) {
    vfs_fat_file_t *file = file_of(self);
    // Skips files already closed and records whose f_open failed, both of which have a null vol.
    if (file->fp.vol != nullptr) {
        f_close(&file->fp);
        file->fp.vol = nullptr;
    }
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(file___del___obj, file___del__);

// Both types use this table. Its write entry is the checking wrapper above, not the generic stream
// method, or str and bytes would mix.
const ql_rom_map_elem_t file_locals_table[] = {
    {ql_obj_new_qstr(QL_QSTR_read), QL_OBJ_FROM_PTR(&ql_stream_read_obj)},
    {ql_obj_new_qstr(QL_QSTR_readinto), QL_OBJ_FROM_PTR(&ql_stream_readinto_obj)},
    {ql_obj_new_qstr(QL_QSTR_readline), QL_OBJ_FROM_PTR(&ql_stream_unbuffered_readline_obj)},
    {ql_obj_new_qstr(QL_QSTR_readlines), QL_OBJ_FROM_PTR(&ql_stream_unbuffered_readlines_obj)},
    {ql_obj_new_qstr(QL_QSTR_write), QL_OBJ_FROM_PTR(&file_write_obj)},
    {ql_obj_new_qstr(QL_QSTR_flush), QL_OBJ_FROM_PTR(&ql_stream_flush_obj)},
    {ql_obj_new_qstr(QL_QSTR_close), QL_OBJ_FROM_PTR(&ql_stream_close_obj)},
    {ql_obj_new_qstr(QL_QSTR_seek), QL_OBJ_FROM_PTR(&ql_stream_seek_obj)},
    {ql_obj_new_qstr(QL_QSTR_tell), QL_OBJ_FROM_PTR(&ql_stream_tell_obj)},
    {ql_obj_new_qstr(QL_QSTR___del__), QL_OBJ_FROM_PTR(&file___del___obj)},
    {ql_obj_new_qstr(QL_QSTR___enter__), QL_OBJ_FROM_PTR(&file___enter___obj)},
    {ql_obj_new_qstr(QL_QSTR___exit__), QL_OBJ_FROM_PTR(&ql_stream___exit___obj)},
};
QL_DEFINE_CONST_DICT(file_locals, file_locals_table);

const ql_stream_p_t fileio_stream_p = {QL_QSTR_protocol_stream, 0, file_read, file_write, file_ioctl};
const ql_stream_p_t textio_stream_p = {QL_QSTR_protocol_stream, 1, file_read, file_write, file_ioctl};

// The FAT open flags of an open() mode, and whether it is text; false when
// the mode is malformed.
bool parse_mode(const char *mode, uint8_t *flags, bool *text) {
    // Counts rather than flags, so that repeats such as "rr" or "++" are caught and the letters
    // may come in any order.
    int kinds = 0, plus = 0, binary = 0, textual = 0;
    *flags = 0;
    for (const char *c = mode; *c != '\0'; c++) {
        switch (*c) {
            case 'r': *flags |= FAT_READ | FAT_OPEN_EXISTING; kinds++; break;
            case 'w': *flags |= FAT_WRITE | FAT_CREATE_ALWAYS; kinds++; break;
            case 'x': *flags |= FAT_WRITE | FAT_CREATE_NEW; kinds++; break;
            case 'a': *flags |= FAT_WRITE | FAT_OPEN_APPEND; kinds++; break;
            case '+': *flags |= FAT_READ | FAT_WRITE; plus++; break;
            case 'b': binary++; break;
            case 't': textual++; break;
            default: return false;
        }
    }
    *text = binary == 0;
    // "rb+" counts one kind, one plus and one binary and passes with read, write and open-existing
    // set. "rw" has two kinds, "b" has none and "rbt" has both b and t, so all three are refused.
    return kinds == 1 && plus <= 1 && binary + textual <= 1;
}

// Seeks and reads of a file that cannot change size find their clusters in
// a map rather than along the chain, when the heap has room for one.
void add_fast_seek_map(fat_file_t *fp) {
    uint32_t elements = FAST_SEEK_MAP_START;
    for (int attempt = 0; attempt < 2; attempt++) {
        // Gives null instead of raising when the heap is short; the file then stays open and
        // usable without a map.
        uint32_t *map = m_new_maybe(uint32_t, elements);
        if (map == nullptr) {
            return;
        }
        // The first element tells f_lseek how large the map is and, when that is too small, brings
        // back the size it needs. If it comes back as 40, the second and last attempt allocates 40
        // elements.
        map[0] = elements;
        fp->cluster_map = map;
        FRESULT result = f_lseek(fp, FAT_SEEK_BUILD_MAP);
        if (result == FR_OK) {
            return;
        }
        // Detached before the free below, or the open file would go on using released memory.
        fp->cluster_map = nullptr;
        uint32_t needed = map[0];
        m_free(map);
        // Only a map that was too small is worth another try, and only with a larger one. Other
        // errors are dropped, since the file works without a map.
        if (result != FR_NOT_ENOUGH_CORE || needed <= elements) {
            return;
        }
        elements = needed;
    }
}

}  // namespace

QL_DEFINE_CONST_OBJ_TYPE(ql_type_vfs_fat_fileio, QL_QSTR_FileIO, QL_TYPE_FLAG_ITER_STREAM, print, file_print,
                         protocol, &fileio_stream_p, locals_dict, &file_locals);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_vfs_fat_textio, QL_QSTR_TextIOWrapper, QL_TYPE_FLAG_ITER_STREAM, print,
                         file_print, protocol, &textio_stream_p, locals_dict, &file_locals);

ql_obj_t ql_vfs_fat_file_open(fs_user_mount_t *vfs, ql_obj_t path_in, ql_obj_t mode_in) {
    const char *mode = ql_obj_str_get_str(ql_arg_validate_type(mode_in, &ql_type_str, QL_QSTR_mode));
    uint8_t flags;
    bool text;
    // A bad mode is refused before anything is allocated or the volume is touched.
    if (!parse_mode(mode, &flags, &text)) {
        ql_raise_ValueError_varg(QL_ERROR_TEXT("Invalid %q"), (qstr)QL_QSTR_mode);
    }
    const char *path = ql_vfs_path_str(path_in);
    // Tested before f_open, which for "w" would already empty an existing file. "r+" carries
    // FAT_WRITE too and is refused as well.
    if ((flags & FAT_WRITE) && !filesystem_is_writable_by_python(vfs)) {
        ql_raise_OSError(EROFS_);
    }
    const ql_obj_type_t *type = text ? &ql_type_vfs_fat_textio : &ql_type_vfs_fat_fileio;
    // The finaliser closes the file if the program drops it without calling close.
    vfs_fat_file_t *file = (vfs_fat_file_t *)ql_obj_malloc_with_finaliser_helper(sizeof(vfs_fat_file_t), type);
    file->fs = QL_OBJ_FROM_PTR(vfs);
    FRESULT result = f_open(&vfs->fatfs, &file->fp, path, flags);
    if (result != FR_OK) {
        // The raise leaves this record to the collector; a null vol keeps the finaliser from
        // closing a file that never opened.
        file->fp.vol = nullptr;
        ql_raise_OSError_errno_str(ql_vfs_fat_errno(result), path_in);
    }
    // Files open for writing, "r+" included, get no map, because their cluster chain may grow
    // after the map is built.
    if (!(flags & FAT_WRITE)) {
        add_fast_seek_map(&file->fp);
    }
    return QL_OBJ_FROM_PTR(file);
}
