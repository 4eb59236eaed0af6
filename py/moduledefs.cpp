// The tables of modules built into the firmware.  A module joins a table by
// one line here naming its globals dict, <name>_module_globals (dots in the
// name become underscores).  A LINKED entry's reference also pulls the
// module's code into the build.  A PENDING entry names a module whose code
// does not exist yet: the reference is weak, the entry's globals stay null
// and lookups skip it, while help("modules") still lists the name.  A
// module's author turns its line to LINKED when the module lands.
#include "py/objmodule.h"
#include "py/objstringio.h"

#define QL_MODULE_LINKAGE_LINKED
#define QL_MODULE_LINKAGE_PENDING [[gnu::weak]]
#define QL_DECLARE_MODULE_GLOBALS(name, globals, linkage) extern const ql_obj_dict_t globals QL_MODULE_LINKAGE_##linkage;
#define QL_MODULE_ENTRY(name, globals, linkage) \
    {name, {{&ql_type_module}, const_cast<ql_obj_dict_t *>(&globals)}},

// __main__'s globals are the VM state's main dict, found at lookup time:
// its entry names a dict that nothing defines, so the entry's globals are
// null and only the lookup's own case for __main__ reaches it.
#define QL_BUILTIN_MODULES(X) \
    X(QL_QSTR_brambling_bus_device, brambling_bus_device_module_globals, LINKED) \
    X(QL_QSTR_brambling_bus_device_dot_i2c_device, brambling_bus_device_i2c_device_module_globals, LINKED) \
    X(QL_QSTR_brambling_bus_device_dot_spi_device, brambling_bus_device_spi_device_module_globals, LINKED) \
    X(QL_QSTR_aesio, aesio_module_globals, LINKED) \
    X(QL_QSTR_bitmapfilter, bitmapfilter_module_globals, PENDING) \
    X(QL_QSTR_bitmaptools, bitmaptools_module_globals, PENDING) \
    X(QL_QSTR_board, board_module_globals, LINKED) \
    X(QL_QSTR_builtins, ql_module_builtins_globals, LINKED) \
    X(QL_QSTR_busdisplay, busdisplay_module_globals, PENDING) \
    X(QL_QSTR_busio, busio_module_globals, LINKED) \
    X(QL_QSTR_digitalio, digitalio_module_globals, LINKED) \
    X(QL_QSTR_displayio, displayio_module_globals, PENDING) \
    X(QL_QSTR_epaperdisplay, epaperdisplay_module_globals, PENDING) \
    X(QL_QSTR_fontio, fontio_module_globals, PENDING) \
    X(QL_QSTR_fourwire, fourwire_module_globals, PENDING) \
    X(QL_QSTR_framebufferio, framebufferio_module_globals, PENDING) \
    X(QL_QSTR_gc, ql_module_gc_globals, LINKED) \
    X(QL_QSTR_getpass, getpass_module_globals, LINKED) \
    X(QL_QSTR_gifio, gifio_module_globals, PENDING) \
    X(QL_QSTR_hashlib, hashlib_module_globals, LINKED) \
    X(QL_QSTR_i2cdisplaybus, i2cdisplaybus_module_globals, PENDING) \
    X(QL_QSTR_ipaddress, ipaddress_module_globals, PENDING) \
    X(QL_QSTR_jpegio, jpegio_module_globals, PENDING) \
    X(QL_QSTR_lvfontio, lvfontio_module_globals, PENDING) \
    X(QL_QSTR_math, math_module_globals, LINKED) \
    X(QL_QSTR_microcontroller, microcontroller_module_globals, LINKED) \
    X(QL_QSTR_quillon, ql_module_quillon_globals, LINKED) \
    X(QL_QSTR_msgpack, msgpack_module_globals, LINKED) \
    X(QL_QSTR_os, os_module_globals, LINKED) \
    X(QL_QSTR_rainbowio, rainbowio_module_globals, LINKED) \
    X(QL_QSTR_random, random_module_globals, LINKED) \
    X(QL_QSTR_rotaryio, rotaryio_module_globals, LINKED) \
    X(QL_QSTR_sdcardio, sdcardio_module_globals, LINKED) \
    X(QL_QSTR_sharpdisplay, sharpdisplay_module_globals, PENDING) \
    X(QL_QSTR_socketpool, socketpool_module_globals, PENDING) \
    X(QL_QSTR_ssl, ssl_module_globals, PENDING) \
    X(QL_QSTR_storage, storage_module_globals, LINKED) \
    X(QL_QSTR_struct, struct_module_globals, LINKED) \
    X(QL_QSTR_supervisor, supervisor_module_globals, LINKED) \
    X(QL_QSTR_sys, ql_module_sys_globals, LINKED) \
    X(QL_QSTR_terminalio, terminalio_module_globals, PENDING) \
    X(QL_QSTR_tilepalettemapper, tilepalettemapper_module_globals, PENDING) \
    X(QL_QSTR_time, time_module_globals, LINKED) \
    X(QL_QSTR_traceback, traceback_module_globals, LINKED) \
    X(QL_QSTR_usb_cdc, usb_cdc_module_globals, LINKED) \
    X(QL_QSTR_vectorio, vectorio_module_globals, PENDING) \
    X(QL_QSTR_warnings, warnings_module_globals, LINKED) \
    X(QL_QSTR_wifi, wifi_module_globals, PENDING) \
    X(QL_QSTR_zlib, zlib_module_globals, LINKED) \
    X(QL_QSTR__bleio, _bleio_module_globals, PENDING) \
    X(QL_QSTR___future__, ql_module_future_globals, LINKED) \
    X(QL_QSTR___main__, ql_module_main_unlinked_globals, PENDING) \

#define QL_EXTENSIBLE_MODULES(X) \
    X(QL_QSTR_array, ql_module_array_globals, LINKED) \
    X(QL_QSTR_collections, ql_module_collections_globals, LINKED) \
    X(QL_QSTR_errno, ql_module_errno_globals, LINKED) \
    X(QL_QSTR_io, io_module_globals, LINKED) \
    X(QL_QSTR_json, json_module_globals, LINKED) \

QL_BUILTIN_MODULES(QL_DECLARE_MODULE_GLOBALS)
QL_EXTENSIBLE_MODULES(QL_DECLARE_MODULE_GLOBALS)

const ql_module_table_entry_t ql_builtin_module_table[] = {QL_BUILTIN_MODULES(QL_MODULE_ENTRY)};
const size_t ql_builtin_module_table_len = sizeof(ql_builtin_module_table) / sizeof(ql_builtin_module_table[0]);
static_assert(sizeof(ql_builtin_module_table) / sizeof(ql_builtin_module_table[0]) == 52);

const ql_module_table_entry_t ql_builtin_extensible_module_table[] = {QL_EXTENSIBLE_MODULES(QL_MODULE_ENTRY)};
const size_t ql_builtin_extensible_module_table_len =
    sizeof(ql_builtin_extensible_module_table) / sizeof(ql_builtin_extensible_module_table[0]);
static_assert(sizeof(ql_builtin_extensible_module_table) / sizeof(ql_builtin_extensible_module_table[0]) == 5);
