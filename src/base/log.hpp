#pragma once
// Logging facade. Every record has a level, a target (the module path, or "webview" for lines
// forwarded from pages) and the message. Records go to every installed sink whose level allows
// them. Never log a token, an authorization header or a URL's query.

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pexalo {

enum class LogLevel { Debug = 0, Info = 1, Warn = 2, Error = 3 };

std::string_view log_level_name(LogLevel level);

struct LogRecord {
  LogLevel level;
  std::string target;
  std::string message;
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(const LogRecord& record) = 0;
  virtual void flush() {}
};

void log_message(LogLevel level, std::string_view target, std::string message);

// True when some installed sink takes records of `level`; lock-free, for hot paths that want to
// skip formatting a record nobody receives.
bool log_enabled(LogLevel level);

template <class... A>
void log_debug(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  log_message(LogLevel::Debug, target, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void log_info(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  log_message(LogLevel::Info, target, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void log_warn(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  log_message(LogLevel::Warn, target, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void log_error(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  log_message(LogLevel::Error, target, fmt::format(f, std::forward<A>(args)...));
}

// Sinks receive records at or above their own minimum level.
void add_log_sink(std::shared_ptr<LogSink> sink, LogLevel min_level);
void remove_log_sink(const std::shared_ptr<LogSink>& sink);
void flush_logs();

struct LogFileConfig {
  std::filesystem::path directory;       // the product's log directory
  std::string file_name = "pexalo.log";  // product name + ".log"
  size_t max_bytes = 5'000'000;          // past this the file starts over; no archived copies
  bool to_stdout = true;
  LogLevel min_level = LogLevel::Info;
};

// Installs the product's sink: standard output plus the log file. Returns the installed sink
// (already registered), or an error text when the file cannot be opened (stdout still works).
std::shared_ptr<LogSink> install_product_log_sink(const LogFileConfig& config, std::string* error = nullptr);

// Records every record; for tests.
class MemoryLogSink final : public LogSink {
 public:
  void write(const LogRecord& record) override;
  std::vector<LogRecord> records() const;
  // Messages at `level` (any target when `target` is empty).
  std::vector<std::string> messages(LogLevel level, std::string_view target = {}) const;
  bool contains(LogLevel level, std::string_view message) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
};

// Installs a MemoryLogSink for the lifetime of the object.
class ScopedLogCapture {
 public:
  explicit ScopedLogCapture(LogLevel min_level = LogLevel::Debug);
  ~ScopedLogCapture();
  MemoryLogSink& sink() { return *sink_; }
  const MemoryLogSink* operator->() const { return sink_.get(); }

 private:
  std::shared_ptr<MemoryLogSink> sink_;
};

}  // namespace pexalo
