// ".mboot.cfg", the image list and the hand-off script.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "menu/bootmenu.h"
#include "platform/platform.h"

namespace {

constexpr char KEY_SIMAGES[] = "simages=";
constexpr char KEY_TIMEOUT[] = "timeout=";
constexpr int KEY_LENGTH = 8;
constexpr int SHORTEST_LINE = 9;  // key and one character, the newline counts

// Formats into buf; false when the result would not fit.
template <size_t N, typename... Args>
bool format(char (&buf)[N], const char* fmt, Args... args) {
  int n = snprintf(buf, N, fmt, args...);
  return n >= 0 && size_t(n) < N;
}

void strip_newline(char* s) {
  size_t n = strlen(s);
  if (n > 0 && s[n - 1] == '\n') s[n - 1] = '\0';
}

// Copies a name that is known to fit, or as much of it as fits.
void copy_name(char* to, size_t size, const char* from) {
  size_t n = strnlen(from, size - 1);
  memcpy(to, from, n);
  to[n] = '\0';
}

// Names come from directory entries and the configuration file and may hold any byte: a
// console line shows the bytes outside printable ASCII as \xNN, so a newline cannot fake
// a line.
void print_refused(const char* where, const char* why, const char* name) {
  printf("Error :%s: %s.(", where, why);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    if (*p >= 0x20 && *p < 0x7F)
      putchar(*p);
    else
      printf("\\x%02X", *p);
  }
  puts(")");
}

bool is_real_directory(const char* images_dir, const char* name) {
  char path[4096];
  if (!format(path, "%s/%s", images_dir, name)) return false;
  struct stat st;
  return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// ".mboot.cfg" in the boot path.
void cfg_path(char (&path)[MENU_PATH_SIZE + 16]) { format(path, "%s/.mboot.cfg", boot_path); }

// A file written under a temporary name beside its place and renamed into it only when
// every write and the close succeeded: a full disk leaves the file that was there before,
// or none, never a cut one. What fails is said once. No fsync: it cost the boot tens of
// milliseconds on a busy disk, and the rename already keeps the file whole for readers.
class staged_file {
 public:
  staged_file() = default;
  staged_file(const staged_file&) = delete;
  staged_file& operator=(const staged_file&) = delete;
  ~staged_file() { discard(); }

  bool open(const char* path) {
    if (!format(path_, "%s", path) || !format(temp_, "%s.XXXXXX", path)) return false;
    fd_ = mkstemp(temp_);
    // the script is run by a shell, the configuration read by others: as fopen made them
    if (fd_ >= 0) fchmod(fd_, 0644);
    return fd_ >= 0;
  }

  template <typename... Args>
  void put(const char* fmt, Args... args) {
    char text[MENU_PATH_SIZE * 2];
    int n = snprintf(text, sizeof text, fmt, args...);
    if (n < 0 || size_t(n) >= sizeof text) return fail(ENAMETOOLONG);
    for (size_t done = 0; done < size_t(n) && !error_;) {
      ssize_t wrote = write(fd_, text + done, size_t(n) - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return fail(wrote < 0 ? errno : ENOSPC);
      done += size_t(wrote);
    }
  }

  bool commit() {
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0 && !error_) fail(errno);
    if (!error_ && rename(temp_, path_) != 0) fail(errno);
    if (!error_) return true;
    unlink(temp_);
    printf("Error :%s: %s not written.(%s)\n", "write_cfg", path_, strerror(error_));
    return false;
  }

 private:
  void fail(int error) {
    if (!error_) error_ = error;
  }
  void discard() {
    if (fd_ < 0) return;
    close(fd_);
    unlink(temp_);
    fd_ = -1;
  }

  char path_[4096] = "";
  char temp_[4096 + 8] = "";
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace

bool image_name_allowed(const char* name) {
  if (!*name) return false;
  for (const char* p = name; *p; ++p) {
    char c = *p;
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

void read_cfg() {
  char path[MENU_PATH_SIZE + 16];
  cfg_path(path);
  FILE* f = fopen(path, "r");
  if (!f) {
    puts("file open error");
    return;
  }
  char line[255];
  while (fgets(line, sizeof line, f)) {
    if (strlen(line) < SHORTEST_LINE) continue;
    fputs(line, stdout);
    if (strncmp(line, KEY_SIMAGES, KEY_LENGTH) == 0) {
      strip_newline(line);
      copy_name(selected_name, sizeof selected_name, line + KEY_LENGTH);
    } else if (strncmp(line, KEY_TIMEOUT, KEY_LENGTH) == 0) {
      timeout = atoi(line + KEY_LENGTH);
    }
  }
  fclose(f);
}

int scan_images() {
  char images_dir[MENU_PATH_SIZE + 16];
  format(images_dir, "%s/images", boot_path);
  copy_name(image_list[0], MENU_NAME_SIZE, MENU_FLASH);
  int count = 1;
  DIR* dir = opendir(images_dir);
  if (!dir) return count;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    if (!is_real_directory(images_dir, name)) continue;
    if (count >= MENU_SLOTS) break;
    // a cut name would boot a directory that does not exist: leave such an image out
    if (strlen(name) >= size_t(MENU_NAME_SIZE)) {
      print_refused("scan_images", "image name too long, skipped", name);
      continue;
    }
    // the name goes into the boot script as it is: a blank, a semicolon or a newline
    // there would run something else
    if (!image_name_allowed(name)) {
      print_refused("scan_images", "image name refused, skipped", name);
      continue;
    }
    copy_name(image_list[count], MENU_NAME_SIZE, name);
    if (strcmp(name, selected_name) == 0) preselected = count;
    ++count;
  }
  closedir(dir);
  return count;
}

void write_cfg() {
  // without a menu the configured name goes to the script unchecked: refuse what the
  // menu would not have listed
  if (!image_name_allowed(selected_name)) {
    print_refused("write_cfg", "image name refused", selected_name);
    return;
  }
  char path[MENU_PATH_SIZE + 16];
  cfg_path(path);
  staged_file cfg;
  if (!cfg.open(path)) {
    puts("file open error");
    return;
  }
  puts(">>> write cfg");
  cfg.put("%s%s\n", KEY_SIMAGES, selected_name);
  printf("%s%s\n", KEY_SIMAGES, selected_name);
  cfg.put("%s%d\n", KEY_TIMEOUT, timeout);
  if (!cfg.commit()) exit(MENU_EXIT_WRITE_FAILED);

  staged_file script;
  if (!script.open(platform_boot_script_path())) return;
  script.put("#!/bin/sh\n");
  script.put("cd %s/bin\n", boot_path);
  script.put("./startImage %s\n", selected_name);
  if (!script.commit()) exit(MENU_EXIT_WRITE_FAILED);
  exit(MENU_EXIT_HANDED_OVER);
}
