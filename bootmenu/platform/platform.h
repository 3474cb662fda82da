#pragma once
// What the boot menu needs from the machine it runs on. The receiver build links
// platform/receiver.cpp (fbdev and the key devices); the simulation build links
// platform/sim.cpp (a screen in memory, keys from FIFOs). The drawing, input and menu
// code is the same in both.
#include <cstdint>

struct fb_screen {
  uint8_t* mem = nullptr;  // one byte per pixel, a palette index, rows of xres bytes
  uint32_t xres = 0;
  uint32_t yres = 0;
};

// Opens, queries and maps the screen; prints what failed and gives -1.
int platform_fb_open(fb_screen* screen);
// Loads 256 palette entries (16-bit values) from index 0.
int platform_fb_put_palette(uint16_t* red, uint16_t* green, uint16_t* blue, uint16_t* transp);
// Unmaps and closes.
void platform_fb_close(fb_screen* screen);
// A finished picture: the receiver shows memory writes at once, the simulation may
// keep a copy of it.
void platform_fb_flush(const fb_screen& screen);

// Sends SIGALRM after the count-down of the given seconds.
void platform_start_alarm(unsigned seconds);

const char* platform_rcu_path();          // remote control device
const char* platform_fp_path();           // front panel device
const char* platform_boot_script_path();  // the hand-off script
const char* platform_font_path();         // the menu font
