/*
 * Helpers for the boot menu tests. TempDir makes a fresh directory under the system temp path and
 * deletes it with everything in it when it goes out of scope. write_text and read_text move whole
 * files as raw bytes. pixel reads the current framebuffer. ScreenTest picks the simulator's screen
 * size through an environment variable, then opens the screen, and TearDown undoes both.
 */
#pragma once
// Temporary folders and a memory screen for the boot menu tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "display/fb.h"
#include "platform/sim.h"

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bootmenu-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so it needs the writable buffer that pattern.data()
    // gives.
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline uint8_t pixel(int x, int y) {
  const fb_screen& s = fb_current_screen();
  // One byte per pixel, in rows of xres bytes: on a 720-wide screen, (3, 2) is byte 2*720+3 =
  // 1443.
  return s.mem[size_t(y) * s.xres + size_t(x)];
}

// An open memory screen of the given size for the duration of a test.
class ScreenTest : public ::testing::Test {
 protected:
  void open_screen(const char* size = "720x576") {
    // The size has to be in the environment before fb_init runs; the 1 replaces any size left over
    // from an earlier test.
    setenv("BOOTMENU_SIM_SCREEN", size, 1);
    ASSERT_EQ(fb_init(), 0);
  }
  void TearDown() override {
    // Runs even when open_screen failed its assertion.
    fb_cleanup();
    unsetenv("BOOTMENU_SIM_SCREEN");
  }
};
