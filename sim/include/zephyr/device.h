/* Device records.  Drivers keep their state behind `data`; `api` and
 * `config` are the driver's. */
#ifndef ZEPHYR_DEVICE_H
#define ZEPHYR_DEVICE_H

#include <stdbool.h>
#include <stdint.h>

#include <zephyr/devicetree.h>

#ifdef __cplusplus
extern "C" {
#endif

struct device_state {
    uint8_t init_res;
    bool initialized;
};

struct device {
    const char *name;
    const void *config;
    const void *api;
    struct device_state *state;
    void *data;
};

bool device_is_ready(const struct device *dev);

#define DEVICE_DT_GET(node_id) Z_DEVICE_DT_GET(node_id)
#define Z_DEVICE_DT_GET(node_id) (&__device_dt_##node_id)

/* The devices of the simulated board. */
extern const struct device __device_dt_gpio0;
extern const struct device __device_dt_gpio1;
extern const struct device __device_dt_cdc_acm_uart0; /* the console */
extern const struct device __device_dt_cdc_acm_uart1; /* the data channel */
extern const struct device __device_dt_flexcomm1;     /* SPI, board.SPI() */
extern const struct device __device_dt_flexcomm2;     /* I2C, board.I2C() */
extern const struct device __device_dt_flexcomm3;     /* UART, board.UART() */

#ifdef __cplusplus
}
#endif

#endif
