#pragma once
// An in-process HTTP server on 127.0.0.1 with a port chosen by the system, scripted per test.
// Every request is recorded before its handler runs. Handlers run on the server's threads.

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pexalo::test {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> params;  // decoded query parameters
  std::multimap<std::string, std::string, httplib::detail::ci> headers;
  std::string body;

  std::string param(const std::string& name) const;
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const { return headers.count(name) > 0; }
};

class LoopbackServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Scripts the answer for a method and exact path; a later call for the same route replaces it.
  void on(const std::string& method, const std::string& path, Handler handler);

  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string base_url() const;

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(const std::string& path) const;
  // Waits (real time) until at least `n` requests to `path` have arrived.
  bool wait_for_requests(const std::string& path, size_t n,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  // Handlers may block on this gate; release() opens it for good (also done on destruction).
  void block_until_released() const;
  void release();

 private:
  void dispatch(const httplib::Request& req, httplib::Response& res);

  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::map<std::pair<std::string, std::string>, Handler> routes_;
  std::vector<RecordedRequest> requests_;
  bool released_ = false;
};

}  // namespace pexalo::test
