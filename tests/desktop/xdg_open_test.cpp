/*
 * Points the opener at a recording shell script and checks that an address arrives unchanged as
 * one argument, with nothing in it executed. The script runs in a separate process, so the helpers
 * poll for its output and for the child's disappearance. A second test checks the error returned
 * when the program does not exist.
 */
#include "platform/linux/xdg_open.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/file_util.hpp"
#include "support/temp_dir.hpp"

namespace pexalo::linux_platform {
namespace {

using namespace std::chrono_literals;

// A stand-in for xdg-open that writes how many arguments it got and then each one, NUL-separated,
// to `out`.
std::filesystem::path write_recorder(const std::filesystem::path& dir, const std::filesystem::path& out) {
  const auto program = dir / "recorder";
  // printf repeats its format for every argument, so one address gives "1", NUL, the address, NUL.
  // Writing to a .tmp name and renaming it keeps the polling reader from seeing a half-written
  // file.
  std::ofstream(program) << "#!/bin/sh\n"
                         << "printf '%s\\0' \"$#\" \"$@\" > '" << out.string() << ".tmp'\n"
                         << "mv '" << out.string() << ".tmp' '" << out.string() << "'\n";
  ::chmod(program.c_str(), 0700);
  return program;
}

std::vector<std::string> wait_for_arguments(const std::filesystem::path& out) {
  // Waits about five seconds at most (500 times 10 ms). If the file never appears, the result is
  // an empty list and the caller's comparison fails.
  for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i) std::this_thread::sleep_for(10ms);
  std::vector<std::string> fields;
  const std::string text = read_file(out).value_or("");
  size_t start = 0;
  for (size_t nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1) {
    fields.push_back(text.substr(start, nul - start));
  }
  return fields;
}

// True once this process has no child left to reap (waitid without consuming anything).
bool all_children_reaped() {
  for (int i = 0; i < 500; ++i) {
    siginfo_t info{};
    // A running or finished but uncollected child makes this call succeed, so ECHILD shows that
    // other code has already reaped it.
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(XdgUrlOpener, HandsTheAddressOverAsOneArgumentWithoutAShellAndReapsTheChild) {
  TempDir tmp;
  const auto marker = tmp.path() / "injected";
  for (const std::string& url : std::vector<std::string>{
           std::string("https://app.example/auth/desktop?code=a%2Bb&x=1#top"),
        "https://a.example/$(touch " + marker.string() + ")",
        "https://a.example/;touch " + marker.string() + ";`touch " + marker.string() + "`",
        std::string("mailto:o'neil@example.com?subject=\"hi there\"&body=a|b>c")}) {
    SCOPED_TRACE(url);
    const auto out = tmp.path() / "args";
    // Without this, the next round would find the previous address's output at once and compare
    // against that.
    std::filesystem::remove(out);
    XdgUrlOpener opener(write_recorder(tmp.path(), out).string());
    ASSERT_TRUE(opener.open(url).has_value());
    EXPECT_EQ(wait_for_arguments(out), (std::vector<std::string>{"1", url}));
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_TRUE(all_children_reaped());
  }
}

TEST(XdgUrlOpener, ReportsAProgramThatCannotBeStarted) {
  XdgUrlOpener opener("/nonexistent/xdg-open");
  auto opened = opener.open("https://a.example/");
  ASSERT_FALSE(opened.has_value());
  // The exec failure must reach the caller as open()'s own error, including the system's text for
  // it.
  EXPECT_EQ(opened.error(), "cannot start /nonexistent/xdg-open: No such file or directory");
}

}  // namespace
}  // namespace pexalo::linux_platform
