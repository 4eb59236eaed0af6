// UART devices other than the CDC-ACM channels carry their driver in the
// device's `api`: the uart_* calls hand such a device to these functions.
#pragma once

#include <zephyr/drivers/uart.h>

struct sim_uart_ops {
    int (*poll_in)(const struct device *dev, unsigned char *p_char);
    void (*poll_out)(const struct device *dev, unsigned char out_char);
    int (*irq_callback_set)(const struct device *dev, uart_irq_callback_user_data_t cb, void *user_data);
    void (*irq_rx_enable)(const struct device *dev, bool enable);
    int (*irq_rx_ready)(const struct device *dev);
    int (*fifo_read)(const struct device *dev, uint8_t *rx_data, int size);
    int (*fifo_fill)(const struct device *dev, const uint8_t *tx_data, int size);
};

inline const sim_uart_ops *sim_uart_ops_of(const struct device *dev) {
    return dev != nullptr ? static_cast<const sim_uart_ops *>(dev->api) : nullptr;
}
