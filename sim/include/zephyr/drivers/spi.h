/* SPI controllers: full-duplex transfers of buffer lists under a
 * configuration record (frequency and operation word).  A controller
 * compares configurations by address: a different record reconfigures it. */
#ifndef ZEPHYR_DRIVERS_SPI_H
#define ZEPHYR_DRIVERS_SPI_H

#include <stddef.h>
#include <stdint.h>

#include <zephyr/device.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/util.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SPI_OP_MODE_MASTER 0U
#define SPI_OP_MODE_SLAVE BIT(0)
#define SPI_MODE_CPOL BIT(1)
#define SPI_MODE_CPHA BIT(2)
#define SPI_MODE_LOOP BIT(3)
#define SPI_TRANSFER_MSB (0U)
#define SPI_TRANSFER_LSB BIT(4)
#define SPI_WORD_SIZE_SHIFT (5U)
#define SPI_WORD_SIZE_MASK (0x3FU << SPI_WORD_SIZE_SHIFT)
#define SPI_WORD_SIZE_GET(operation) (((operation) & SPI_WORD_SIZE_MASK) >> SPI_WORD_SIZE_SHIFT)
#define SPI_WORD_SET(word_size) ((word_size) << SPI_WORD_SIZE_SHIFT)
#define SPI_MODE_GET(mode) ((mode) & 0x7U)

typedef uint16_t spi_operation_t;

struct spi_cs_control {
    uint32_t delay;
};

struct spi_config {
    uint32_t frequency;
    spi_operation_t operation;
    uint16_t slave;
    struct spi_cs_control cs;
};

/* A buffer with a null `buf` sends the controller's fill (zeros) or
 * discards what it receives. */
struct spi_buf {
    void *buf;
    size_t len;
};

struct spi_buf_set {
    const struct spi_buf *buffers;
    size_t count;
};

/* Each returns 0 or a negative errno.  The _signal form starts the transfer
 * and raises `sig` with the result when it has finished; -EBUSY while an
 * earlier transfer is still on the wire. */
int spi_transceive(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *tx_bufs,
                   const struct spi_buf_set *rx_bufs);
int spi_transceive_signal(const struct device *dev, const struct spi_config *config,
                          const struct spi_buf_set *tx_bufs, const struct spi_buf_set *rx_bufs,
                          struct k_poll_signal *sig);
int spi_release(const struct device *dev, const struct spi_config *config);

static inline int spi_write(const struct device *dev, const struct spi_config *config,
                            const struct spi_buf_set *tx_bufs) {
    return spi_transceive(dev, config, tx_bufs, NULL);
}

static inline int spi_read(const struct device *dev, const struct spi_config *config,
                           const struct spi_buf_set *rx_bufs) {
    return spi_transceive(dev, config, NULL, rx_bufs);
}

#ifdef __cplusplus
}
#endif

#endif
