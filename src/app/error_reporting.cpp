/*
 * Turns messages, errors and uncaught exceptions into JSON envelopes and posts them over HTTP to
 * the address derived from a DSN. An ordinary report passes through the hub, which samples it,
 * attaches a stack, merges in the shared scope and hands the text to the current client's queue,
 * where a worker thread sends it. A fault takes the same path but is posted on the failing thread,
 * and it waits only briefly for the hub's own two mutexes. The hub's client slot and its scope
 * have separate mutexes that are never held together. Nothing is reported until init has put a
 * client in the slot, and init also installs the fault handler.
 */
#include "app/error_reporting.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fmt/format.h>
#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <nlohmann/json.hpp>
#include <random>
#include <system_error>
#include <thread>
#include <typeinfo>

#include "base/executor.hpp"
#include "base/log.hpp"
#include "base/text_bounds.hpp"
#include "build_config.hpp"

namespace pexalo {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view kTarget = "pexalo::error_reporting";
// Wire constants of the error-reporting service's ingest protocol.
constexpr std::string_view kProtocolVersion = "7";
constexpr std::string_view kAuthHeader = "X-Sentry-Auth";
constexpr std::string_view kAuthScheme = "Sentry";
constexpr std::string_view kEnvelopeContentType = "application/x-sentry-envelope";
constexpr std::string_view kClientName = "pexalo.native";

// The lambda takes unsigned char because std::isdigit is undefined for negative char values. Empty
// text is rejected, so callers may pass an accepted string to std::stoul once its length is
// bounded.
bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Builds 32 lowercase hex digits from two 64-bit draws. The generator is thread_local, so threads
// need no lock to share it. The masks overwrite only the version and variant bits: if the low 16
// bits of hi are 0xabcd they become 0x4bcd, and the first digit of the second half is 8, 9, a or
// b.
std::string random_event_id() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  const uint64_t hi = rng();
  const uint64_t lo = rng();
  // A version-4 UUID without dashes.
  const uint64_t hi_v4 = (hi & 0xffffffffffff0fffULL) | 0x0000000000004000ULL;
  const uint64_t lo_v4 = (lo & 0x3fffffffffffffffULL) | 0x8000000000000000ULL;
  return fmt::format("{:016x}{:016x}", hi_v4, lo_v4);
}

// Formats a time in UTC with milliseconds: 1500 ms after the epoch gives 1970-01-01T00:00:01.500Z.
// gmtime_r fills a local struct, which keeps this usable from several threads at once, unlike
// gmtime with its shared buffer.
std::string rfc3339(SystemTime t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
}

// Falls back to the raw name when demangling fails, which is the normal case for plain C symbols.
// A null name gives an empty string.
std::string demangle(const char* name) {
  if (!name) return {};
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string result = status == 0 && out ? out : name;
  // __cxa_demangle allocates its result with malloc, so it must be released with free, after the
  // copy into result. On failure out is null, and free accepts that.
  std::free(out);
  return result;
}

// Takes a mutex without ever blocking for long: the fault path may run while this very thread
// (or a thread that no longer exists after a fork) holds it.
bool lock_briefly(std::unique_lock<std::mutex>& lock) {
  // Up to 200 attempts with a 1 ms sleep after each give up after roughly 0.2 s or a little more.
  // The caller must pass a lock that does not own its mutex yet, and must handle false by going on
  // without the guarded data.
  for (int i = 0; i < 200; ++i) {
    if (lock.try_lock()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

json frames_json(const std::vector<StackFrame>& frames) {
  // The protocol lists frames outermost first.
  json out = json::array();
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    // The address is written as a hex string, so 4096 becomes "0x1000". Function and package are
    // left out when the symbol lookup found nothing, rather than sent as empty strings.
    json f{{"instruction_addr", fmt::format("0x{:x}", it->address)}};
    if (!it->function.empty()) f["function"] = it->function;
    if (!it->module.empty()) f["package"] = it->module;
    out.push_back(std::move(f));
  }
  return out;
}

json os_context() {
  json os{{"name", "Linux"}};
  utsname u{};
  // If uname fails, the context still goes out with the name alone.
  if (uname(&u) == 0) {
    os["version"] = u.release;
    os["kernel_version"] = u.version;
  }
  return os;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// DSN

std::expected<Dsn, std::string> parse_dsn(std::string_view text) {
  if (text.empty()) return std::unexpected("empty DSN");
  // The public key ends up in a request header and the host in a URL, so line breaks and other
  // control characters are refused before anything is split.
  for (unsigned char c : text) {
    if (std::isspace(c) || std::iscntrl(c)) return std::unexpected("DSN contains whitespace or control characters");
  }
  const auto sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::unexpected("missing scheme");
  Dsn dsn;
  dsn.scheme = std::string(text.substr(0, sep));
  // The scheme is lowercased before the comparison, so "HTTPS" is accepted and stored as "https".
  std::transform(dsn.scheme.begin(), dsn.scheme.end(), dsn.scheme.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (dsn.scheme != "http" && dsn.scheme != "https") {
    return std::unexpected(fmt::format("unsupported scheme: {}", bounded_text(dsn.scheme)));
  }
  std::string_view rest = text.substr(sep + 3);
  // With queries and fragments ruled out, whatever follows the last slash can be read as the
  // project id.
  if (rest.find_first_of("?#") != std::string_view::npos) return std::unexpected("unexpected query or fragment");

  // When there is no slash, substr(0, npos) takes the whole rest as the authority and the path
  // stays empty, which later fails as a missing project id.
  const auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);

  // The last '@' separates user info from host, so an earlier '@' stays in the user info part.
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::unexpected("missing public key");
  std::string_view userinfo = authority.substr(0, at);
  std::string_view hostport = authority.substr(at + 1);
  const auto colon = userinfo.find(':');
  dsn.public_key = std::string(userinfo.substr(0, colon));
  if (dsn.public_key.empty()) return std::unexpected("missing public key");
  // An empty secret after the colon is treated like no secret at all, so secret_key never holds an
  // empty string here.
  if (colon != std::string_view::npos) {
    std::string_view secret = userinfo.substr(colon + 1);
    if (!secret.empty()) dsn.secret_key = std::string(secret);
  }

  std::string_view host = hostport;
  std::string_view port;
  // A bracketed IPv6 host contains colons itself, so the port is looked for only behind the
  // closing bracket. The brackets stay part of the host, which lets the URL builders append
  // ":port" directly.
  if (!hostport.empty() && hostport.front() == '[') {
    const auto close = hostport.find(']');
    if (close == std::string_view::npos) return std::unexpected("invalid host");
    host = hostport.substr(0, close + 1);
    std::string_view after = hostport.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::unexpected("invalid host");
      port = after.substr(1);
      if (port.empty()) return std::unexpected("invalid port: ");
    }
  } else if (const auto pc = hostport.find(':'); pc != std::string_view::npos) {
    host = hostport.substr(0, pc);
    port = hostport.substr(pc + 1);
    // A colon with nothing after it is an error, so from here on an empty port can only mean that
    // none was given.
    if (port.empty()) return std::unexpected("invalid port: ");
  }
  if (host.empty() || host == "[]") return std::unexpected("missing host");
  dsn.host = std::string(host);
  if (!port.empty()) {
    // The order of these checks matters: the digit and length tests run first, so std::stoul sees
    // at most five digits and cannot throw. 0 and 65536 are rejected, 65535 is accepted.
    if (!is_digits(port) || port.size() > 5 || std::stoul(std::string(port)) == 0 ||
        std::stoul(std::string(port)) > 65535) {
      return std::unexpected(fmt::format("invalid port: {}", bounded_text(port)));
    }
    dsn.port = static_cast<uint16_t>(std::stoul(std::string(port)));
  }

  // The path splits at its last slash: "/pre/42" gives project "42" and path "/pre", "/42" gives
  // project "42" and an empty path. A trailing slash, as in "/42/", leaves an empty project and is
  // rejected.
  const auto last = path.rfind('/');
  std::string_view project = last == std::string_view::npos ? std::string_view{} : path.substr(last + 1);
  if (project.empty()) return std::unexpected("missing project id");
  if (!is_digits(project)) return std::unexpected(fmt::format("invalid project id: {}", bounded_text(project)));
  dsn.project_id = std::string(project);
  // last cannot be npos here, because a path without a slash has already been turned away as a
  // missing project id.
  dsn.path = std::string(path.substr(0, last));
  return dsn;
}

// The path prefix goes before "/api": path "/pre" with project "42" ends in
// "/pre/api/42/envelope/". The path carries its own leading slash or is empty, so no double slash
// arises.
std::string Dsn::envelope_url() const {
  std::string url = fmt::format("{}://{}", scheme, host);
  if (port) url += fmt::format(":{}", *port);
  return url + fmt::format("{}/api/{}/envelope/", path, project_id);
}

std::string Dsn::to_string() const {
  std::string s = fmt::format("{}://{}@{}", scheme, public_key, host);
  if (port) s += fmt::format(":{}", *port);
  return s + fmt::format("{}/{}", path, project_id);
}

std::string_view report_level_name(ReportLevel level) {
  switch (level) {
    case ReportLevel::Debug:
      return "debug";
    case ReportLevel::Info:
      return "info";
    case ReportLevel::Warning:
      return "warning";
    case ReportLevel::Error:
      return "error";
    case ReportLevel::Fatal:
      return "fatal";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer; such a
  // value is reported as an error.
  return "error";
}

// ---------------------------------------------------------------------------------------------
// Stacks

__attribute__((noinline)) std::vector<StackFrame> capture_stack(bool trim) {
  void* addresses[64];
  const int n = backtrace(addresses, 64);
  std::vector<StackFrame> frames;
  // Frame 0 is this function.
  for (int i = 1; i < n; ++i) {
    StackFrame f;
    f.address = reinterpret_cast<uintptr_t>(addresses[i]);
    Dl_info info{};
    // If the lookup fails the frame is still kept, with its address alone.
    if (dladdr(addresses[i], &info)) {
      if (info.dli_sname) f.function = demangle(info.dli_sname);
      if (info.dli_fname) f.module = info.dli_fname;
    }
    frames.push_back(std::move(f));
  }
  if (trim) {
    // Leave out the innermost frames that belong to the reporting machinery.
    auto internal = [](const StackFrame& f) {
      // The last two names are searched for anywhere in the text because those functions sit in an
      // unnamed namespace, which shows up in their demangled names. When one of the listed
      // functions or the class is renamed, its string here must follow.
      return f.function.starts_with("pexalo::ErrorReporting") || f.function.starts_with("pexalo::report_") ||
             f.function.starts_with("pexalo::capture_stack") || f.function.find("on_terminate") != std::string::npos ||
             f.function.find("on_task_exception") != std::string::npos;
    };
    // Only the unbroken run of matching frames at the innermost end is erased. A matching frame
    // further out stays, and a frame without a known name ends the run. If every frame matches,
    // the stack becomes empty.
    auto first_kept = std::find_if_not(frames.begin(), frames.end(), internal);
    frames.erase(frames.begin(), first_kept);
  }
  return frames;
}

// ---------------------------------------------------------------------------------------------
// Client

struct ErrorReportingClient::Shared {
  std::mutex mutex;
  // Serves both directions: it wakes the worker for new envelopes or a stop, and it wakes flush
  // when a send ends. Notifications therefore go to all waiters, since waking just one might reach
  // the wrong side.
  std::condition_variable cv;
  std::deque<std::string> queue;
  bool in_flight = false;
  bool stop = false;
  bool closed = false;
  bool worker_done = false;
  std::atomic<uint64_t> sent{0};
  std::shared_ptr<HttpClient> http;
  std::string url;
  std::string auth;
  std::chrono::milliseconds request_timeout{10000};
  std::thread worker;

  // Runs without the mutex, since the request may take as long as the time-out. True means that a
  // response came back; its status is not examined.
  bool post(const std::string& envelope, std::chrono::milliseconds timeout) {
    HttpRequest req;
    req.method = "POST";
    req.url = url;
    req.headers = {{std::string(kAuthHeader), auth}, {"Content-Type", std::string(kEnvelopeContentType)}};
    req.body = envelope;
    req.timeout = timeout;
    auto res = http->send(req);
    if (!res) return false;
    sent.fetch_add(1);
    return true;
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      cv.wait(lock, [&] { return stop || !queue.empty(); });
      // A stop wins over a filled queue: whatever is still waiting is not sent.
      if (queue.empty() || stop) break;
      std::string envelope = std::move(queue.front());
      queue.pop_front();
      // Set under the same lock as the pop. Otherwise flush could see an empty queue with nothing
      // in flight while this envelope had yet to be posted.
      in_flight = true;
      lock.unlock();
      // The result is not used, so an envelope that fails here is dropped and not queued again.
      post(envelope, request_timeout);
      lock.lock();
      in_flight = false;
      cv.notify_all();
    }
    worker_done = true;
    cv.notify_all();
  }
};

ErrorReportingClient::ErrorReportingClient(Dsn dsn, ClientOptions options, std::shared_ptr<HttpClient> http)
    : dsn_(std::move(dsn)), options_(std::move(options)), shared_(std::make_shared<Shared>()) {
  // A caller may pass its own HTTP client; without one a new one is made for this client alone.
  shared_->http = http ? std::move(http) : std::make_shared<HttpClient>();
  shared_->url = dsn_.envelope_url();
  shared_->auth = fmt::format("{} sentry_version={}, sentry_client={}/{}, sentry_key={}", kAuthScheme,
                              kProtocolVersion, kClientName, build::kVersion, dsn_.public_key);
  shared_->request_timeout = options_.request_timeout;
  // The thread captures a copy of the shared pointer, not this, so a detached worker still has
  // valid state after the client is destroyed. It starts last, once the fields it reads are set.
  auto shared = shared_;
  shared_->worker = std::thread([shared] { shared->run(); });
}

// Without the close, the worker would keep waiting on the condition variable and hold the shared
// state for good.
ErrorReportingClient::~ErrorReportingClient() { close(); }

bool ErrorReportingClient::enqueue(std::string envelope) {
  std::lock_guard lock(shared_->mutex);
  // When the queue is full, the new envelope is refused and the older ones keep their places.
  if (shared_->closed || shared_->stop || shared_->queue.size() >= options_.max_queued_envelopes) return false;
  shared_->queue.push_back(std::move(envelope));
  shared_->cv.notify_all();
  return true;
}

// Bypasses the queue and its lock, so it works whether or not the worker is running, and flush
// does not wait for it.
bool ErrorReportingClient::send_now(const std::string& envelope, std::chrono::milliseconds timeout) const {
  return shared_->post(envelope, timeout);
}

bool ErrorReportingClient::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(shared_->mutex);
  auto shared = shared_;
  // Both conditions are needed because the envelope being posted has already left the queue.
  // Envelopes added during the wait must be sent too before this returns true.
  return shared->cv.wait_for(lock, timeout, [&] { return shared->queue.empty() && !shared->in_flight; });
}

void ErrorReportingClient::close() {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->closed) return;
  }
  // Called without the lock held, since flush takes the same mutex itself. Its result does not
  // matter: whatever is left after the time-out is discarded below.
  flush(options_.shutdown_timeout);
  std::thread worker;
  bool done = false;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
    shared_->queue.clear();
    shared_->cv.notify_all();
    // Moving the handle out under the lock means that of two simultaneous close calls only one
    // gets a joinable thread; the other finds an empty handle and skips the join.
    worker = std::move(shared_->worker);
    // With stop set and no request running, the worker can only wake and leave its loop, so the
    // join is short. With a request running, the join could last until the request time-out.
    done = !shared_->in_flight;
  }
  if (worker.joinable()) {
    // A request still in flight past the shutdown time-out finishes on its own; the worker holds
    // the shared state, so leaving it is safe.
    if (done && worker.get_id() != std::this_thread::get_id()) {
      worker.join();
    } else {
      worker.detach();
    }
  }
  std::lock_guard lock(shared_->mutex);
  shared_->closed = true;
}

bool ErrorReportingClient::closed() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->closed;
}

uint64_t ErrorReportingClient::sent_count() const { return shared_->sent.load(); }

// ---------------------------------------------------------------------------------------------
// Hub

struct ErrorReporting::Event {
  ReportLevel level = ReportLevel::Error;
  std::optional<std::string> message;
  std::optional<std::string> exception_type;
  std::optional<std::string> exception_value;
  std::optional<std::string> mechanism;  // set for faults: not handled by the program
  Tags tags;
  std::vector<StackFrame> stack;
  std::string id = random_event_id();
};

ErrorReporting::ErrorReporting() = default;
ErrorReporting::~ErrorReporting() = default;

ErrorReporting& ErrorReporting::global() {
  // Never destroyed: the fault handler may run while the process ends.
  static ErrorReporting* hub = new ErrorReporting();
  return *hub;
}

std::expected<void, std::string> ErrorReporting::init(const ReportingConfig& config, TaskExecutor* closer) {
  if (config.dsn.empty()) {
    log_warn(kTarget, "Sentry DSN is empty, error tracking will be disabled");
    return std::unexpected("Sentry DSN is empty");
  }
  log_info(kTarget, "Initializing Sentry error tracking...");
  auto dsn = parse_dsn(config.dsn);
  // Parsing comes before anything is changed, so a bad DSN leaves both the current client and the
  // fault handler as they were.
  if (!dsn) return std::unexpected(fmt::format("Invalid Sentry DSN: {}", dsn.error()));

  ClientOptions options;
  options.release = config.release;
  options.environment = config.environment;
  auto client = std::make_shared<ErrorReportingClient>(std::move(*dsn), std::move(options));

  install_fault_handler();

  std::shared_ptr<ErrorReportingClient> previous;
  try {
    std::unique_lock lock(client_mutex_);
    previous = std::exchange(client_, client);
  } catch (const std::system_error& e) {
    // The new client already has a running worker, which has to be stopped when the client cannot
    // be put in the slot.
    client->close();
    return std::unexpected(fmt::format("Failed to lock Sentry guard: {}", e.what()));
  }
  if (previous) {
    // Closing waits up to the shutdown time-out for queued events; never on the caller's thread.
    auto close = [previous]() mutable {
      previous->close();
      previous.reset();
    };
    if (closer) {
      closer->spawn(std::move(close), "error-reporting-close");
    } else {
      std::thread(std::move(close)).detach();
    }
  }
  {
    std::lock_guard lock(scope_mutex_);
    // Written straight to the scope rather than through set_tag. Tags, user and breadcrumbs from
    // before are not cleared here, so they carry over to the new client.
    tags_["build_target"] = config.build_target;
  }
  log_info(kTarget, "Sentry initialized successfully");
  return {};
}

bool ErrorReporting::active() const { return current_client() != nullptr; }

// Returns a copy of the pointer, so a caller can go on using the client even if init or shutdown
// empties the slot in the meantime.
std::shared_ptr<ErrorReportingClient> ErrorReporting::current_client() const {
  std::lock_guard lock(client_mutex_);
  return client_;
}

void ErrorReporting::set_user(UserContext user) {
  if (!active()) return;
  std::lock_guard lock(scope_mutex_);
  // Replaces the whole user; fields missing from the new one are not filled in from the old.
  user_ = std::move(user);
}

void ErrorReporting::set_tag(std::string key, std::string value) {
  if (!active()) return;
  std::lock_guard lock(scope_mutex_);
  tags_[std::move(key)] = std::move(value);
}

void ErrorReporting::add_breadcrumb(Breadcrumb crumb) {
  auto client = current_client();
  if (!client) return;
  const size_t limit = client->options().max_breadcrumbs;
  if (!crumb.timestamp) crumb.timestamp = std::chrono::system_clock::now();
  std::lock_guard lock(scope_mutex_);
  breadcrumbs_.push_back(std::move(crumb));
  // Drops the oldest entries from the front: with a limit of 100, adding the 101st erases one. The
  // limit is read before the scope lock is taken, so the two hub mutexes are not nested.
  if (breadcrumbs_.size() > limit) {
    breadcrumbs_.erase(breadcrumbs_.begin(), breadcrumbs_.begin() + static_cast<long>(breadcrumbs_.size() - limit));
  }
}

std::optional<UserContext> ErrorReporting::user() const {
  std::lock_guard lock(scope_mutex_);
  return user_;
}

Tags ErrorReporting::tags() const {
  std::lock_guard lock(scope_mutex_);
  return tags_;
}

std::optional<std::string> ErrorReporting::capture_message(std::string_view message, ReportLevel level,
                                                           const Tags& tags) {
  Event e;
  e.level = level;
  e.message = std::string(message);
  e.tags = tags;
  return capture(std::move(e), false);
}

std::optional<std::string> ErrorReporting::capture_error(std::string_view type, std::string_view value,
                                                         ReportLevel level, const Tags& tags) {
  Event e;
  e.level = level;
  e.exception_type = std::string(type);
  e.exception_value = std::string(value);
  e.tags = tags;
  return capture(std::move(e), false);
}

std::optional<std::string> ErrorReporting::capture_fault(std::string_view mechanism, std::exception_ptr error,
                                                         std::string_view context) {
  Event e;
  // Only "terminate" is fatal, and fatal events skip sampling in capture. Other mechanisms are
  // errors and can be sampled out.
  e.level = mechanism == "terminate" ? ReportLevel::Fatal : ReportLevel::Error;
  e.mechanism = std::string(mechanism);
  if (error) {
    try {
      // Rethrowing is the way to look inside an exception_ptr. typeid on the caught reference
      // gives the dynamic type, so a derived exception is reported under its own name and not as
      // std::exception.
      std::rethrow_exception(error);
    } catch (const std::exception& ex) {
      e.exception_type = demangle(typeid(ex).name());
      e.exception_value = ex.what();
    } catch (...) {
      e.exception_type = "unknown exception";
      e.exception_value = "an exception of unknown type";
    }
  } else {
    e.exception_type = std::string(mechanism);
    e.exception_value = "std::terminate called without an active exception";
  }
  if (!context.empty()) e.tags["fault_context"] = std::string(context);
  return capture(std::move(e), true);
}

// The wait flag marks the fault path: it selects brief locking for the slot and the scope, and a
// direct post in place of the queue. Nothing is returned if there is no open client, the slot's
// lock could not be had, the event was sampled out, or the hand-over failed.
std::optional<std::string> ErrorReporting::capture(Event event, bool wait) {
  std::shared_ptr<ErrorReportingClient> client;
  {
    std::unique_lock lock(client_mutex_, std::defer_lock);
    if (wait) {
      if (!lock_briefly(lock)) return std::nullopt;
    } else {
      lock.lock();
    }
    client = client_;
  }
  if (!client || client->closed()) return std::nullopt;
  const ClientOptions& options = client->options();
  if (event.level != ReportLevel::Fatal && options.sample_rate < 1.0) {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    // The draw lies in [0, 1), so a rate of 0.25 keeps draws below 0.25, about a quarter of the
    // events, and a rate of 0 keeps none.
    if (std::uniform_real_distribution<double>(0.0, 1.0)(rng) >= options.sample_rate) return std::nullopt;
  }
  // Taken after sampling, so dropped events do not pay for it, and on this thread, because the
  // stack belongs to the reporting code. Faults get a stack even when attach_stacktrace is off.
  if (options.attach_stacktrace || event.mechanism) event.stack = capture_stack(options.trim_backtraces);
  std::string envelope = build_envelope(*client, event, !wait);
  const bool queued = wait ? client->send_now(envelope, options.shutdown_timeout) : client->enqueue(std::move(envelope));
  if (!queued) return std::nullopt;
  return event.id;
}

std::string ErrorReporting::build_envelope(const ErrorReportingClient& client, Event& event, bool block_on_scope) {
  const ClientOptions& options = client.options();
  const SystemTime now = std::chrono::system_clock::now();
  json payload{
      {"event_id", event.id},
      {"timestamp", rfc3339(now)},
      {"platform", "native"},
      {"level", report_level_name(event.level)},
      {"logger", "pexalo"},
      {"release", options.release},
      {"environment", options.environment},
      {"sdk", {{"name", kClientName}, {"version", build::kVersion}}},
  };
  if (event.message) payload["message"] = {{"formatted", *event.message}};
  // The stack goes under the exception when there is one. For a plain message it is attached to a
  // single thread entry marked as current.
  if (event.exception_type) {
    json value{{"type", *event.exception_type}, {"value", event.exception_value.value_or("")}};
    if (event.mechanism) value["mechanism"] = {{"type", *event.mechanism}, {"handled", false}};
    if (!event.stack.empty()) value["stacktrace"] = {{"frames", frames_json(event.stack)}};
    payload["exception"] = {{"values", json::array({value})}};
  } else if (!event.stack.empty()) {
    payload["threads"] = {
        {"values", json::array({{{"current", true}, {"stacktrace", {{"frames", frames_json(event.stack)}}}}})}};
  }
  if (options.default_integrations) {
    payload["contexts"] = {{"os", os_context()},
                           {"app", {{"app_name", build::kProductName}, {"app_version", build::kVersion}}}};
  }

  {
    std::unique_lock lock(scope_mutex_, std::defer_lock);
    bool locked = true;
    if (block_on_scope) {
      lock.lock();
    } else {
      // If a fault cannot get the scope in time, the event goes out anyway with its own tags but
      // without user, breadcrumbs or scope tags.
      locked = lock_briefly(lock);
    }
    Tags tags = locked ? tags_ : Tags{};
    // Event tags are applied after the scope's, so on the same key the event's value wins. The
    // merge works on a copy and leaves the scope unchanged.
    for (auto& [k, v] : event.tags) tags[k] = v;
    if (!tags.empty()) payload["tags"] = tags;
    if (locked && user_) {
      json user = json::object();
      if (user_->id) user["id"] = *user_->id;
      if (user_->username) user["username"] = *user_->username;
      if (user_->email) user["email"] = *user_->email;
      payload["user"] = std::move(user);
    }
    if (locked && !breadcrumbs_.empty()) {
      json values = json::array();
      // Sends only the newest entries when more are stored than this client allows: with 120
      // stored and a limit of 100, start is 20.
      const size_t start =
          breadcrumbs_.size() > options.max_breadcrumbs ? breadcrumbs_.size() - options.max_breadcrumbs : 0;
      for (size_t i = start; i < breadcrumbs_.size(); ++i) {
        const Breadcrumb& b = breadcrumbs_[i];
        json crumb{{"timestamp", rfc3339(b.timestamp.value_or(now))},
                   {"type", "default"},
                   {"level", report_level_name(b.level)}};
        if (!b.category.empty()) crumb["category"] = b.category;
        if (!b.message.empty()) crumb["message"] = b.message;
        if (!b.data.empty()) crumb["data"] = b.data;
        values.push_back(std::move(crumb));
      }
      payload["breadcrumbs"] = {{"values", std::move(values)}};
    }
  }

  // An indent of -1 keeps the JSON on one line, as line breaks separate the parts of the envelope.
  // Messages, paths and tags may hold invalid UTF-8; the replace handler substitutes those bytes,
  // where the default one would throw.
  const std::string body = payload.dump(-1, ' ', false, json::error_handler_t::replace);
  json header{{"event_id", event.id}, {"dsn", client.dsn().to_string()}, {"sent_at", rfc3339(now)},
              {"sdk", {{"name", kClientName}, {"version", build::kVersion}}}};
  // The length counts the bytes of the body without the line break appended after it, so it must
  // be taken from the final serialized text.
  json item{{"type", "event"}, {"length", body.size()}, {"content_type", "application/json"}};
  return header.dump() + "\n" + item.dump() + "\n" + body + "\n";
}

bool ErrorReporting::flush(std::chrono::milliseconds timeout) {
  auto client = current_client();
  // With no client there is nothing to wait for, which counts as success.
  return client ? client->flush(timeout) : true;
}

void ErrorReporting::shutdown() {
  std::shared_ptr<ErrorReportingClient> previous;
  {
    std::lock_guard lock(client_mutex_);
    // The client is taken out under the lock but closed outside it, so other threads are not held
    // up during the wait. Unlike in init, the close runs on the calling thread.
    previous = std::exchange(client_, nullptr);
  }
  if (previous) previous->close();
  std::lock_guard lock(scope_mutex_);
  tags_.clear();
  user_.reset();
  breadcrumbs_.clear();
}

// ---------------------------------------------------------------------------------------------
// Fault handler

namespace {

std::once_flag g_fault_once;
std::atomic<bool> g_fault_installed{false};
// The handlers that were in place before installation. Ours call them after reporting, and null
// means that there was none.
std::terminate_handler g_previous_terminate = nullptr;
TaskExceptionHook g_previous_task_hook = nullptr;

[[noreturn]] void on_terminate() {
  static std::atomic<bool> reported{false};
  // Only the first call reports. A second thread that terminates, or a terminate raised during the
  // reporting itself, goes straight on to the previous handler instead of starting over.
  if (!reported.exchange(true)) {
    // std::current_exception is null when terminate was called without an exception, and
    // capture_fault has a branch for that.
    ErrorReporting::global().capture_fault("terminate", std::current_exception(), "std::terminate");
  }
  if (g_previous_terminate) g_previous_terminate();
  // A terminate handler must not return, so this covers both a missing previous handler and one
  // that comes back.
  std::abort();
}

void on_task_exception(const std::string& task_name, std::exception_ptr error) {
  ErrorReporting::global().capture_fault("task", error, task_name);
  if (g_previous_task_hook) g_previous_task_hook(task_name, error);
}

}  // namespace

bool install_fault_handler() {
  bool installed_now = false;
  std::call_once(g_fault_once, [&] {
    g_previous_terminate = std::set_terminate(on_terminate);
    // The old hook has to be read before ours is set; read afterwards, it would be our own
    // function, and on_task_exception would call itself without end.
    g_previous_task_hook = task_exception_hook();
    set_task_exception_hook(on_task_exception);
    g_fault_installed.store(true);
    // The lambda runs in just one call per process, so other callers keep false. Calls that arrive
    // meanwhile wait in call_once until the installation is complete.
    installed_now = true;
  });
  return installed_now;
}

bool fault_handler_installed() { return g_fault_installed.load(); }

// ---------------------------------------------------------------------------------------------
// Command functions

std::expected<void, std::string> init_error_reporting_with_dsn(const std::string& dsn, const std::string& release,
                                                               const std::string& environment,
                                                               const std::string& build_target, TaskExecutor* closer) {
  // The four strings are matched to the struct by position, so reordering the fields of
  // ReportingConfig would mix them up without a compile error.
  return ErrorReporting::global().init(ReportingConfig{dsn, release, environment, build_target}, closer);
}

void set_user_context(std::optional<std::string> user_id, std::optional<std::string> username,
                      std::optional<std::string> email) {
  ErrorReporting::global().set_user(UserContext{std::move(user_id), std::move(username), std::move(email)});
}

}  // namespace pexalo
