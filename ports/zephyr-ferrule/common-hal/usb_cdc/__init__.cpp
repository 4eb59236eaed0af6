// The board's two CDC-ACM channels: the console on the first device, the
// data channel on the second.
#include "shared-module/usb_cdc/__init__.h"

#include <zephyr/device.h>

#include "supervisor/port_heap.h"

// The channel objects are static; only their receive buffers come from the port heap.
static usb_cdc_serial_obj_t usb_cdc_console_obj;
static usb_cdc_serial_obj_t usb_cdc_data_obj;
static usb_cdc_serial_obj_t *console_channel = nullptr;
static usb_cdc_serial_obj_t *data_channel = nullptr;

static usb_cdc_serial_obj_t *build_channel(usb_cdc_serial_obj_t *self, const struct device *device,
    bool is_console) {
    uint8_t *buffer = static_cast<uint8_t *>(port_malloc(USB_CDC_RX_BUFFER_SIZE, false));
    // Without a buffer the object is left unconstructed and the caller's channel pointer becomes
    // null.
    if (buffer == nullptr) {
        return nullptr;
    }
    common_hal_usb_cdc_serial_construct_from_device(self, device, USB_CDC_RX_BUFFER_SIZE, buffer, is_console);
    return self;
}

// Needs the port heap set up first, as build_channel allocates from it. A channel that is not
// enabled keeps its null pointer.
void usb_cdc_init() {
    if (usb_cdc_console_enabled()) {
        console_channel = build_channel(&usb_cdc_console_obj, DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart0)), true);
    }
    if (usb_cdc_data_enabled()) {
        data_channel = build_channel(&usb_cdc_data_obj, DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart1)), false);
    }
}

// Null before usb_cdc_init, when the console is disabled, or when its buffer could not be
// allocated.
usb_cdc_serial_obj_t *usb_cdc_serial_get_console() {
    return console_channel;
}

usb_cdc_serial_obj_t *usb_cdc_serial_get_data() {
    return data_channel;
}
