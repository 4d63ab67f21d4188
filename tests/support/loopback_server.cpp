/*
 * Runs an HTTP server on its own thread and sends the requests of five methods through one
 * dispatch function. Dispatch records the request, wakes waiting tests, then runs the handler
 * scripted for that method and path, or answers 404. One mutex guards the routes, the recorded
 * requests and the release gate, which test and server threads share.
 */
#include "support/loopback_server.hpp"

namespace pexalo::test {

// A missing parameter and an empty one both give an empty string.
std::string RecordedRequest::param(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

std::string RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

LoopbackServer::LoopbackServer() {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
  server_.Get(".*", handler);
  server_.Post(".*", handler);
  server_.Put(".*", handler);
  server_.Patch(".*", handler);
  server_.Delete(".*", handler);
  port_ = server_.bind_to_any_port("127.0.0.1");
  // The socket already listens after the bind, so requests made before the loop runs wait in
  // the backlog.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() only ends a loop that has started, so the server must be running before anyone can
  // destroy it.
  while (port_ > 0 && !server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
  // The gate opens first: a handler still blocked on it would keep the server thread from
  // finishing, and the join would hang.
  release();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void LoopbackServer::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[{method, path}] = std::move(handler);
}

std::string LoopbackServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> LoopbackServer::requests_to(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (auto& r : requests_) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

bool LoopbackServer::wait_for_requests(const std::string& path, size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Requests that arrived before the call count too, whatever their method.
  return cv_.wait_for(lock, timeout, [&] {
    size_t count = 0;
    for (auto& r : requests_) count += r.path == path ? 1 : 0;
    return count >= n;
  });
}

void LoopbackServer::block_until_released() const {
  std::unique_lock lock(mutex_);
  // The wait gives up the mutex, so other requests are still recorded meanwhile.
  cv_.wait(lock, [this] { return released_; });
}

void LoopbackServer::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  cv_.notify_all();
}

void LoopbackServer::dispatch(const httplib::Request& req, httplib::Response& res) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    r.params = req.params;
    r.headers.insert(req.headers.begin(), req.headers.end());
    r.body = req.body;
    requests_.push_back(std::move(r));
    cv_.notify_all();
    auto it = routes_.find({req.method, req.path});
    // The handler is copied and called after the lock ends, because it may use
    // block_until_released or requests, which take the same mutex.
    if (it != routes_.end()) handler = it->second;
  }
  if (handler) {
    handler(req, res);
  } else {
    res.status = 404;
  }
}

}  // namespace pexalo::test
