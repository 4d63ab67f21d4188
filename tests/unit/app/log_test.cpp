/*
 * Exercises the file log sink and the in-memory log capture through the public logging calls. The
 * file tests install a sink, log, flush and remove it, and look at the folder or the file
 * afterwards, so no line is still pending when they read. The capture test needs no flush: it
 * queries the recorded messages directly.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/log.hpp"
#include "support/temp_dir.hpp"

namespace pexalo {
namespace {

TEST(ProductLogSink, FileIsCappedAndOnlyTheCurrentFileRemains) {
  TempDir dir;
  LogFileConfig config;
  config.directory = dir.path() / "logs";
  config.max_bytes = 2000;
  config.to_stdout = false;
  auto sink = install_product_log_sink(config);
  // Each message has 36 to 38 characters, so 200 of them carry 7490 bytes of text, more than three
  // times the 2000-byte cap. The limit is therefore certain to be reached during the loop.
  for (int i = 0; i < 200; ++i) log_info("pexalo::test", "line number {} with some padding text", i);
  flush_logs();
  remove_log_sink(sink);

  std::vector<std::string> files;
  for (auto& e : std::filesystem::directory_iterator(config.directory)) files.push_back(e.path().filename());
  ASSERT_EQ(files, std::vector<std::string>{"pexalo.log"});
  EXPECT_LE(std::filesystem::file_size(config.directory / "pexalo.log"), 2000u);
}

TEST(ProductLogSink, DebugIsBelowTheMinimumLevelAndLinesCarryTheTarget) {
  TempDir dir;
  LogFileConfig config;
  config.directory = dir.path();
  config.to_stdout = false;
  auto sink = install_product_log_sink(config);
  log_debug("pexalo::test", "hidden");
  log_warn("webview", "shown");
  flush_logs();
  remove_log_sink(sink);
  std::ifstream in(dir.path() / "pexalo.log");
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content.find("hidden"), std::string::npos);
  EXPECT_NE(content.find("[webview][WARN] shown"), std::string::npos);
}

TEST(MemoryLogSink, CapturesExactLines) {
  ScopedLogCapture capture;
  log_error("pexalo::x", "Failed to show window: {}", "gone");
  EXPECT_TRUE(capture->contains(LogLevel::Error, "Failed to show window: gone"));
  EXPECT_EQ(capture->messages(LogLevel::Error, "pexalo::x").size(), 1u);
}

}  // namespace
}  // namespace pexalo
