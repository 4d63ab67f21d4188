// Peak memory of the read_audio_file command answering a file of the largest size it reads
// (READ_AUDIO_FILE_MAX_BYTES, 32 MiB). The file is written into an app data folder under the
// folder named by the first argument, every byte 255, so the reply text is the longest a file of
// that size can give (four characters a byte). The command is called through the dispatcher as a
// page's call arrives, and its reply text is written as the webview bridge writes it, while the
// command's value is still held. Prints the file's size, the reply text's size and the growth of
// the process's peak resident memory over the call. A measurement, not a test:
// bench/read_audio_file_peak.sh runs it.

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "commands/recording_misc.hpp"
#include "ipc/dispatcher.hpp"

namespace {

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double mib(double bytes) { return bytes / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
  using namespace pexalo;
  namespace fs = std::filesystem;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s WORK_FOLDER\n", argv[0]);
    return 2;
  }
  const fs::path data_dir = fs::path(argv[1]) / "data";
  const fs::path file = data_dir / "failed_chunks" / "bench" / "chunk.bin";
  fs::create_directories(file.parent_path());
  {
    // Written in small pieces, so that the peak before the call stays the program's own.
    const std::vector<char> piece(64 * 1024, static_cast<char>(0xff));
    std::ofstream out(file, std::ios::binary);
    for (uintmax_t left = READ_AUDIO_FILE_MAX_BYTES; left > 0;) {
      const size_t n = static_cast<size_t>(std::min<uintmax_t>(left, piece.size()));
      out.write(piece.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", file.c_str());
      return 1;
    }
  }

  App app;
  app.data_dir = data_dir;
  Dispatcher dispatcher(app);
  if (auto r = register_recording_misc_commands(dispatcher); !r) {
    std::fprintf(stderr, "cannot register the command: %s\n", r.error().c_str());
    return 1;
  }

  const long before = peak_rss_kib();
  size_t reply_size = 0;
  std::optional<std::string> error;
  dispatcher.invoke("read_audio_file", nlohmann::json{{"filePath", file.string()}}, "main",
                    [&](const CommandResult& result) {
                      if (!result) error = result.error();
                      const std::string text = command_reply_json(result);
                      reply_size = text.size();
                    });
  const long after = peak_rss_kib();
  if (error) {
    std::fprintf(stderr, "read_audio_file failed: %s\n", error->c_str());
    return 1;
  }
  const double file_size = static_cast<double>(fs::file_size(file));
  const double growth = static_cast<double>(after - before) * 1024.0;
  std::printf("file:  %.1f MiB (every byte 255)\n", mib(file_size));
  std::printf("reply: %.1f MiB of text\n", mib(static_cast<double>(reply_size)));
  std::printf("peak resident memory growth: %.1f MiB (file + reply text: %.1f MiB)\n", mib(growth),
              mib(file_size + static_cast<double>(reply_size)));
  return 0;
}
