// The SD card model's checksums and its answers to a bad command frame.
#include <zephyr/drivers/spi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sim/devices/gpio/sim_gpio.h"
#include "sim/devices/sdcard/sim_sdcard.h"
#include "sim/devices/spi/sim_spi.h"

TEST(SdCardModel, ChecksumsMatchTheCardsKnownFrames) {
    // CMD0 and CMD8(0x1AA) are sent with fixed, well-known CRC bytes.
    const uint8_t cmd0[5] = {0x40, 0, 0, 0, 0};
    const uint8_t cmd8[5] = {0x48, 0, 0, 0x01, 0xAA};
    // The CRC has 7 bits; on the wire it is shifted left and followed by an end bit of 1, so 0x4A
    // becomes 0x95.
    EXPECT_EQ(sim_sd_crc7(cmd0, 5) << 1 | 1, 0x95);
    EXPECT_EQ(sim_sd_crc7(cmd8, 5) << 1 | 1, 0x87);
    uint8_t block[512];
    for (uint8_t &b : block) b = 0xFF;
    EXPECT_EQ(sim_sd_crc16(block, 512), 0x7FA1);
}

TEST(SdCardModel, ABadCrcIsAnsweredWithTheCrcErrorBit) {
    sim_gpio_reset();
    sim_spi_reset();
    const device *gpio0 = DEVICE_DT_GET(DT_NODELABEL(gpio0));
    std::string path = testing::TempDir() + "sdcard_model_test.img";
    // The card needs an existing image, as the missing path further down shows, so an empty one is
    // created first.
    FILE *image = fopen(path.c_str(), "wb");
    ASSERT_NE(image, nullptr);
    fclose(image);
    std::string problem;
    ASSERT_TRUE(sim_sd_insert(gpio0, 10, path, SimSdOptions{}, &problem)) << problem;
    // Pin 10 is the card's chip select and must be low before frames are sent.
    gpio_pin_configure(gpio0, 10, GPIO_OUTPUT_LOW);
    spi_config config = {400000, SPI_WORD_SET(8), 0, {}};
    // Six bytes are the command; the two 0xFF bytes keep the clock running so that the card can
    // answer, and its answer arrives in the last byte.
    uint8_t frame[8] = {0x40, 0, 0, 0, 0, 0x94, 0xFF, 0xFF};  // CRC off by one bit
    uint8_t in[8] = {};
    spi_buf tx = {frame, 8}, rx = {in, 8};
    spi_buf_set tx_set = {&tx, 1}, rx_set = {&rx, 1};
    ASSERT_EQ(spi_transceive(sim_spi_bus(), &config, &tx_set, &rx_set), 0);
    // 0x09 is the idle bit 0x01 plus the CRC error bit 0x08.
    EXPECT_EQ(in[7], 0x09) << "idle with the CRC error bit";
    frame[5] = 0x95;
    ASSERT_EQ(spi_transceive(sim_spi_bus(), &config, &tx_set, &rx_set), 0);
    EXPECT_EQ(in[7], 0x01);
    // The refused frame is listed as well.
    EXPECT_EQ(sim_sd_commands(gpio0, 10), "CMD0 0x00000000\nCMD0 0x00000000");
    EXPECT_FALSE(sim_sd_insert(gpio0, 10, path + ".missing", SimSdOptions{}, &problem));
    EXPECT_NE(problem.find("cannot open"), std::string::npos);
    sim_spi_reset();
    remove(path.c_str());
}
