// sdcardio.SDCard(spi, cs, baudrate=8000000): an SD card as a block device
// of 512-byte blocks that storage.VfsFat can mount.
#include "shared-bindings/sdcardio/SDCard.h"

#include <errno.h>

#include "py/argcheck.h"
#include "py/gc.h"
#include "py/mem.h"
#include "py/objdict.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/util.h"

namespace {

// Unit of every transfer: buffer lengths are checked against it and divided by it, and start
// positions are given in blocks, not bytes.
constexpr size_t BLOCK_SIZE = 512;

sdcardio_sdcard_obj_t *self_of(ql_obj_t self_in) {
    return (sdcardio_sdcard_obj_t *)QL_OBJ_TO_PTR(self_in);
}

// Gate for the methods that need a working card: count, readblocks, writeblocks and sync come
// through here and raise once the card is deinitialised. The deinit method uses self_of instead,
// so calling it again, or having __del__ follow an explicit deinit, does not raise from this
// check.
sdcardio_sdcard_obj_t *live_self(ql_obj_t self_in) {
    sdcardio_sdcard_obj_t *self = self_of(self_in);
    if (common_hal_sdcardio_sdcard_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Turns a failed construct into an OSError. No case needs a break because the raise calls do not
// return, which is also what lets the function be marked as not returning. SDCARD_INIT_BLOCK_SIZE
// shares its branch with default, so a result without a case of its own still ends in an
// exception.
QL_NORETURN void raise_init_error(sdcard_init_result_t result) {
    switch (result) {
        case SDCARD_INIT_BUS_BUSY:
            ql_raise_OSError(EAGAIN);
        case SDCARD_INIT_NO_CARD:
            ql_raise_OSError_msg(QL_ERROR_TEXT("no SD card"));
        case SDCARD_INIT_V2_TIMEOUT:
            ql_raise_OSError_msg(QL_ERROR_TEXT("timeout waiting for v2 card"));
        case SDCARD_INIT_V1_TIMEOUT:
            ql_raise_OSError_msg(QL_ERROR_TEXT("timeout waiting for v1 card"));
        case SDCARD_INIT_UNKNOWN_VERSION:
            ql_raise_OSError_msg(QL_ERROR_TEXT("couldn't determine SD card version"));
        case SDCARD_INIT_NO_CSD:
            ql_raise_OSError_msg(QL_ERROR_TEXT("no response from SD card"));
        case SDCARD_INIT_CSD_VERSION:
            ql_raise_OSError_msg(QL_ERROR_TEXT("SD card CSD format not supported"));
        case SDCARD_INIT_CAPACITY:
            ql_raise_OSError_msg(QL_ERROR_TEXT("SD card capacity not supported"));
        case SDCARD_INIT_BLOCK_SIZE:
        default:
            ql_raise_OSError_msg(QL_ERROR_TEXT("can't set 512 block size"));
    }
}

ql_obj_t sdcard_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_spi, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_cs, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_baudrate, QL_ARG_INT, {.u_int = 8000000}},
    };
    // Slots follow the order of allowed_args: 0 is spi, 1 is cs and 2 is baudrate. A new argument
    // has to grow the table, this array and the count passed to the parser together.
    ql_arg_val_t parsed[3];
    ql_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed_args, parsed);
    busio_spi_obj_t *spi = (busio_spi_obj_t *)QL_OBJ_TO_PTR(
        ql_arg_validate_type(parsed[0].u_obj, &busio_spi_type, QL_QSTR_spi));
    ql_obj_t cs = parsed[1].u_obj;
    bool own_cs = false;
    // A ready DigitalInOut is used as it is and stays the caller's, so own_cs remains false.
    // Anything else goes through the pin helper, which reports in own_cs whether it made an object
    // that this card must release.
    if (!ql_obj_is_exact_type(cs, &digitalio_digitalinout_type)) {
        cs = digitalinout_protocol_from_pin(cs, QL_QSTR_cs, false, false, &own_cs);
    }
    // Allocated with a finaliser so that the __del__ entry in the locals table can release the
    // card when the object is collected without an explicit deinit.
    sdcardio_sdcard_obj_t *self =
        (sdcardio_sdcard_obj_t *)ql_obj_malloc_with_finaliser_helper(sizeof(sdcardio_sdcard_obj_t), type);
    sdcard_init_result_t result =
        common_hal_sdcardio_sdcard_construct(self, spi, cs, own_cs, (int)parsed[2].u_int);
    if (result != SDCARD_INIT_OK) {
        // The card object stays unusable; an owned chip select is released.
        if (own_cs) {
            digitalinout_deinit(cs);
        }
        // Has to happen before the raise, which does not return. The failed object still sits on
        // the collected heap with its finaliser, so it must not keep pointing at the bus.
        self->bus = nullptr;
        raise_init_error(result);
    }
    return QL_OBJ_FROM_PTR(self);
}

ql_obj_t sdcard_count(ql_obj_t self_in) {
    // The result counts blocks, not bytes: 2048 stands for 1 MiB.
    return ql_obj_new_int_from_uint(common_hal_sdcardio_sdcard_get_blockcount(live_self(self_in)));
}
QL_DEFINE_CONST_FUN_OBJ_1(sdcard_count_obj, sdcard_count);

ql_obj_t sdcard_deinit(ql_obj_t self_in) {
    common_hal_sdcardio_sdcard_deinit(self_of(self_in));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(sdcard_deinit_obj, sdcard_deinit);

// The block operations return a negative errno on failure, and OSError wants it positive, so -5 is
// raised as OSError 5. Zero passes through silently.
void check_result(int result) {
    if (result < 0) {
        ql_raise_OSError(-result);
    }
}

// A length of 1536 gives 3 blocks, while 700 raises ValueError. An empty buffer passes the check
// and gives 0 blocks.
uint32_t block_count_of(const ql_buffer_info_t &info) {
    if (info.len % BLOCK_SIZE != 0) {
        ql_raise_ValueError_varg(QL_ERROR_TEXT("Buffer must be a multiple of %d bytes"), (int)BLOCK_SIZE);
    }
    return (uint32_t)(info.len / BLOCK_SIZE);
}

ql_obj_t sdcard_readblocks(ql_obj_t self_in, ql_obj_t start_block, ql_obj_t buf) {
    sdcardio_sdcard_obj_t *self = live_self(self_in);
    uint32_t start = (uint32_t)ql_obj_get_int(start_block);
    ql_buffer_info_t info;
    // Write access is requested because the card's data lands in this buffer, so a read-only
    // object such as bytes is refused here.
    ql_get_buffer_raise(buf, &info, QL_BUFFER_WRITE);
    // The length check runs while the arguments are being evaluated, so a buffer of the wrong size
    // raises before the card is asked for anything.
    check_result(common_hal_sdcardio_sdcard_readblocks(self, start, (uint8_t *)info.buf, block_count_of(info)));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_3(sdcard_readblocks_obj, sdcard_readblocks);

ql_obj_t sdcard_writeblocks(ql_obj_t self_in, ql_obj_t start_block, ql_obj_t buf) {
    sdcardio_sdcard_obj_t *self = live_self(self_in);
    uint32_t start = (uint32_t)ql_obj_get_int(start_block);
    ql_buffer_info_t info;
    // Read access is enough, since the data only leaves the buffer, so bytes can be written to the
    // card directly.
    ql_get_buffer_raise(buf, &info, QL_BUFFER_READ);
    check_result(
        common_hal_sdcardio_sdcard_writeblocks(self, start, (const uint8_t *)info.buf, block_count_of(info)));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_3(sdcard_writeblocks_obj, sdcard_writeblocks);

ql_obj_t sdcard_sync(ql_obj_t self_in) {
    check_result(common_hal_sdcardio_sdcard_sync(live_self(self_in)));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(sdcard_sync_obj, sdcard_sync);

// The names deinit and __del__ share one function object, so explicit release and collection
// follow the same path.
const ql_rom_map_elem_t sdcard_locals_dict_table[] = {
    {ql_obj_new_qstr(QL_QSTR_count), QL_OBJ_FROM_PTR(&sdcard_count_obj)},
    {ql_obj_new_qstr(QL_QSTR_deinit), QL_OBJ_FROM_PTR(&sdcard_deinit_obj)},
    {ql_obj_new_qstr(QL_QSTR___del__), QL_OBJ_FROM_PTR(&sdcard_deinit_obj)},
    {ql_obj_new_qstr(QL_QSTR_readblocks), QL_OBJ_FROM_PTR(&sdcard_readblocks_obj)},
    {ql_obj_new_qstr(QL_QSTR_sync), QL_OBJ_FROM_PTR(&sdcard_sync_obj)},
    {ql_obj_new_qstr(QL_QSTR_writeblocks), QL_OBJ_FROM_PTR(&sdcard_writeblocks_obj)},
};
QL_DEFINE_CONST_DICT(sdcard_locals_dict, sdcard_locals_dict_table);

const ql_rom_map_elem_t sdcardio_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_sdcardio)},
    {ql_obj_new_qstr(QL_QSTR_SDCard), QL_OBJ_FROM_PTR(&sdcardio_sdcard_type)},
};

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(sdcardio_sdcard_type, QL_QSTR_SDCard, QL_TYPE_FLAG_NONE, make_new, sdcard_make_new,
                         locals_dict, &sdcard_locals_dict);
QL_DEFINE_CONST_DICT(sdcardio_module_globals, sdcardio_module_globals_table);
