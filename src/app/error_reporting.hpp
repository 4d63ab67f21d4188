#pragma once
// Error reporting to the error-reporting service: DSN parsing, a client that sends events as
// envelopes over the shared HTTP client, and the process-wide reporting hub with its scope
// (tags, user, breadcrumbs) and the fault handler.
//
// Ownership and threads:
// - ErrorReporting::global() is the process's hub. Its client slot is behind `client_mutex_`,
//   held only to swap or copy the shared pointer; its scope is behind `scope_mutex_`, held only to
//   read or change the scope. No lock is held while an event is sent.
// - A client owns a sender thread that posts queued envelopes; closing it sends what is queued
//   for at most the shutdown time-out. Replacing the client closes the old one off the calling
//   thread (on the given executor, else on a thread of its own).
// - The fault handler (std::terminate and exceptions that end an executor task) is installed at
//   most once per process; it reports through whichever client is current at the time of the
//   fault, waits for the send (at most the shutdown time-out) and then calls the handler it
//   replaced.

#include <chrono>
#include <cstdint>
#include <exception>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/http_client.hpp"

namespace pexalo {

class TaskExecutor;

// A parsed DSN: {scheme}://{public_key}[:{secret_key}]@{host}[:{port}]/[{path}/]{project_id}
struct Dsn {
  std::string scheme;  // "http" or "https"
  std::string public_key;
  std::optional<std::string> secret_key;
  std::string host;
  std::optional<uint16_t> port;
  std::string path;  // "" or "/prefix" (no trailing slash)
  std::string project_id;

  // The address events are posted to.
  std::string envelope_url() const;
  // The DSN without its secret part, as written into envelope headers.
  std::string to_string() const;
  bool operator==(const Dsn&) const = default;
};

// Parses a DSN; the error is a short English text naming what is wrong.
std::expected<Dsn, std::string> parse_dsn(std::string_view text);

enum class ReportLevel { Debug, Info, Warning, Error, Fatal };
std::string_view report_level_name(ReportLevel level);

struct ClientOptions {
  std::string release;
  std::string environment;
  double sample_rate = 1.0;         // share of error events sent
  double traces_sample_rate = 1.0;  // kept for completeness; no traces are produced here
  bool attach_stacktrace = true;    // message events carry the stack of the reporting thread
  bool default_integrations = true; // operating-system and application contexts
  bool send_default_pii = false;    // no host name or address is added to events
  bool auto_session_tracking = false;
  bool trim_backtraces = true;      // frames of the reporting machinery are left out
  bool debug = false;
  size_t max_breadcrumbs = 100;
  std::chrono::milliseconds shutdown_timeout{2000};
  std::chrono::milliseconds request_timeout{10000};
  size_t max_queued_envelopes = 100;
};

using Tags = std::map<std::string, std::string>;

struct Breadcrumb {
  std::string category;
  std::string message;
  ReportLevel level = ReportLevel::Info;
  std::map<std::string, std::string> data;
  std::optional<SystemTime> timestamp;  // filled when added
};

struct UserContext {
  std::optional<std::string> id;
  std::optional<std::string> username;
  std::optional<std::string> email;
  bool operator==(const UserContext&) const = default;
};

struct StackFrame {
  uintptr_t address = 0;
  std::string function;  // demangled symbol, when known
  std::string module;    // the object file, when known
};

// The stack of the calling thread, innermost frame first, without the frames of this module
// when `trim` is set.
std::vector<StackFrame> capture_stack(bool trim);

// One client bound to one DSN. Safe to use from any thread.
class ErrorReportingClient {
 public:
  ErrorReportingClient(Dsn dsn, ClientOptions options, std::shared_ptr<HttpClient> http = {});
  ~ErrorReportingClient();  // closes
  ErrorReportingClient(const ErrorReportingClient&) = delete;
  ErrorReportingClient& operator=(const ErrorReportingClient&) = delete;

  const Dsn& dsn() const { return dsn_; }
  const ClientOptions& options() const { return options_; }

  // Queues an envelope for the sender thread. False when closed or the queue is full.
  bool enqueue(std::string envelope);
  // Posts an envelope on the calling thread, waiting at most `timeout`; used on the fault path,
  // where the sender thread may be unusable.
  bool send_now(const std::string& envelope, std::chrono::milliseconds timeout) const;
  // Waits (real time) until everything queued so far has been posted; false on time-out.
  bool flush(std::chrono::milliseconds timeout);
  // Sends what is queued for at most the shutdown time-out, then stops. Idempotent.
  void close();
  bool closed() const;
  // Envelopes posted so far (answered by the peer, whatever the status).
  uint64_t sent_count() const;

 private:
  struct Shared;
  Dsn dsn_;
  ClientOptions options_;
  std::shared_ptr<Shared> shared_;
};

struct ReportingConfig {
  std::string dsn;
  std::string release;
  std::string environment;
  std::string build_target;
};

class ErrorReporting {
 public:
  ErrorReporting();
  ~ErrorReporting();

  // The process's hub; every report of the program goes through it.
  static ErrorReporting& global();

  // Starts reporting with a new client, replacing (and closing, off this thread) the current one.
  // Rejections: "Sentry DSN is empty", "Invalid Sentry DSN: {}", "Failed to lock Sentry guard: {}";
  // each leaves the current client in force.
  std::expected<void, std::string> init(const ReportingConfig& config, TaskExecutor* closer = nullptr);

  bool active() const;
  std::shared_ptr<ErrorReportingClient> current_client() const;

  // Scope. set_user and set_tag change nothing while no client is active; breadcrumbs are kept
  // (up to the client's limit) only while one is.
  void set_user(UserContext user);
  void set_tag(std::string key, std::string value);
  void add_breadcrumb(Breadcrumb crumb);
  std::optional<UserContext> user() const;
  Tags tags() const;

  // Reports; each returns the event id, or nothing when no client is active (the report is
  // discarded) or the event was not queued. `tags` are added to the scope's tags for this event.
  std::optional<std::string> capture_message(std::string_view message, ReportLevel level = ReportLevel::Error,
                                             const Tags& tags = {});
  std::optional<std::string> capture_error(std::string_view type, std::string_view value,
                                           ReportLevel level = ReportLevel::Error, const Tags& tags = {});
  // An exception that ended a thread or task; sent on the calling thread and waited for.
  std::optional<std::string> capture_fault(std::string_view mechanism, std::exception_ptr error,
                                           std::string_view context = {});

  // Waits until the current client has posted what it holds.
  bool flush(std::chrono::milliseconds timeout);

  // Closes the client and clears the scope; the process then reports nothing until the next init.
  // For tests and orderly shutdown.
  void shutdown();

 private:
  struct Event;
  std::optional<std::string> capture(Event event, bool wait);
  std::string build_envelope(const ErrorReportingClient& client, Event& event, bool block_on_scope);

  mutable std::mutex client_mutex_;
  std::shared_ptr<ErrorReportingClient> client_;
  mutable std::mutex scope_mutex_;
  Tags tags_;
  std::optional<UserContext> user_;
  std::vector<Breadcrumb> breadcrumbs_;
};

// Installs the process's fault handler once; later calls do nothing. Returns true on the call
// that installed it.
bool install_fault_handler();
bool fault_handler_installed();

// Shorthands on the global hub, for the services.
inline std::optional<std::string> report_message(std::string_view message, ReportLevel level = ReportLevel::Error,
                                                 const Tags& tags = {}) {
  return ErrorReporting::global().capture_message(message, level, tags);
}
inline std::optional<std::string> report_error(std::string_view type, std::string_view value,
                                               ReportLevel level = ReportLevel::Error, const Tags& tags = {}) {
  return ErrorReporting::global().capture_error(type, value, level, tags);
}
inline void add_report_breadcrumb(Breadcrumb crumb) { ErrorReporting::global().add_breadcrumb(std::move(crumb)); }
inline void set_report_tag(std::string key, std::string value) {
  ErrorReporting::global().set_tag(std::move(key), std::move(value));
}

// The functions behind the commands.
std::expected<void, std::string> init_error_reporting_with_dsn(const std::string& dsn, const std::string& release,
                                                               const std::string& environment,
                                                               const std::string& build_target,
                                                               TaskExecutor* closer = nullptr);
void set_user_context(std::optional<std::string> user_id, std::optional<std::string> username,
                      std::optional<std::string> email);

}  // namespace pexalo
