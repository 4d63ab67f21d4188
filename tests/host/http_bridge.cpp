#include "http_bridge.hpp"

#include <fmt/format.h>
#include <httplib.h>

#include <future>

#include "base/json_util.hpp"
#include "base/log.hpp"
#include "base/text_bounds.hpp"
#include "platform/page_events.hpp"

namespace pexalo {

namespace {

constexpr const char* kTarget = "pexalo::test_host";
// Longest silence on a stream; the write that follows it is what notices a client that has gone.
constexpr auto kStreamPing = std::chrono::milliseconds(1000);

// Compact output stays on one line, as an SSE data field needs. The replace handler substitutes
// invalid UTF-8, where the default handler would throw.
std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void answer_json(httplib::Response& res, int status, const nlohmann::json& value) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(command_value_json(value), "application/json");
}

void answer_rejection(httplib::Response& res, int status, const std::string& text) {
  answer_json(res, status, nlohmann::json(text));
}

void answer_result(httplib::Response& res, const CommandResult& result) {
  if (result) {
    answer_json(res, 200, *result);
  } else {
    answer_rejection(res, 400, result.error());
  }
}

}  // namespace

bool secret_matches(std::string_view presented, std::string_view expected) {
  // A length mismatch marks the result at once, yet the loop still covers the whole expected
  // length. "ab" against "abc" starts with diff 1, and the missing third byte counts as 0.
  unsigned char diff = presented.size() == expected.size() ? 0 : 1;
  for (size_t i = 0; i < expected.size(); ++i) {
    unsigned char p = i < presented.size() ? static_cast<unsigned char>(presented[i]) : 0;
    diff |= static_cast<unsigned char>(p ^ static_cast<unsigned char>(expected[i]));
  }
  // An empty expected secret matches nothing, not even an empty presented one.
  return diff == 0 && !expected.empty();
}

HttpBridge::HttpBridge(BridgeParts parts, std::string secret)
    : parts_(parts), secret_(std::move(secret)), server_(std::make_unique<httplib::Server>()) {
  server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
  // One request per connection, and a connection's request may take its time to arrive: the
  // keep-alive wait also bounds how long the server waits for a new connection's first request,
  // and a client on a loaded machine (a test runner busy with other work) can take well over a
  // second to send it; a connection closed unanswered loses the call. Nothing idles on a
  // connection after its answer, so stopping the server waits for no client.
  server_->set_keep_alive_max_count(1);
  server_->set_keep_alive_timeout(15);
  server_->set_payload_max_length(64 * 1024 * 1024);

  server_->Get("/events", [this](const httplib::Request& req, httplib::Response& res) { handle_events(req, res); });
  server_->Post("/ipc/(.+)", [this](const httplib::Request& req, httplib::Response& res) { handle_ipc(req, res); });
  server_->Post("/__fake/(.+)", [this](const httplib::Request& req, httplib::Response& res) { handle_fake(req, res); });
  // Handlers are tried in the order of registration, so this catch-all must come after /events.
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { handle_page(req, res); });

  parts_.shell.on_emit([this](const EmittedEvent& e) {
    // The name becomes a line of the event stream, where a stray line break would upset the
    // framing.
    if (!is_valid_event_name(e.name)) {
      log_warn(kTarget, "event with a malformed name not streamed: {:?}", e.name);
      return;
    }
    nlohmann::json data = {{"target", e.target ? nlohmann::json(*e.target) : nlohmann::json(nullptr)},
                           {"payload", e.payload}};
    parts_.events.publish(StreamEvent{e.name, dump(data)});
  });
}

HttpBridge::~HttpBridge() { stop(); }

std::string HttpBridge::origin() const { return fmt::format("http://127.0.0.1:{}", port_); }

std::expected<int, std::string> HttpBridge::start(int port) {
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ < 0) return std::unexpected("cannot bind 127.0.0.1 to any port");
  } else {
    if (!server_->bind_to_port("127.0.0.1", port)) return std::unexpected(fmt::format("cannot bind 127.0.0.1:{}", port));
    port_ = port;
  }
  // port_ is set before the thread starts, so handlers that call origin() read the final value
  // without a lock.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  return port_;
}

void HttpBridge::stop() {
  // Only the first call shuts down. The destructor's call after an explicit stop() ends here, with
  // the thread already joined.
  if (stopping_.exchange(true)) {
    if (thread_.joinable()) thread_.join();
    return;
  }
  // Waiters are released before the join, because the listening thread returns only when its
  // workers have finished: delays end through the condition variable, streams through the closed
  // hub, and commands through their poll of stopping_.
  stop_cv_.notify_all();
  parts_.events.close();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

bool HttpBridge::wait_unless_stopping(std::chrono::milliseconds delay) {
  std::unique_lock lock(stop_mutex_);
  // wait_for returns the predicate's value, so a full delay gives true and a stop gives false, at
  // once if the flag was already set.
  return !stop_cv_.wait_for(lock, delay, [this] { return stopping_.load(); });
}

bool HttpBridge::authorized(const httplib::Request& req, std::string_view presented, httplib::Response& res) {
  // Browsers send Origin on cross-origin requests: only the host's own pages may call.
  if (req.has_header("Origin") && req.get_header_value("Origin") != origin()) {
    answer_rejection(res, 403, "forbidden");
    return false;
  }
  if (!secret_matches(presented, secret_)) {
    answer_rejection(res, 403, "forbidden");
    return false;
  }
  return true;
}

void HttpBridge::handle_page(const httplib::Request& req, httplib::Response& res) {
  // The target is the raw request path with its query string, unlike the decoded req.path.
  auto file = parts_.pages.serve(req.target);
  if (!file) {
    res.status = 404;
    res.set_content("no web interface to serve", "text/plain");
    return;
  }
  res.status = 200;
  res.set_header("Cache-Control", "no-store");
  if (file->content_security_policy) res.set_header("Content-Security-Policy", *file->content_security_policy);
  res.set_content(reinterpret_cast<const char*>(file->body.data()), file->body.size(), file->content_type);
}

CommandResult HttpBridge::run_command(const std::string& name, nlohmann::json args, const std::string& label) {
  if (auto stand_in = parts_.stand_ins.find(name)) {
    // The delay blocks this pool thread only; the main thread and other calls carry on.
    if (stand_in->delay.count() > 0 && !wait_unless_stopping(stand_in->delay)) {
      return std::unexpected("the test host is stopping");
    }
    // An error wins over a result; without an error, the result must be set, as it is dereferenced
    // next.
    if (stand_in->error) return std::unexpected(*stand_in->error);
    return *stand_in->result;
  }
  // As in the product, page calls enter on the main thread; the host's pages count as the
  // application's own pages.
  auto promise = std::make_shared<std::promise<CommandResult>>();
  // The promise and the flag are shared with the callback, so an answer that arrives after this
  // method gave up still has a valid place to go.
  auto future = promise->get_future();
  auto answered = std::make_shared<std::atomic<bool>>(false);
  parts_.shell.post_to_main([this, promise, answered, name, args = std::move(args), label]() mutable {
    parts_.router.handle(name, std::move(args), label, true, [promise, answered](const CommandResult& r) {
      // Only the first answer counts; a second set_value would throw.
      if (!answered->exchange(true)) promise->set_value(r);
    });
  });
  // A future cannot be woken by stop(), hence the short waits. There is no deadline otherwise, and
  // giving up does not cancel the posted command.
  while (future.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
    if (stopping_) return std::unexpected("the test host is stopping");
  }
  return future.get();
}

void HttpBridge::handle_ipc(const httplib::Request& req, httplib::Response& res) {
  if (!authorized(req, req.get_header_value("X-Bridge-Secret"), res)) return;
  // The path is decoded before matching, so /ipc/plugin:deep-link%7Cget_current yields
  // "plugin:deep-link|get_current".
  const std::string name = req.matches[1];
  const std::string label = req.has_header("X-Window-Label") ? req.get_header_value("X-Window-Label") : "main";
  if (!parts_.shell.has_window(label)) {
    answer_rejection(res, 400, fmt::format("unknown window label: {}", bounded_text(label)));
    return;
  }
  nlohmann::json args = nlohmann::json::object();
  if (!req.body.empty()) {
    auto parsed = parse_json(req.body);
    if (!parsed) {
      answer_rejection(res, 400, fmt::format("invalid args for command `{}`: the body is not JSON: {}", bounded_text(name), parsed.error()));
      return;
    }
    args = std::move(*parsed);
  }
  parts_.ipc_log.record(label, name, args);
  log_debug(kTarget, "ipc {} from {}", bounded_text(name), label);
  answer_result(res, run_command(name, std::move(args), label));
}

void HttpBridge::handle_fake(const httplib::Request& req, httplib::Response& res) {
  if (!authorized(req, req.get_header_value("X-Bridge-Secret"), res)) return;
  const std::string facility = req.matches[1];
  nlohmann::json body = nlohmann::json::object();
  if (!req.body.empty()) {
    auto parsed = parse_json(req.body);
    if (!parsed) {
      answer_rejection(res, 400, fmt::format("the body is not JSON: {}", parsed.error()));
      return;
    }
    body = std::move(*parsed);
  }
  // An exception from a facility, such as a JSON type error on an unexpected body, becomes a 400
  // with its text.
  FacilityResult result = [&]() -> FacilityResult {
    try {
      return parts_.facilities.handle(facility, body);
    } catch (const std::exception& e) {
      return std::unexpected(fmt::format("fake facility {} failed: {}", facility, e.what()));
    }
  }();
  if (result) {
    answer_json(res, 200, *result);
  } else {
    answer_rejection(res, 400, result.error());
  }
}

void HttpBridge::handle_events(const httplib::Request& req, httplib::Response& res) {
  // The secret comes as a query parameter because a browser's EventSource cannot set request
  // headers.
  if (!authorized(req, req.get_param_value("secret"), res)) return;
  auto sub = parts_.events.subscribe();
  res.status = 200;
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Accel-Buffering", "no");
  auto greeted = std::make_shared<bool>(false);
  // The server calls the provider repeatedly until it reports done or returns false, as a failed
  // write does. The last callback unsubscribes however the stream ended.
  res.set_chunked_content_provider(
      "text/event-stream",
      [sub, greeted](size_t, httplib::DataSink& sink) {
        if (!*greeted) {
          *greeted = true;
          // The greeting goes out without waiting for an event; a client that has read it knows
          // its subscription exists.
          static constexpr std::string_view hello = ": connected\n\n";
          return sink.write(hello.data(), hello.size());
        }
        StreamEvent event;
        switch (sub->next(kStreamPing, event)) {
          case EventHub::Subscription::Status::Event: {
            auto message = format_sse(event);
            return sink.write(message.data(), message.size());
          }
          case EventHub::Subscription::Status::Timeout: {
            // A comment keeps the stream alive and finds closed connections.
            static constexpr std::string_view ping = ": ping\n\n";
            return sink.write(ping.data(), ping.size());
          }
          case EventHub::Subscription::Status::Closed:
            // done() writes the closing chunk, so the client sees a complete response.
            sink.done();
            return true;
        }
        return false;
      },
      [this, sub](bool) { parts_.events.unsubscribe(sub); });
}

}  // namespace pexalo
