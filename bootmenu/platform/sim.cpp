/*
 * Implements the platform calls in memory for the simulation build. platform_fb_open makes a
 * screen of BOOTMENU_SIM_SCREEN size (720x576 by default) as a memfd shared mapping, or heap
 * memory if that fails, and fills it with noise. Palette loads are copied into g_palette, and each
 * flush counts a frame and calls the hook set by sim_set_flush_hook. The sim_* accessors give
 * tests and the PNG writer the screen, palette and frame count as last set. Device paths and the
 * length of a count-down second come from environment variables.
 */
#include "platform/sim.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

namespace {
// Copy of the screen struct from open until close, returned by sim_screen; it is empty at other
// times.
fb_screen g_screen;
// Indexed [channel][entry], with channel 0 red, 1 green, 2 blue and 3 transparency, as sim_palette
// reads it.
uint16_t g_palette[4][256];
sim_flush_hook g_hook = nullptr;
int g_frames = 0;

bool g_shared = false;  // the screen is a shared mapping, not heap memory

// Like the receiver's framebuffer the screen is a shared mapping of its own, which
// memory figures can tell apart ("/memfd:bootmenu-screen"); heap memory where there is
// no such thing.
uint8_t* map_screen(size_t size) {
  // The descriptor is closed once the mapping exists; the mapping alone keeps the memory. If
  // ftruncate or mmap fails, the code falls through to malloc with g_shared false.
  int fd = memfd_create("bootmenu-screen", MFD_CLOEXEC);
  if (fd >= 0) {
    void* mem = ftruncate(fd, off_t(size)) == 0 ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                                : MAP_FAILED;
    close(fd);
    g_shared = mem != MAP_FAILED;
    if (g_shared) return static_cast<uint8_t*>(mem);
  }
  return static_cast<uint8_t*>(malloc(size));
}

// An empty variable counts as unset, so the fallback is used.
const char* env_or(const char* name, const char* fallback) {
  const char* value = getenv(name);
  return value && *value ? value : fallback;
}
}  // namespace

// A value must read as WIDTHxHEIGHT with each side from 1 to 8192, so "800x600" works but "800" or
// "0x600" makes the open fail.
int platform_fb_open(fb_screen* screen) {
  unsigned xres = 720, yres = 576;
  if (const char* size = getenv("BOOTMENU_SIM_SCREEN")) {
    if (sscanf(size, "%ux%u", &xres, &yres) != 2 || xres == 0 || yres == 0 || xres > 8192 || yres > 8192) {
      printf("Error : frame buffer open failed.(bad BOOTMENU_SIM_SCREEN %s)\n", size);
      return -1;
    }
  }
  auto* mem = map_screen(size_t(xres) * yres);
  if (!mem) {
    printf("Error :%s: fb mmap failed.(%s)\n", "fb_init", strerror(ENOMEM));
    return -1;
  }
  // a real screen shows whatever was left in video memory: start with noise, not zeros
  for (size_t i = 0; i < size_t(xres) * yres; ++i) mem[i] = uint8_t(i * 7 + i / xres);
  screen->mem = mem;
  screen->xres = xres;
  screen->yres = yres;
  // Copies the struct, so sim_screen points at the same memory the caller draws into.
  g_screen = *screen;
  return 0;
}

// Copies 256 entries per channel, so each argument must hold at least 256 values.
int platform_fb_put_palette(uint16_t* red, uint16_t* green, uint16_t* blue, uint16_t* transp) {
  const uint16_t* channels[4] = {red, green, blue, transp};
  for (int c = 0; c < 4; ++c) memcpy(g_palette[c], channels[c], sizeof g_palette[c]);
  return 0;
}

// The mapping is released with munmap only if map_screen made one; heap memory goes to free
// instead.
void platform_fb_close(fb_screen* screen) {
  if (g_shared && screen->mem)
    munmap(screen->mem, size_t(screen->xres) * screen->yres);
  else
    free(screen->mem);
  g_shared = false;
  screen->mem = nullptr;
  g_screen = fb_screen{};
}

// The counter is raised before the hook runs, so the first finished picture is frame 1.
void platform_fb_flush(const fb_screen& screen) {
  ++g_frames;
  if (g_hook) g_hook(screen, g_frames);
}

// Tests that need many count-downs make a second shorter.
void platform_start_alarm(unsigned seconds) {
  // Values outside 1 to 999, including an unparsable string that strtol reads as 0, keep real
  // seconds through alarm.
  long second_ms = 1000;
  if (const char* ms = getenv("BOOTMENU_SIM_SECOND_MS")) second_ms = strtol(ms, nullptr, 10);
  if (second_ms <= 0 || second_ms >= 1000) {
    alarm(seconds);
    return;
  }
  // For example, 5 seconds at 200 ms make 1000 ms, which is tv_sec 1 and tv_usec 0. it_interval
  // stays zero, so the timer fires once.
  long total_ms = long(seconds) * second_ms;
  itimerval once{};
  once.it_value.tv_sec = total_ms / 1000;
  once.it_value.tv_usec = total_ms % 1000 * 1000;
  setitimer(ITIMER_REAL, &once, nullptr);
}

// Each default is the path the receiver build uses.
const char* platform_rcu_path() { return env_or("BOOTMENU_SIM_RCU", "/dev/rawir2"); }
const char* platform_fp_path() { return env_or("BOOTMENU_SIM_FP", "/dev/dbox/fp0"); }
const char* platform_boot_script_path() { return env_or("BOOTMENU_SIM_SCRIPT", "/tmp/ib.sh"); }
const char* platform_font_path() { return env_or("BOOTMENU_SIM_FONT", "./vorn_arial.fnt"); }

const fb_screen& sim_screen() { return g_screen; }
// channel indexes g_palette directly, so it must be 0 to 3.
const uint16_t* sim_palette(int channel) { return g_palette[channel]; }
void sim_set_flush_hook(sim_flush_hook hook) { g_hook = hook; }
int sim_frames() { return g_frames; }
