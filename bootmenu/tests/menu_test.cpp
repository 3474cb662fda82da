// Configuration, image list, menu drawing, keys and the hand-off.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "display/dbf.h"
#include "display/font.h"
#include "menu/bootmenu.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

// Each test starts from reset menu state, with the boot path in a fresh temporary directory and
// the script and font paths set through the environment.
class Menu : public ScreenTest {
 protected:
  TempDir boot;
  std::string script = boot / "ib.sh";

  void SetUp() override {
    // The menu state is global, so resetting it first keeps names, counts and the timeout of
    // earlier tests out of this one.
    menu_reset_state();
    ASSERT_EQ(set_boot_path(boot.path().c_str()), 0);
    setenv("BOOTMENU_SIM_SCRIPT", script.c_str(), 1);
    setenv("BOOTMENU_SIM_FONT", BOOTMENU_FONT, 1);
  }
  void TearDown() override {
    // Only a handle above 0 was opened. Resetting it to -1 makes the next test open its own font.
    if (g_menu_font > 0) DBF_CloseDBF(g_menu_font);
    g_menu_font = -1;
    unsetenv("BOOTMENU_SIM_SCRIPT");
    unsetenv("BOOTMENU_SIM_FONT");
    ScreenTest::TearDown();
  }
  void open_screen_and_font() {
    open_screen();
    ASSERT_EQ(font_init(), 0);
  }
  void add_images(const std::vector<std::string>& names) {
    for (const auto& name : names) fs::create_directories(boot.path() / "images" / name);
  }
  void set_list(const std::vector<std::string>& names) {
    // This fills the slots directly, without scan_images, and sets entry_count to match. snprintf
    // cuts each name at MENU_NAME_SIZE.
    for (size_t i = 0; i < names.size(); ++i) snprintf(image_list[i], MENU_NAME_SIZE, "%s", names[i].c_str());
    entry_count = int(names.size());
  }
  static std::vector<std::string> listed(int count) {
    return std::vector<std::string>(image_list, image_list + count);
  }
  // menu_init prints one trace line per drawn menu line, and the tests compare those lines.
  std::string capture_draw(int count, int at) {
    testing::internal::CaptureStdout();
    menu_init(count, at);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(Menu, ReadCfgTakesTheLastValueOfEachKey) {
  // The defaults are FLASH and 10. Lines under 9 characters, newline included, are skipped and not
  // echoed; longer ones are echoed, known or not. Keys are case-sensitive and a later key wins.
  // The timeout reads like atoi, with leading spaces, trailing junk and 0 for no digits. The name
  // keeps everything up to the newline, a carriage return too.
  struct { const char* file; const char* name; int timeout; const char* echoed; } cases[] = {
      {"simages=img2\ntimeout=5\n", "img2", 5, "simages=img2\ntimeout=5\n"},
      {"simages=a\nsimages=b\ntimeout=3\ntimeout=4\n", "b", 4, "simages=a\nsimages=b\ntimeout=3\ntimeout=4\n"},
      {"simages=\n", "", 10, "simages=\n"},                 // the empty name
      {"timeout=7", "FLASH", 7, "timeout=7"},               // 9 characters, no newline
      {"timeout=\n", "FLASH", 0, "timeout=\n"},             // 9 characters with the newline
      {"timeout=0\n", "FLASH", 0, "timeout=0\n"},
      {"timeout=  -3x\n", "FLASH", -3, "timeout=  -3x\n"},
      {"timeout=abc\n", "FLASH", 0, "timeout=abc\n"},
      {"short\nsimages\n", "FLASH", 10, ""},                // under 9 characters: skipped
      {"SIMAGES=x\nother=line\n", "FLASH", 10, "SIMAGES=x\nother=line\n"},
      {"simages=with space\r\n", "with space\r", 10, "simages=with space\r\n"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.file);
    // Each case is reset because read_cfg only overwrites the values it finds, so earlier cases
    // would carry over.
    menu_reset_state();
    set_boot_path(boot.path().c_str());
    write_text(boot / ".mboot.cfg", c.file);
    testing::internal::CaptureStdout();
    read_cfg();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.echoed);
    EXPECT_STREQ(selected_name, c.name);
    EXPECT_EQ(timeout, c.timeout);
  }
}

TEST_F(Menu, ReadCfgWithoutAFileKeepsTheDefaults) {
  testing::internal::CaptureStdout();
  read_cfg();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "file open error\n");
  EXPECT_STREQ(selected_name, "FLASH");
  EXPECT_EQ(timeout, 10);
}

TEST_F(Menu, ScanListsOnlyRealDirectories) {
  // Slot 0 holds FLASH even with no images directory, so the count is 1.
  EXPECT_EQ(scan_images(), 1) << "no images directory";
  EXPECT_EQ(listed(1), std::vector<std::string>{"FLASH"});

  add_images({"alpha", "beta"});
  write_text(boot / "images/file", "x");
  // A plain file and a symlink to a directory sit beside the two real directories; neither may be
  // listed.
  fs::create_directory_symlink(boot.path() / "images/alpha", boot.path() / "images/link");
  snprintf(selected_name, sizeof selected_name, "%s", "nomatch");
  int count = scan_images();
  ASSERT_EQ(count, 3);
  auto names = listed(count);
  EXPECT_EQ(names[0], "FLASH");
  // Directory order is not fixed, so only the slots after FLASH are sorted before comparing.
  std::sort(names.begin() + 1, names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"FLASH", "alpha", "beta"}));
  EXPECT_EQ(preselected, 0) << "a configured name that is not listed leaves the cursor on FLASH";
}

// Only names the desktop program could have made reach the menu and so the boot script.
TEST_F(Menu, ImageNamesOutsideTheNameRuleAreLeftOut) {
  // Each refused name is paired with how it appears in the message. Bytes outside the printable
  // range are written as \x and two upper-case hex digits, so a newline becomes \x0A.
  struct { std::string name; const char* shown; } refused[] = {
      {"x;reboot", "x;reboot"},
      {"two words", "two words"},
      {"line\nbreak", "line\\x0Abreak"},
      {"tab\there", "tab\\x09here"},
      {"$(reboot)", "$(reboot)"},
      {"back`tick`", "back`tick`"},
      {"quote'd", "quote'd"},
      {"hyphen-name", "hyphen-name"},
      {"dot.name", "dot.name"},
      {".hidden", ".hidden"},
      {"\xC3\xBCmlaut", "\\xC3\\xBCmlaut"},
  };
  // Letters, digits and the underscore pass, and a directory called FLASH is listed as an image
  // beside slot 0.
  const std::vector<std::string> allowed = {"img_2", "A0", "_", "FLASH"};
  for (const auto& r : refused) add_images({r.name});
  add_images(allowed);
  testing::internal::CaptureStdout();
  int count = scan_images();
  std::string out = testing::internal::GetCapturedStdout();
  auto names = listed(count);
  std::sort(names.begin() + 1, names.end());
  // After slot 0 the names sort by byte value: 'A' (65), 'F' (70), '_' (95), 'i' (105).
  EXPECT_EQ(names, (std::vector<std::string>{"FLASH", "A0", "FLASH", "_", "img_2"}));
  for (const auto& r : refused) {
    std::string line = std::string("Error :scan_images: image name refused, skipped.(") + r.shown + ")\n";
    EXPECT_NE(out.find(line), std::string::npos) << line;
  }
  // There is exactly one output line per refused name and nothing else.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), long(std::size(refused))) << out;
}

// The empty name and a name ending in a carriage return can both come out of read_cfg, so
// write_cfg checks the name itself and writes neither file.
TEST_F(Menu, ARefusedConfiguredNameIsNotHandedOver) {
  // with FLASH alone there is no menu: the configured name would go to the script as read
  for (const char* name : {"x;reboot", "", "with space\r"}) {
    SCOPED_TRACE(name);
    snprintf(selected_name, sizeof selected_name, "%s", name);
    testing::internal::CaptureStdout();
    write_cfg();
    std::string out = testing::internal::GetCapturedStdout();
    // rfind at position 0 checks that the output starts with the message.
    EXPECT_EQ(out.rfind("Error :write_cfg: image name refused.(", 0), 0u) << out;
    EXPECT_FALSE(fs::exists(script));
    EXPECT_FALSE(fs::exists(boot / ".mboot.cfg"));
  }
}

// After reset the configured name is FLASH. An image directory of that name takes the cursor, so
// slot 1 is preselected, not slot 0.
TEST_F(Menu, ConfiguredFlashPreselectsAnImageDirectoryOfThatName) {
  add_images({"FLASH"});
  EXPECT_EQ(scan_images(), 2);
  EXPECT_STREQ(image_list[1], "FLASH");
  EXPECT_EQ(preselected, 1);
}

TEST_F(Menu, ScanStopsAtThirtySlots) {
  std::vector<std::string> many;
  for (int i = 0; i < 35; ++i) many.push_back("img" + std::to_string(i));
  add_images(many);
  // There are 35 directories but 30 slots: FLASH plus 29 images, all different.
  EXPECT_EQ(scan_images(), 30);
  std::set<std::string> unique(image_list + 1, image_list + 30);
  EXPECT_EQ(unique.size(), 29u);
}

TEST_F(Menu, OverlongImageNamesAreLeftOutNotCut) {
  // A 119-character name is listed whole and can be preselected. A 120-character name is reported
  // and skipped, not shortened.
  std::string longest(119, 'a'), too_long(120, 'b');
  add_images({longest, too_long});
  snprintf(selected_name, sizeof selected_name, "%s", longest.c_str());
  testing::internal::CaptureStdout();
  EXPECT_EQ(scan_images(), 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error :scan_images: image name too long, skipped.(" + too_long + ")\n");
  EXPECT_EQ(image_list[1], longest);
  EXPECT_EQ(preselected, 1);
}

TEST(BootPath, LongerThan255CharactersIsRefused) {
  menu_reset_state();
  EXPECT_EQ(set_boot_path(std::string(255, 'p').c_str()), 0);
  EXPECT_EQ(strlen(boot_path), 255u);
  // The longer path returns -1, and the 255-character path set before stays.
  EXPECT_EQ(set_boot_path(std::string(256, 'q').c_str()), -1);
  EXPECT_EQ(boot_path[0], 'p') << "the refused path is not used";
}

TEST_F(Menu, NineEntriesWithTheCursorOnSlotEightShowSlotsTwoToEight) {
  open_screen_and_font();
  set_list({"FLASH", "i1", "i2", "i3", "i4", "i5", "i6", "i7", "i8"});
  // Seven lines fit. With the cursor on slot 8 the window shows slots 2 to 8, and the highlighted
  // entry, marked by the trailing 1, is on the bottom line.
  EXPECT_EQ(capture_draw(9, 8),
            " line :0, index[2], 0\n line :1, index[3], 0\n line :2, index[4], 0\n"
            " line :3, index[5], 0\n line :4, index[6], 0\n line :5, index[7], 0\n"
            " line :6, index[8], 1\n");
  EXPECT_STREQ(selected_name, "i8");
  // Lines start at y 205 and are 35 pixels apart, so the seventh line is at 205 + 35 * 6 = 415.
  EXPECT_EQ(pixel(151, 205 + 35 * 6), 60) << "bottom line highlighted";
  EXPECT_EQ(pixel(151, 205), 114);
  EXPECT_EQ(pixel(151, 151), 160) << "title bar";
  EXPECT_EQ(pixel(151, 203), FB_CLEAR_COLOUR) << "gap between title and lines";
  // Drawing the menu also installs the default key handler.
  EXPECT_EQ(key_handler, &default_keyhandler);
}

TEST_F(Menu, PagingShowsTheFirstPageOrEverything) {
  open_screen_and_font();
  set_list({"FLASH", "i1", "i2", "i3", "i4", "i5", "i6", "i7", "i8"});
  // With the cursor on slot 6, the last line of the first page, the window still starts at slot 0.
  std::string first_page = capture_draw(9, 6);
  EXPECT_NE(first_page.find(" line :0, index[0], 0\n"), std::string::npos);
  EXPECT_NE(first_page.find(" line :6, index[6], 1\n"), std::string::npos);
  set_list({"FLASH", "a", "b"});
  EXPECT_EQ(capture_draw(3, 1), " line :0, index[0], 0\n line :1, index[1], 1\n line :2, index[2], 0\n");
  // selected_name follows the cursor when the menu is drawn.
  EXPECT_STREQ(selected_name, "a");
}

TEST_F(Menu, TextIsDrawnInTheLineColoursInsideTheBars) {
  open_screen_and_font();
  set_list({"FLASH", "image"});
  capture_draw(2, 1);
  auto count = [](int y0, int y1, int colour) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 150; x < 550; ++x) n += pixel(x, y) == colour;
    return n;
  };
  EXPECT_GT(count(150, 200, 37), 50) << "white title text";
  EXPECT_GT(count(205, 235, 37), 20) << "white text on the normal line";
  // The second line starts at 205 + 35 = 240. The cursor is on it, so its text is dark and none of
  // it is white.
  EXPECT_GT(count(240, 270, 160), 20) << "dark text on the highlighted line";
  EXPECT_EQ(count(240, 270, 37), 0);
}

TEST_F(Menu, KeysMoveTheCursorAndWrapAround) {
  open_screen_and_font();
  set_list({"FLASH", "a", "b", "c"});
  testing::internal::CaptureStdout();
  menu_init(4, 0);
  // Remote 0x21 and 0x22 and panel 0x01 and 0x08 move the cursor up and down, wrapping at both
  // ends of the four entries. Unknown codes and types leave the cursor where it is.
  struct { int32_t type; uint32_t code; int cursor; } steps[] = {
      {EV_TYPE_RCU, 0x21, 3},    // up on slot 0: the last entry
      {EV_TYPE_RCU, 0x22, 0},    // down on the last entry: slot 0
      {EV_TYPE_RCU, 0x0122, 1},  // only the low 8 bits count on the remote
      {EV_TYPE_RCU, 0x0121, 0},
      {EV_TYPE_FP, 0x08, 1},
      {EV_TYPE_FP, 0x01, 0},
      {EV_TYPE_FP, 0x0108, 0},   // the front panel compares the whole code
      {EV_TYPE_RCU, 0x30, 0},
      {7, 0x21, 0},
  };
  for (auto s : steps) {
    input_event_t e{s.type, s.code, 0};
    // dispatch_event returns 0 even for unknown codes and types; it only reports them.
    EXPECT_EQ(dispatch_event(&e), 0);
    EXPECT_EQ(cursor, s.cursor) << s.type << " " << s.code;
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("EV_TYPE_FP 8\n"), std::string::npos);
  // Panel codes are printed in hex without a prefix, so 0x108 prints as 108.
  EXPECT_NE(out.find("EV_TYPE_FP 108\ndefault_keyhandler : unknown fp key code(0x108)\n"), std::string::npos);
  EXPECT_NE(out.find("default_keyhandler : unknown key code(0x30)\n"), std::string::npos);
  EXPECT_NE(out.find("Error :default_keyhandler: unknown type event.(7)\n"), std::string::npos);
  EXPECT_STREQ(selected_name, "FLASH");
}

TEST_F(Menu, NoKeyHandlerBeforeTheMenu) {
  input_event_t e{EV_TYPE_RCU, 0x25, 0};
  // After menu_reset_state no key handler is set, so the event is refused with -1.
  EXPECT_EQ(dispatch_event(&e), -1);
}

TEST_F(Menu, OkWritesTheConfigurationAndTheScriptAndEndsWithOne) {
  open_screen_and_font();
  set_list({"FLASH", "a", "b"});
  // A timeout of 0 shows that the written configuration takes the current timeout, not the
  // default.
  timeout = 0;
  testing::internal::CaptureStdout();
  menu_init(3, 0);
  input_event_t down{EV_TYPE_RCU, 0x22, 0}, ok{EV_TYPE_FP, 0x20, 0};
  dispatch_event(&down);
  // This drops the drawing output so nothing stays captured across the death test.
  testing::internal::GetCapturedStdout();
  // EXPECT_EXIT runs the hand-off in a child process that must end with status 1; the files it
  // wrote are read back here.
  EXPECT_EXIT(dispatch_event(&ok), testing::ExitedWithCode(1), "");
  EXPECT_EQ(read_text(boot / ".mboot.cfg"), "simages=a\ntimeout=0\n");
  EXPECT_EQ(read_text(script), "#!/bin/sh\ncd " + boot.path().string() + "/bin\n./startImage a\n");
}

TEST_F(Menu, TimeOutBootsTheEntryUnderTheCursor) {
  open_screen_and_font();
  set_list({"FLASH", "a", "b"});
  testing::internal::CaptureStdout();
  menu_init(3, 2);
  testing::internal::GetCapturedStdout();
  // the alarm's handler only marks: no file, no output, no end
  testing::internal::CaptureStdout();
  // The handler is called directly, as the signal would call it.
  timeout_handler(SIGALRM);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(timeout_pending);
  EXPECT_FALSE(fs::exists(script));
  // The entry under the cursor is slot 2, b, and the configuration gets the default timeout of 10.
  EXPECT_EXIT(handle_timeout(), testing::ExitedWithCode(1), "");
  EXPECT_EQ(read_text(boot / ".mboot.cfg"), "simages=b\ntimeout=10\n");
  EXPECT_EQ(read_text(script), "#!/bin/sh\ncd " + boot.path().string() + "/bin\n./startImage b\n");
  EXPECT_EQ(pixel(151, 151), 160) << "the menu stays on screen";
}

TEST_F(Menu, FailedHandOffReturnsAndKeepsRunning) {
  open_screen_and_font();
  set_list({"FLASH", "a"});
  testing::internal::CaptureStdout();
  menu_init(2, 1);
  testing::internal::GetCapturedStdout();

  // the script cannot be created: the configuration is still written
  setenv("BOOTMENU_SIM_SCRIPT", (boot / "no/such/dir/ib.sh").c_str(), 1);
  input_event_t ok{EV_TYPE_RCU, 0x25, 0};
  testing::internal::CaptureStdout();
  // The failed hand-off returns 0 to the dispatcher instead of ending the program.
  EXPECT_EQ(dispatch_event(&ok), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            ">>> select folder : a \n>>> write cfg\nsimages=a\n");
  EXPECT_EQ(read_text(boot / ".mboot.cfg"), "simages=a\ntimeout=10\n");
  EXPECT_EQ(pixel(151, 151), FB_CLEAR_COLOUR) << "the screen stays cleared";

  // the configuration cannot be written either
  set_boot_path((boot / "missing").c_str());
  testing::internal::CaptureStdout();
  EXPECT_EQ(dispatch_event(&ok), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), ">>> select folder : a \nfile open error\n");
  input_event_t up{EV_TYPE_RCU, 0x21, 0};
  testing::internal::CaptureStdout();
  dispatch_event(&up);
  testing::internal::GetCapturedStdout();
  // Handling the up key draws the menu again on the cleared screen.
  EXPECT_EQ(pixel(151, 151), 160) << "the next key redraws the menu";
}

// A disk that fills up while the files are written (a limit on file sizes stands in for
// it): the file that was there stays whole, no cut file and no temporary file is left,
// and the program ends with the failure status, not as if it had handed over.
TEST_F(Menu, WriteErrorsLeaveNoCutFileAndDoNotEndTheProgram) {
  set_list({"FLASH", "a"});
  snprintf(selected_name, sizeof selected_name, "%s", "a");
  const std::string old_cfg = "simages=old\ntimeout=3\n";
  // A limit of 10 bytes stops this configuration. A limit of 30 lets it through, but not the
  // script, which holds the whole boot path.
  const std::string new_cfg = "simages=a\ntimeout=10\n";  // 21 bytes
  struct { rlim_t limit; const char* what; std::string cfg; bool script; } cases[] = {
      {10, "the configuration does not fit", old_cfg, false},
      {30, "the script does not fit", new_cfg, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_text(boot / ".mboot.cfg", old_cfg);
    auto hand_off_on_a_small_disk = [limit = c.limit] {
      // SIGXFSZ is ignored, so a write past the limit fails with an error instead of killing the
      // process.
      signal(SIGXFSZ, SIG_IGN);
      rlimit small{limit, limit};
      setrlimit(RLIMIT_FSIZE, &small);
      write_cfg();
      exit(7);  // write_cfg came back
    };
    // The expected status of 255 has to come from write_cfg ending the process itself.
    EXPECT_EXIT(hand_off_on_a_small_disk(), testing::ExitedWithCode(255), "");
    EXPECT_EQ(read_text(boot / ".mboot.cfg"), c.cfg);
    EXPECT_EQ(fs::exists(script), c.script);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(boot.path())) left.push_back(entry.path().filename());
    // Only the configuration may remain, with no half-written script and no temporary file beside
    // it.
    EXPECT_EQ(left, std::vector<std::string>{".mboot.cfg"});
  }
}

}  // namespace
