// The receiver: the fbdev framebuffer in its 8-bit palette mode and the two key devices.
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {
// Kept open from open to close, because platform_fb_put_palette sends its ioctl on this same
// descriptor.
int g_fb_fd = -1;
// Needed again by munmap in platform_fb_close, which gets only the screen struct.
size_t g_map_len = 0;
}

// The screen is opened without blocking, its fixed and variable info are read, and the pixels are
// mapped shared, so writes to screen->mem reach the display directly. Every failure prints the
// step and errno text and gives -1.
int platform_fb_open(fb_screen* screen) {
  g_fb_fd = open("/dev/fb/0", O_RDWR | O_NONBLOCK);
  if (g_fb_fd < 0) {
    printf("Error : frame buffer open failed.(%s)\n", strerror(errno));
    return -1;
  }
  fb_fix_screeninfo fix{};
  if (ioctl(g_fb_fd, FBIOGET_FSCREENINFO, &fix) < 0) {
    printf("Error :%s: ioctl(FBIOGET_FSCREENINFO) failed.(%d:%s)\n", "fb_init", errno, strerror(errno));
    return -1;
  }
  fb_var_screeninfo var{};
  if (ioctl(g_fb_fd, FBIOGET_VSCREENINFO, &var) < 0) {
    printf("Error :%s: ioctl(FBIOGET_VSCREENINFO) failed.(%d:%s)\n", "fb_init", errno, strerror(errno));
    return -1;
  }
  // One byte per pixel and rows of exactly xres bytes, taken from the variable info; for 720x576
  // this maps 414720 bytes.
  g_map_len = size_t(var.xres) * var.yres;
  void* mem = mmap(nullptr, g_map_len, PROT_READ | PROT_WRITE, MAP_SHARED, g_fb_fd, 0);
  if (mem == MAP_FAILED) {
    printf("Error :%s: fb mmap failed.(%s)\n", "fb_init", strerror(errno));
    return -1;
  }
  screen->mem = static_cast<uint8_t*>(mem);
  screen->xres = var.xres;
  screen->yres = var.yres;
  return 0;
}

// One FBIOPUTCMAP loads entries 0 to 255, so each of the four arrays must hold 256 values.
int platform_fb_put_palette(uint16_t* red, uint16_t* green, uint16_t* blue, uint16_t* transp) {
  fb_cmap cmap{};
  cmap.start = 0;
  cmap.len = 256;
  cmap.red = red;
  cmap.green = green;
  cmap.blue = blue;
  cmap.transp = transp;
  if (ioctl(g_fb_fd, FBIOPUTCMAP, &cmap) < 0) {
    printf("Error :%s: ioctl(FBIOPUTCMAP) failed.(%d:%s)\n", "fb_set_palette", errno, strerror(errno));
    return -1;
  }
  return 0;
}

// Clears both the pointer and the descriptor, so a second call does nothing.
void platform_fb_close(fb_screen* screen) {
  if (screen->mem) munmap(screen->mem, g_map_len);
  screen->mem = nullptr;
  if (g_fb_fd >= 0) close(g_fb_fd);
  g_fb_fd = -1;
}

// Nothing to do: the mapping is the visible picture.
void platform_fb_flush(const fb_screen&) {}

// alarm replaces any pending alarm, and 0 cancels it instead of starting one.
void platform_start_alarm(unsigned seconds) { alarm(seconds); }

// Fixed device and file paths; the simulation reads the same defaults from the environment
// instead.
const char* platform_rcu_path() { return "/dev/rawir2"; }
const char* platform_fp_path() { return "/dev/dbox/fp0"; }
const char* platform_boot_script_path() { return "/tmp/ib.sh"; }
const char* platform_font_path() { return "./vorn_arial.fnt"; }
