// What the run cycle calls in other areas at start-up and after every run.
//
// The port's own hooks always exist.  The others belong to areas that may
// not be part of the build yet (displays, Bluetooth, networking, the
// web workflow): they are declared weak
// and called only when linked.
#pragma once

#include <stdint.h>

// The port (ports/*/supervisor) and the board (ports/*/boards/*).
void reset_port_early();
void reset_port();
void reset_board();
void board_init();

[[gnu::weak]] void reset_displays();
[[gnu::weak]] void common_hal_displayio_auto_primary_display();
// Milliseconds until a pending e-paper refresh can be done, 0 when none.
[[gnu::weak]] uint32_t maybe_refresh_epaperdisplay();
[[gnu::weak]] void supervisor_bluetooth_init();
[[gnu::weak]] void bleio_reset();
[[gnu::weak]] void bleio_user_reset();
[[gnu::weak]] void socketpool_user_reset();
[[gnu::weak]] void wifi_user_reset();
[[gnu::weak]] void supervisor_web_workflow_start();
[[gnu::weak]] void supervisor_workflow_reset();
