/* UARTs (on this board the USB CDC-ACM channels): polled output and input,
 * and the interrupt-driven API whose callback runs in interrupt context. */
#ifndef ZEPHYR_DRIVERS_UART_H
#define ZEPHYR_DRIVERS_UART_H

#include <stdint.h>

#include <zephyr/device.h>
#include <zephyr/sys/util.h>

#ifdef __cplusplus
extern "C" {
#endif

enum uart_line_ctrl {
    UART_LINE_CTRL_BAUD_RATE = BIT(0),
    UART_LINE_CTRL_RTS = BIT(1),
    UART_LINE_CTRL_DTR = BIT(2),
    UART_LINE_CTRL_DCD = BIT(3),
    UART_LINE_CTRL_DSR = BIT(4),
};

typedef void (*uart_irq_callback_user_data_t)(const struct device *dev, void *user_data);

/* 0 with a byte, -1 when none is waiting. */
int uart_poll_in(const struct device *dev, unsigned char *p_char);
void uart_poll_out(const struct device *dev, unsigned char out_char);

int uart_irq_callback_user_data_set(const struct device *dev, uart_irq_callback_user_data_t cb,
                                    void *user_data);
void uart_irq_rx_enable(const struct device *dev);
void uart_irq_rx_disable(const struct device *dev);
void uart_irq_tx_enable(const struct device *dev);
void uart_irq_tx_disable(const struct device *dev);
/* Latches the interrupt state for the _ready queries; returns 1. */
int uart_irq_update(const struct device *dev);
int uart_irq_rx_ready(const struct device *dev);
int uart_irq_tx_ready(const struct device *dev);
int uart_irq_is_pending(const struct device *dev);
/* Bytes taken from the receive FIFO / accepted for sending. */
int uart_fifo_read(const struct device *dev, uint8_t *rx_data, const int size);
int uart_fifo_fill(const struct device *dev, const uint8_t *tx_data, int size);

int uart_line_ctrl_get(const struct device *dev, uint32_t ctrl, uint32_t *val);
int uart_line_ctrl_set(const struct device *dev, uint32_t ctrl, uint32_t val);

#ifdef __cplusplus
}
#endif

#endif
