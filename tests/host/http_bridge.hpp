#pragma once
// The test host's loopback HTTP bridge: serves the pages, answers IPC calls through the core's
// dispatcher and streams emitted events, all on 127.0.0.1 and, except for the pages, only with the
// per-run secret.
//
//   GET  /<route>                 a page or file (no secret)
//   POST /ipc/<command>           X-Bridge-Secret, optional X-Window-Label (default "main"), JSON
//                                 arguments as the body → 200 JSON value | 400 JSON string; routed
//                                 like a page call of the product (extension commands included)
//   GET  /events?secret=SECRET    server-sent events: "event: <name>", "data: {"target", "payload"}"
//   POST /__fake/<facility>       X-Bridge-Secret, JSON body → 200 JSON | 400 JSON string
//
// A wrong or missing secret, or a request from another origin, gets 403 and runs nothing.

#include <atomic>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "commands/plugin_commands.hpp"
#include "event_hub.hpp"
#include "facilities.hpp"
#include "host_parts.hpp"
#include "ipc/dispatcher.hpp"
#include "pages.hpp"
#include "platform/fake/fake_shell.hpp"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace pexalo {

struct BridgeParts {
  FakeShell& shell;
  IpcRouter& router;  // the product's entry point of every page call
  CommandStandIns& stand_ins;
  IpcLog& ipc_log;
  EventHub& events;
  FakeFacilities& facilities;
  HostPages& pages;
};

// Constant-time comparison of a presented secret with the expected one.
bool secret_matches(std::string_view presented, std::string_view expected);

class HttpBridge {
 public:
  HttpBridge(BridgeParts parts, std::string secret);
  ~HttpBridge();
  HttpBridge(const HttpBridge&) = delete;
  HttpBridge& operator=(const HttpBridge&) = delete;

  // Binds 127.0.0.1:port (0: any free port) and starts serving on a thread of its own.
  std::expected<int, std::string> start(int port);
  // Ends every event stream and waiting call, then stops the server and joins its thread.
  void stop();

  std::string origin() const;

 private:
  void handle_page(const httplib::Request& req, httplib::Response& res);
  void handle_ipc(const httplib::Request& req, httplib::Response& res);
  void handle_events(const httplib::Request& req, httplib::Response& res);
  void handle_fake(const httplib::Request& req, httplib::Response& res);
  bool authorized(const httplib::Request& req, std::string_view presented, httplib::Response& res);
  CommandResult run_command(const std::string& name, nlohmann::json args, const std::string& label);
  // Waits up to `delay`; false when the host stops first.
  bool wait_unless_stopping(std::chrono::milliseconds delay);

  BridgeParts parts_;
  std::string secret_;
  int port_ = 0;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  std::atomic<bool> stopping_{false};
};

}  // namespace pexalo
