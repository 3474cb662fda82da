// A self-checking program for machines without GoogleTest (the big-endian PowerPC build
// under qemu-ppc-static): font files, key reads and the palette, where byte order matters.
//   bootmenu_selfcheck [menu-font-file]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "display/dbf.h"
#include "display/fb.h"
#include "input/input.h"
#include "platform/sim.h"
#include "tests/font_fixture.h"

namespace {

// Totals printed at the end; any failure makes main return 1.
int g_checks = 0, g_failures = 0;

// Counts every check and prints only the failures, with the line and the expression text.
void check(bool ok, const char* what, int line) {
  ++g_checks;
  if (!ok) {
    ++g_failures;
    printf("FAILED line %d: %s\n", line, what);
  }
}
// #expr turns the checked expression into its source text for the failure message.
#define CHECK(expr) check((expr), #expr, __LINE__)

// mkdtemp replaces the Xs in this array in place, so g_dir holds the real folder name afterwards.
char g_dir[] = "/tmp/bootmenu-selfcheck-XXXXXX";

void path_in_dir(char* out, size_t size, const char* name) { snprintf(out, size, "%s/%s", g_dir, name); }

// Writes a small font through the test fixture, opens it and checks the name, glyph sizes and
// bitmaps. It then rewrites the file with another magic number, which the open must refuse.
void check_font_file() {
  // glyph 'A' (bitmap 0, a vertical bar in column 1), codes 5 and 2005 in one bucket,
  // a second 'A' that must lose against the first
  const uint8_t bitmaps[2 * 8] = {0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40,
                                  0xFF, 0, 0, 0, 0, 0, 0, 0};
  // Records read as code, bitmap index and advance; the second 'A' with advance 9 must be ignored,
  // so 'A' reports 6.
  const test_glyph glyphs[] = {{'A', 0, 6}, {5, 1, 3}, {2005, 0, 4}, {'A', 1, 9}};
  test_font font;
  font.glyphs = glyphs;
  font.glyph_count = 4;
  font.bitmaps = bitmaps;
  font.bitmap_count = 2;
  char path[256];
  path_in_dir(path, sizeof path, "test.fnt");
  CHECK(write_test_font(path, font));
  int id = DBF_OpenDBF(path);
  // The first font opened gets id 1.
  CHECK(id == 1);
  char name[32];
  CHECK(DBF_GetFontName(id, name) == 6 && strcmp(name, "Test 8") == 0);
  int advance = 0, height = 0;
  CHECK(DBF_GetGlyphSize(id, 'A', &advance, &height) == 1 && advance == 6 && height == 8);
  CHECK(DBF_GetGlyphSize(id, 5, &advance, &height) == 1 && advance == 3);
  CHECK(DBF_GetGlyphSize(id, 2005, &advance, &height) == 1 && advance == 4);
  uint8_t cell[8];
  CHECK(DBF_GetGlyph(id, 'A', cell) == 8 && cell[0] == 0x40 && cell[7] == 0x40);
  // Code 5 uses bitmap 1, whose first row is 0xFF and the rest zero.
  CHECK(DBF_GetGlyph(id, 5, cell) == 8 && cell[0] == 0xFF && cell[1] == 0);
  CHECK(DBF_CloseDBF(id) == 1);

  font.magic = 0x0008C564;
  CHECK(write_test_font(path, font));
  // The open must fail on the changed magic number alone; everything else in the file is
  // unchanged.
  CHECK(DBF_OpenDBF(path) == -1);
}

// Runs only when a font path is given. It checks that 'A' is at least 6 wide and 12 high, that
// code 0xE9 exists, and that 'H' has at least one set byte.
void check_menu_font(const char* path) {
  int id = DBF_OpenDBF(path);
  CHECK(id > 0);
  // Without a valid id the glyph checks would only add failures that say nothing new.
  if (id <= 0) return;
  int advance = 0, height = 0;
  CHECK(DBF_GetGlyphSize(id, 'A', &advance, &height) == 1 && advance > 5 && height >= 12);
  CHECK(DBF_GetGlyphSize(id, 0xE9, &advance, &height) == 1);  // Latin-1 e acute
  uint8_t cell[255 * 255];
  int bytes = DBF_GetGlyph(id, 'H', cell);
  int set = 0;
  for (int i = 0; i < bytes; ++i) set += cell[i] != 0;
  CHECK(bytes > 0 && set > 0);
  DBF_CloseDBF(id);
}

// One key record is two bytes, written high byte first, as the reader threads get it from the real
// devices.
void write_fifo(int fd, uint8_t hi, uint8_t lo) {
  uint8_t bytes[2] = {hi, lo};
  CHECK(write(fd, bytes, 2) == 2);
}

// Polls up to 30 times at 100 ms, about 3 seconds, and returns a zeroed event if nothing arrives.
input_event_t pop_one() {
  input_event_t e{};
  for (int tries = 0; tries < 30 && event_pop(&e) != 0; ++tries) usleep(100 * 1000);
  return e;
}

void check_key_reads() {
  // Checked below: the remote pair 00 FF gives no event, 01 21 gives code 0x0121 with the high
  // byte kept, front panel FF FE gives code 0x01, and FF FF gives an event with code 0.
  uint8_t none[2] = {0x00, 0xFF}, up_high[2] = {0x01, 0x21}, fp_up[2] = {0xFF, 0xFE}, fp_all[2] = {0xFF, 0xFF};
  input_event_t e{};
  CHECK(rcu_event_from_bytes(none, &e) == 0);
  CHECK(rcu_event_from_bytes(up_high, &e) == 1 && e.type == EV_TYPE_RCU && e.code == 0x0121);
  CHECK(fp_event_from_bytes(none, &e) == 0);
  CHECK(fp_event_from_bytes(fp_up, &e) == 1 && e.type == EV_TYPE_FP && e.code == 0x01);
  CHECK(fp_event_from_bytes(fp_all, &e) == 1 && e.code == 0);

  // through the reader threads, one FIFO each
  char rcu[256], fp[256];
  path_in_dir(rcu, sizeof rcu, "rcu");
  path_in_dir(fp, sizeof fp, "fp");
  // The environment must point at the FIFOs before rcu_init and fp_init, which read the paths
  // through platform_rcu_path and platform_fp_path.
  CHECK(mkfifo(rcu, 0600) == 0 && mkfifo(fp, 0600) == 0);
  setenv("BOOTMENU_SIM_RCU", rcu, 1);
  setenv("BOOTMENU_SIM_FP", fp, 1);
  // Opening a FIFO read-write does not block waiting for the other end, and it keeps a writer
  // present for the reader threads.
  int rcu_fd = open(rcu, O_RDWR), fp_fd = open(fp, O_RDWR);
  CHECK(event_init() == 0 && rcu_init() == 0 && fp_init() == 0);
  // The no-key record must be dropped, so the first event popped is the 0x0122 key that follows.
  write_fifo(rcu_fd, 0x00, 0xFF);  // no key
  write_fifo(rcu_fd, 0x01, 0x22);
  e = pop_one();
  CHECK(e.type == EV_TYPE_RCU && e.code == 0x0122);
  // Expected to arrive as front panel code 0x08.
  write_fifo(fp_fd, 0xFF, 0xF7);
  e = pop_one();
  CHECK(e.type == EV_TYPE_FP && e.code == 0x08);
  // Shut down in the reverse order of start-up.
  fp_cleanup();
  rcu_cleanup();
  event_cleanup();
  close(rcu_fd);
  close(fp_fd);
  unlink(rcu);
  unlink(fp);
}

// On the default 720x576 simulation screen, fb_init must clear the first and last pixels and load
// the palette with 16-bit values. Exactly 255 of the 256 entries must have transparency 0.
void check_palette() {
  CHECK(fb_init() == 0);
  const fb_screen& s = sim_screen();
  // 575 * xres + 719 is the bottom-right pixel of the 720x576 area.
  CHECK(s.mem && s.mem[0] == FB_CLEAR_COLOUR && s.mem[size_t(575) * s.xres + 719] == FB_CLEAR_COLOUR);
  CHECK(sim_palette(3)[1] == 0xFF00 && sim_palette(0)[1] == 0 && sim_palette(1)[1] == 0xFF00);
  CHECK(sim_palette(0)[160] == 0x1000 && sim_palette(1)[160] == 0x1400 && sim_palette(2)[160] == 0x6000);
  CHECK(sim_palette(0)[114] == 0x7A00 && sim_palette(2)[60] == 0xCA00 && sim_palette(3)[37] == 0);
  int opaque = 0;
  for (int i = 0; i < 256; ++i) opaque += sim_palette(3)[i] == 0;
  CHECK(opaque == 255);
  fb_cleanup();
}

}  // namespace

// Also prints the byte order, because font files and key reads are the checks that depend on it.
int main(int argc, char** argv) {
  const uint16_t probe = 1;
  printf("bootmenu self-check on a %s machine\n",
         *reinterpret_cast<const uint8_t*>(&probe) == 0 ? "big-endian" : "little-endian");
  // Exit code 2 means the temporary folder could not be made; 1 is kept for failed checks.
  if (!mkdtemp(g_dir)) return 2;
  check_font_file();
  if (argc > 1) check_menu_font(argv[1]);
  check_key_reads();
  check_palette();
  // Only the font file is still in the folder here, because the FIFOs were removed earlier; rmdir
  // works only on an empty folder.
  char path[256];
  path_in_dir(path, sizeof path, "test.fnt");
  unlink(path);
  rmdir(g_dir);
  printf("%d checks, %d failed\n", g_checks, g_failures);
  return g_failures == 0 ? 0 : 1;
}
