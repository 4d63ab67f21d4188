/*
 * Routes log records to a process-wide list of sinks, each with its own minimum level. A record is
 * matched against the list under the registry's mutex and written after the mutex is released.
 * Adding or removing a sink also recomputes the lowest accepted level, which log_enabled reads
 * without locking. One sink forwards to spdlog for standard output and the log file; the other
 * keeps records in memory, and a scoped object registers and removes it.
 */
#include "base/log.hpp"

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace pexalo {

namespace {

struct SinkEntry {
  std::shared_ptr<LogSink> sink;
  LogLevel min_level;
};

struct Registry {
  std::mutex mutex;
  std::vector<SinkEntry> sinks;
  // Lowest minimum level among the sinks; above Error when there is none. Written under mutex.
  std::atomic<int> lowest_level{static_cast<int>(LogLevel::Error) + 1};

  // The caller holds `mutex`. Sinks at Info (1) and Warn (2) give 1; an empty list gives 4, so
  // log_enabled is false even for Error (3).
  void update_lowest_locked() {
    int lowest = static_cast<int>(LogLevel::Error) + 1;
    for (auto& e : sinks) lowest = std::min(lowest, static_cast<int>(e.min_level));
    lowest_level.store(lowest, std::memory_order_relaxed);
  }
};

// A function-local static is built on first use, so logging works during the start-up of other
// static objects, and C++ makes that first use thread-safe.
Registry& registry() {
  static Registry r;
  return r;
}

// Standard output plus the product's log file, through spdlog.
class ProductSink final : public LogSink {
 public:
  explicit ProductSink(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {}
  void write(const LogRecord& r) override {
    // The level goes into the text because the pattern set in install_product_log_sink prints only
    // date, time and message.
    logger_->log(to_spd(r.level), "[{}][{}] {}", r.target, log_level_name(r.level), r.message);
  }
  void flush() override { logger_->flush(); }

 private:
  static spdlog::level::level_enum to_spd(LogLevel l) {
    switch (l) {
      case LogLevel::Debug:
        return spdlog::level::debug;
      case LogLevel::Info:
        return spdlog::level::info;
      case LogLevel::Warn:
        return spdlog::level::warn;
      case LogLevel::Error:
        return spdlog::level::err;
    }
    return spdlog::level::info;
  }
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "DEBUG";
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Warn:
      return "WARN";
    case LogLevel::Error:
      return "ERROR";
  }
  return "INFO";
}

void log_message(LogLevel level, std::string_view target, std::string message) {
  auto& r = registry();
  // The shared_ptr copies keep each sink alive while it is written to, even if another thread
  // removes it meanwhile. Writing outside the lock lets a sink log, or add and remove sinks,
  // without deadlocking on the registry; a sink just removed may still get this record.
  std::vector<std::shared_ptr<LogSink>> targets;
  {
    std::lock_guard lock(r.mutex);
    for (auto& e : r.sinks) {
      if (level >= e.min_level) targets.push_back(e.sink);
    }
  }
  if (targets.empty()) return;
  LogRecord record{level, std::string(target), std::move(message)};
  for (auto& s : targets) s->write(record);
}

void add_log_sink(std::shared_ptr<LogSink> sink, LogLevel min_level) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Nothing checks for duplicates: a sink added twice gets each record twice, and remove_log_sink
  // erases both entries.
  r.sinks.push_back({std::move(sink), min_level});
  r.update_lowest_locked();
}

void remove_log_sink(const std::shared_ptr<LogSink>& sink) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.sinks, [&](const SinkEntry& e) { return e.sink == sink; });
  r.update_lowest_locked();
}

bool log_enabled(LogLevel level) {
  // Relaxed order is enough because this is only a hint: log_message compares the levels again
  // under the lock.
  return static_cast<int>(level) >= registry().lowest_level.load(std::memory_order_relaxed);
}

void flush_logs() {
  auto& r = registry();
  std::vector<std::shared_ptr<LogSink>> sinks;
  {
    std::lock_guard lock(r.mutex);
    for (auto& e : r.sinks) sinks.push_back(e.sink);
  }
  for (auto& s : sinks) s->flush();
}

std::shared_ptr<LogSink> install_product_log_sink(const LogFileConfig& config, std::string* error) {
  std::vector<spdlog::sink_ptr> sinks;
  if (config.to_stdout) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  try {
    std::error_code ec;
    // A failure left in `ec` is not reported here; it shows up when the file sink cannot open its
    // file and throws.
    std::filesystem::create_directories(config.directory, ec);
    // max_files = 0: a full file starts over and no archived copy is kept.
    sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        (config.directory / config.file_name).string(), config.max_bytes, 0));
  } catch (const std::exception& e) {
    // The logger is still built from whatever sinks were added before the failure, so the caller
    // gets a usable pointer and learns of the problem only through `error`.
    if (error) *error = e.what();
  }
  auto logger = std::make_shared<spdlog::logger>("pexalo", sinks.begin(), sinks.end());
  logger->set_pattern("[%Y-%m-%d][%H:%M:%S]%v");
  // spdlog lets everything through, which leaves the registry's minimum level as the one filter.
  logger->set_level(spdlog::level::trace);
  // Debug lines may stay buffered until a record at Info or above, or flush_logs, pushes them out.
  logger->flush_on(spdlog::level::info);
  auto sink = std::make_shared<ProductSink>(std::move(logger));
  add_log_sink(sink, config.min_level);
  return sink;
}

void MemoryLogSink::write(const LogRecord& record) {
  std::lock_guard lock(mutex_);
  records_.push_back(record);
}

std::vector<LogRecord> MemoryLogSink::records() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can read it while other threads go on logging.
  return records_;
}

std::vector<std::string> MemoryLogSink::messages(LogLevel level, std::string_view target) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& r : records_) {
    if (r.level == level && (target.empty() || r.target == target)) out.push_back(r.message);
  }
  return out;
}

bool MemoryLogSink::contains(LogLevel level, std::string_view message) const {
  std::lock_guard lock(mutex_);
  // The message must match in full; a substring is not enough.
  return std::any_of(records_.begin(), records_.end(),
                     [&](const LogRecord& r) { return r.level == level && r.message == message; });
}

void MemoryLogSink::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

ScopedLogCapture::ScopedLogCapture(LogLevel min_level) : sink_(std::make_shared<MemoryLogSink>()) {
  add_log_sink(sink_, min_level);
}

// Drops the registry's reference; without this the sink would go on collecting records for the
// life of the process.
ScopedLogCapture::~ScopedLogCapture() { remove_log_sink(sink_); }

}  // namespace pexalo
