// The screenshot service with a scripted selection tool (a shell script that records its
// arguments) and a scripted display: the tool's outcomes, a tool that cannot be started, the
// week-old clean-up, the folder's and files' modes, unique names within one millisecond, and the
// silent capture that never falls back to the whole screen for a window-less application.

#include "services/screenshots/screenshot_service.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "base/file_util.hpp"
#include "base/log.hpp"
#include "platform/fake/fake_screenshots.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace pexalo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the entry's own mode through lstat, so a link is not followed. The mask keeps the
// permission, setuid, setgid and sticky bits and drops the file type: a regular file's 0100600
// comes back as 0600. If lstat fails, the expectation records it and the zeroed struct yields 0.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Passing an error code keeps a missing folder from throwing; the iterator is then already at its
// end. An empty set can therefore mean an empty folder or no folder at all.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
  return out;
}

// Sets a file's (a link's own) modification time.
void set_mtime(const fs::path& p, std::chrono::system_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  // Access and modification time get the same value, split into seconds and the rest:
  // 1'500'000'001 ns becomes 1 s and 500'000'001 ns.
  const timespec times[2] = {{ns / 1'000'000'000, long(ns % 1'000'000'000)}, {ns / 1'000'000'000, long(ns % 1'000'000'000)}};
  // Without AT_SYMLINK_NOFOLLOW the time would land on a link's target. A failed assertion here
  // leaves just this helper, so the calling test goes on.
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// Width and height from a PNG's header.
std::pair<uint32_t, uint32_t> png_size(const fs::path& p) {
  auto bytes = read_file(p);
  // The signature's letters start at its second byte, hence the offset of 1. This check does not
  // stop the function, so the next line repeats the size test before bytes 16 to 23 are read.
  EXPECT_TRUE(bytes && bytes->size() > 24 && bytes->compare(1, 3, "PNG") == 0) << p;
  if (!bytes || bytes->size() <= 24) return {0, 0};
  // Big-endian read of four bytes; 00 00 01 02 gives 258. The cast to uint8_t comes first because
  // a plain char of 0xff may be negative and would fill the upper bits with ones.
  auto be = [&](size_t at) {
    return uint32_t(uint8_t((*bytes)[at])) << 24 | uint32_t(uint8_t((*bytes)[at + 1])) << 16 |
           uint32_t(uint8_t((*bytes)[at + 2])) << 8 | uint32_t(uint8_t((*bytes)[at + 3]));
  };
  // An 8-byte signature, a 4-byte chunk length and the 4-byte type IHDR come first, so the width
  // starts at 16 and the height at 20.
  return {be(16), be(20)};
}

// Keeps the data folder, the scripted tool and its record under one temporary directory. The
// fixture does not create the data folder itself: a test that wants it in a given state makes it
// first, otherwise the service has to.
class ScreenshotServiceTest : public ::testing::Test {
 protected:
  fs::path data() const { return tmp.path() / "data"; }
  fs::path folder() const { return data() / "screenshots"; }
  fs::path record() const { return tmp.path() / "args"; }

  // A selection tool that records its arguments, then runs `action` ("$3" is the file's path).
  fs::path tool(const std::string& action) {
    const fs::path path = tmp.path() / "select-tool";
    // The stream is a temporary and closes at the end of this statement, so the script is complete
    // and no longer open for writing when it is run. Each run truncates the record, which then
    // holds the arguments of the latest run, one per line.
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record().string() << "'\n" << action << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  // The default tool exits with 0 and writes nothing, which suits tests that take only silent
  // captures. The service gets a pointer to the fixture's screen, so images scripted after this
  // call still reach it.
  DesktopScreenshotService service(fs::path tool_path = "/bin/true") {
    DesktopScreenshotService::Options options;
    options.data_dir = data();
    options.selection_tool = std::move(tool_path);
    options.screen = &screen;
    // The pinned time is copied here, so `pinned_now` has to be set before this method is called;
    // a later change does not reach the service.
    if (pinned_now) options.now = [t = *pinned_now] { return t; };
    return DesktopScreenshotService(std::move(options));
  }

  std::vector<std::string> recorded_args() {
    std::vector<std::string> out;
    std::ifstream in(record());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  TempDir tmp;
  FakeScreenImageSource screen;
  std::optional<std::chrono::system_clock::time_point> pinned_now;
};

// Two layers are checked. The outer result says whether the tool could be run at all, and the
// inner optional holds a path only after exit 0 with data in the file. An abandoned selection, a
// non-zero exit and a signal are all successes without a path.
TEST_F(ScreenshotServiceTest, TheToolsOutcomes) {
  struct Case {
    const char* name;
    const char* action;
    bool path;       // answered with the path
    bool file_left;  // a file is in the folder afterwards
  };
  const Case cases[] = {
      {"exit 0 with a file", "printf 'png' > \"$3\"", true, true},
      // A tool that replaces the file still leaves a private one (the tool's umask).
      {"exit 0 with a replaced file", "rm -f \"$3\"; printf 'png' > \"$3\"", true, true},
      {"exit 0 without data (selection abandoned)", "exit 0", false, false},
      {"exit 0 after removing the file", "rm -f \"$3\"", false, false},
      {"non-zero exit after writing a file", "printf 'png' > \"$3\"; exit 1", false, true},
      {"ended by a signal", "kill -TERM $$", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting each case without the folder makes the file count below belong to this case alone.
    fs::remove_all(folder());
    auto result = service(tool(c.action)).capture_native();
    ASSERT_TRUE(result) << result.error();
    const auto names = names_in(folder());
    // Stopping here on a wrong count also protects the `*names.begin()` below, which would be
    // undefined on an empty set.
    ASSERT_EQ(names.size(), c.file_left ? 1u : 0u);
    const std::vector<std::string> args = recorded_args();
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], "-s");
    EXPECT_EQ(args[1], "-u");
    EXPECT_EQ(fs::path(args[2]).parent_path(), folder());
    EXPECT_TRUE(fs::path(args[2]).filename().string().starts_with("screenshot_"));
    if (c.path) {
      EXPECT_EQ(**result, args[2]);
    } else {
      EXPECT_FALSE(*result);
    }
    if (c.file_left) {
      // Also holds for the replaced file, which the shell creates anew: a redirection asks for
      // 0666, and a umask of 077 reduces that to 0600.
      EXPECT_EQ(mode_of(folder() / *names.begin()), 0600u);
    }
  }
}

TEST_F(ScreenshotServiceTest, AToolThatCannotBeStartedIsAnErrorAndLeavesNoFile) {
  // One absolute path that does not exist and one bare relative name. The expected text carries
  // the file name alone, without its directory.
  for (const fs::path& bad : {tmp.path() / "missing-tool", fs::path("relative-tool")}) {
    SCOPED_TRACE(bad);
    auto result = service(bad).capture_native();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Failed to launch " + bad.filename().string() + ": ")) << result.error();
    EXPECT_TRUE(names_in(folder()).empty());
  }
  // A file that is not executable.
  const fs::path plain = tmp.path() / "plain";
  // A stream creates files without execute bits, and exec refuses such a file even for root, so
  // the result does not depend on the user running the test.
  std::ofstream(plain) << "not a program";
  auto result = service(plain).capture_native();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to launch plain: Permission denied");
}

TEST_F(ScreenshotServiceTest, TheFolderIsPrivateAndTwoCapturesInOneMillisecondKeepBothFiles) {
  fs::create_directories(folder());
  // The folder exists beforehand with a wider mode, so the 0700 expected below can come only from
  // the service tightening an existing folder, not from creating it.
  fs::permissions(folder(), fs::perms(0755));
  pinned_now = std::chrono::system_clock::now();
  // The tool writes its own target path into the file, which lets the test tell the captures apart
  // by content. The path doubles as printf's format string, so it must not contain a percent sign.
  auto svc = service(tool("printf \"$3\" > \"$3\""));
  auto first = svc.capture_native();
  auto second = svc.capture_native();
  ASSERT_TRUE(first && *first && second && *second);
  EXPECT_NE(**first, **second);
  EXPECT_EQ(mode_of(folder()), 0700u);
  // Each file holds what its own capture wrote: the second did not write over the first.
  EXPECT_EQ(read_file(**first).value(), **first);
  EXPECT_EQ(read_file(**second).value(), **second);
  const std::string stem = fs::path(**first).stem().string();
  EXPECT_EQ(fs::path(**second).filename().string(), stem + "_2.png");
  // Compares the length alone: 11 + 8 + 1 + 6 + 1 + 3 = 30 characters.
  EXPECT_EQ(stem.size(), std::string("screenshot_YYYYMMDD_HHMMSS_mmm").size()) << stem;
  // A silent capture in the same millisecond has a name of its own kind.
  screen.set_image(std::nullopt, IconImage{2, 1, {0xff0000ffu, 0xff00ff00u}});
  auto silent = svc.capture_silent(std::nullopt);
  ASSERT_TRUE(silent && *silent);
  // The word "screenshot" has 10 characters, so the rest of the stem starts at the underscore
  // before the date. There is no "_2" here because the other prefix makes the name free.
  EXPECT_EQ(fs::path(**silent).filename().string(), "context" + stem.substr(10) + ".png");
  EXPECT_EQ(mode_of(**silent), 0600u);
}

TEST_F(ScreenshotServiceTest, CleanUpDeletesOnlyPngFilesOlderThanAWeek) {
  fs::create_directories(folder());
  const auto now = std::chrono::system_clock::now();
  // The limit is exclusive: a file whose time equals the cutoff stays, and one microsecond earlier
  // it goes.
  const auto cutoff = now - kScreenshotRetention;
  struct Entry {
    const char* name;
    std::chrono::system_clock::time_point mtime;
    bool stays;
  };
  // The later rows are all old enough to go and stay because of their names. The match is
  // case-sensitive and looks at the last extension, and ".png" by itself counts as a name without
  // an extension.
  const Entry entries[] = {
      {"old.png", cutoff - 1s, false},
      {"just_older.png", cutoff - 1us, false},
      {"at_cutoff.png", cutoff, true},
      {"recent.png", now - 1h, true},
      {"OLD.PNG", cutoff - 1h, true},
      {"old.jpg", cutoff - 1h, true},
      {"old", cutoff - 1h, true},
      {".png", cutoff - 1h, true},
      {"old.png.bak", cutoff - 1h, true},
  };
  for (const Entry& e : entries) {
    // The file has to be written and closed before its time is set, since a later write would move
    // the time back to the present.
    std::ofstream(folder() / e.name) << "x";
    set_mtime(folder() / e.name, e.mtime);
  }
  // A folder named like a PNG cannot be deleted as a file: a warning, and the rest go on.
  fs::create_directory(folder() / "album.png");
  // The folder is empty, so std::filesystem::remove would succeed on it. The warning expected
  // below depends on a deletion that refuses directories.
  set_mtime(folder() / "album.png", cutoff - 1h);
  // A link is judged by its own time, and deleting it leaves its target.
  std::ofstream(tmp.path() / "target.png") << "keep";
  // The target was written just now and lies outside the folder. If its time were used instead of
  // the link's, the link would look recent and stay.
  fs::create_symlink(tmp.path() / "target.png", folder() / "link.png");
  set_mtime(folder() / "link.png", cutoff - 1h);

  ScopedLogCapture logs;
  // Receives the same `now` that the table was built from, so the row exactly at the cutoff is
  // judged without any drift.
  cleanup_old_screenshots(folder(), now);
  const auto left = names_in(folder());
  for (const Entry& e : entries) EXPECT_EQ(left.contains(e.name), e.stays) << e.name;
  EXPECT_TRUE(left.contains("album.png"));
  EXPECT_FALSE(left.contains("link.png"));
  EXPECT_TRUE(fs::exists(tmp.path() / "target.png"));
  const auto warnings = logs->messages(LogLevel::Warn, "pexalo::services::screenshots");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("[SCREENSHOTS] Failed to remove old screenshot \"" +
                                      (folder() / "album.png").string() + "\": "))
      << warnings[0];

  // Every capture runs it first.
  std::ofstream(folder() / "old.png") << "x";
  // No time is pinned here, so the service reads the real clock; the extra minute keeps the file
  // clearly past the limit.
  set_mtime(folder() / "old.png", std::chrono::system_clock::now() - kScreenshotRetention - 1min);
  ASSERT_TRUE(service(tool("exit 1")).capture_native());
  EXPECT_FALSE(fs::exists(folder() / "old.png"));
}

TEST_F(ScreenshotServiceTest, SilentCaptureOfAWindowTheScreenOrNothing) {
  const IconImage window_image{3, 2, std::vector<uint32_t>(6, 0xff336699u)};
  // Two lookups are scripted: process 77 to its window, then that window to a picture. The picture
  // stored under nullopt is the whole screen. Their sizes, 3 by 2 and 4 by 4, let the PNG header
  // reveal which one was saved.
  screen.set_window(77, 0x1200007);
  screen.set_image(0x1200007, window_image);
  screen.set_image(std::nullopt, IconImage{4, 4, std::vector<uint32_t>(16, 0xff000000u)});
  auto svc = service();

  auto of_window = svc.capture_silent(77);
  ASSERT_TRUE(of_window && *of_window) << (of_window ? "no path" : of_window.error());
  EXPECT_EQ(png_size(**of_window), (std::pair<uint32_t, uint32_t>{3, 2}));
  EXPECT_TRUE(fs::path(**of_window).filename().string().starts_with("context_"));

  auto of_screen = svc.capture_silent(std::nullopt);
  ASSERT_TRUE(of_screen && *of_screen);
  EXPECT_EQ(png_size(**of_screen), (std::pair<uint32_t, uint32_t>{4, 4}));

  // An application without a window is never answered with the whole screen.
  auto windowless = svc.capture_silent(78);
  ASSERT_FALSE(windowless);
  EXPECT_EQ(windowless.error(), "No window of process 78 to capture");
  // Two grabs for three calls: the request for process 78 ended before any picture was asked for.
  EXPECT_EQ(screen.grabs(), (std::vector<std::optional<uint32_t>>{0x1200007, std::nullopt}));
  EXPECT_EQ(names_in(folder()).size(), 2u);

  // A display that cannot be read leaves no file behind.
  screen.fail("cannot open the X display :99");
  for (std::optional<uint32_t> pid : {std::optional<uint32_t>(77), std::optional<uint32_t>()}) {
    auto failed = svc.capture_silent(pid);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Failed to capture the screen: cannot open the X display :99");
  }
  EXPECT_EQ(names_in(folder()).size(), 2u);
}

TEST_F(ScreenshotServiceTest, FolderFailuresAreErrorsBeforeAnyToolRuns) {
  struct Case {
    const char* name;
    std::function<fs::path()> data_dir;
    const char* error_prefix;
  };
  // Each data directory is built by a function, so its set-up runs inside the loop. The byte e9
  // followed by the end of the name is an incomplete UTF-8 sequence.
  const Case cases[] = {
      {"no data directory", [] { return fs::path(); }, "Failed to resolve app data dir: "},
      {"data directory is a file",
       [this] {
         std::ofstream(tmp.path() / "file") << "x";
         return tmp.path() / "file";
       },
       "Failed to create screenshots dir: "},
      {"path that is not UTF-8",
       [this] { return tmp.path() / "caf\xe9"; },
       "Non-UTF-8 path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier record would look like a run of the tool in this case. Removing a file that does
    // not exist is no error.
    fs::remove(record());
    DesktopScreenshotService::Options options;
    options.data_dir = c.data_dir();
    options.selection_tool = tool("exit 0");
    options.screen = &screen;
    DesktopScreenshotService svc(std::move(options));
    auto native = svc.capture_native();
    ASSERT_FALSE(native);
    EXPECT_TRUE(native.error().starts_with(c.error_prefix)) << native.error();
    EXPECT_FALSE(fs::exists(record())) << "the tool ran";
  }
}

TEST_F(ScreenshotServiceTest, AToolStillRunningWhenTheProcessEndsIsStopped) {
  CancellationToken stopping;
  DesktopScreenshotService::Options options;
  options.data_dir = data();
  // The marker file tells the other thread that the tool is really running. With exec, sleep takes
  // over the shell's process, so stopping that process stops the sleep too and leaves no child
  // behind.
  options.selection_tool = tool("touch '" + (tmp.path() / "started").string() + "'; exec sleep 30");
  options.stopping = stopping;
  DesktopScreenshotService svc(std::move(options));
  // capture_native blocks until the tool ends, so the cancellation has to come from a second
  // thread.
  std::thread cancel([&] {
    test::wait_until([&] { return fs::exists(tmp.path() / "started"); });
    stopping.cancel();
  });
  const auto began = std::chrono::steady_clock::now();
  auto result = svc.capture_native();
  // Joined before the assertions, because a failing ASSERT returns at once and destroying a thread
  // that is still joinable terminates the program.
  cancel.join();
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  // Well below the tool's 30 seconds, which shows that it was stopped and did not simply finish.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
  EXPECT_TRUE(names_in(folder()).empty());
}

}  // namespace
}  // namespace pexalo
