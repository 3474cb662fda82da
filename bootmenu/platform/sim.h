#pragma once
// The simulation platform: a screen in memory, keys from FIFOs (or any readable file),
// paths taken from the environment:
//   BOOTMENU_SIM_SCREEN  screen size "WIDTHxHEIGHT" (720x576)
//   BOOTMENU_SIM_RCU     remote control key source (/dev/rawir2)
//   BOOTMENU_SIM_FP      front panel key source (/dev/dbox/fp0)
//   BOOTMENU_SIM_SCRIPT  where the hand-off script goes (/tmp/ib.sh)
//   BOOTMENU_SIM_FONT    the menu font (./vorn_arial.fnt)
//   BOOTMENU_SIM_SHOTS   folder that receives every finished picture as frame-NNN.png
//   BOOTMENU_SIM_SECOND_MS  length of a count-down second in milliseconds (1000)
#include "platform/platform.h"

// The screen and the palette (16-bit driver values) as last loaded.
const fb_screen& sim_screen();
const uint16_t* sim_palette(int channel);  // 0 red, 1 green, 2 blue, 3 transparency

// Receives every finished picture; the PNG writer of the simulation program sets it.
using sim_flush_hook = void (*)(const fb_screen& screen, int frame);
void sim_set_flush_hook(sim_flush_hook hook);
int sim_frames();  // pictures flushed so far
