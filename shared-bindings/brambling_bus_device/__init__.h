// brambling_bus_device: bus devices with context-manager locking, in the
// submodules i2c_device and spi_device.
#pragma once

#include <stddef.h>

#include "py/obj.h"
#include "py/objdict.h"
#include "shared-module/brambling_bus_device/I2CDevice.h"
#include "shared-module/brambling_bus_device/SPIDevice.h"

extern const ql_obj_type_t brambling_bus_device_i2cdevice_type;
extern const ql_obj_type_t brambling_bus_device_spidevice_type;
extern const ql_obj_dict_t brambling_bus_device_module_globals;
extern const ql_obj_dict_t brambling_bus_device_i2c_device_module_globals;
extern const ql_obj_dict_t brambling_bus_device_spi_device_module_globals;

void common_hal_brambling_bus_device_i2cdevice_construct(brambling_bus_device_i2cdevice_obj_t *self, ql_obj_t i2c,
                                                         uint8_t device_address);
// Raises ValueError when nothing answers at the address.
void common_hal_brambling_bus_device_i2cdevice_probe_for_device(brambling_bus_device_i2cdevice_obj_t *self);
// Takes the bus lock, running background work while it waits; a pending
// Ctrl-C is raised.
void common_hal_brambling_bus_device_i2cdevice_lock(brambling_bus_device_i2cdevice_obj_t *self);
void common_hal_brambling_bus_device_i2cdevice_unlock(brambling_bus_device_i2cdevice_obj_t *self);

void common_hal_brambling_bus_device_spidevice_construct(brambling_bus_device_spidevice_obj_t *self, ql_obj_t spi,
                                                         ql_obj_t chip_select, bool cs_active_value,
                                                         uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                                         uint8_t extra_clocks);
ql_obj_t common_hal_brambling_bus_device_spidevice_enter(brambling_bus_device_spidevice_obj_t *self);
void common_hal_brambling_bus_device_spidevice_exit(brambling_bus_device_spidevice_obj_t *self);

// Calls obj.<method>(*positional, **keywords); kw holds n_kw name/value
// pairs (names as qstr objects).
ql_obj_t brambling_bus_device_call(ql_obj_t obj, qstr method, size_t n_pos, const ql_obj_t *pos, size_t n_kw,
                                   const ql_obj_t *kw);
// Calls obj.try_lock() until it returns true, running background work in
// between and raising a pending Ctrl-C.
void brambling_bus_device_lock(ql_obj_t bus);
