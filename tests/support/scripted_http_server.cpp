/*
 * Plays back scripted answers over loopback and keeps a log of what was asked. One handler serves
 * the six registered verbs: it records the request, takes the next answer of its route, sits out
 * the delay or hold, then writes the answer. Handler threads and test threads share the routes,
 * the log and the two flags under one mutex, and the condition variable wakes waiting handlers on
 * release or stop. An answer is chosen when its request arrives, so a route has to be scripted
 * before that.
 */
#include "support/scripted_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace pexalo {

namespace {

// Sizes are compared first because this form of std::equal reads as many characters of b as a has.
// The lambda takes unsigned char since std::tolower is undefined for negative values.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// Entries that httplib adds to the received headers itself.
bool is_connection_info(std::string_view name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

}  // namespace

std::vector<int16_t> RecordedPart::pcm16le_samples() const {
  std::vector<int16_t> out;
  out.reserve(data.size() / 2);
  // Testing i + 1 instead of size() - 1 avoids unsigned wraparound on empty data. Five bytes give
  // two samples.
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    // Going through uint8_t stops a signed char from sign-extending over the other byte. Bytes
    // 0x34 0x12 give 0x1234 = 4660, and 0xFF 0xFF give 65535, stored as -1.
    const auto lo = static_cast<uint8_t>(data[i]);
    const auto hi = static_cast<uint8_t>(data[i + 1]);
    out.push_back(static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8))));
  }
  return out;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return std::nullopt;
}

ScriptedHttpServer::ScriptedHttpServer() : server_(std::make_unique<httplib::Server>()) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.target = req.target;
    // Without a query, find returns npos and substr keeps the whole target; "/a?x=1" becomes "/a".
    rec.path = req.target.substr(0, req.target.find('?'));
    for (const auto& [k, v] : req.headers) {
      if (!is_connection_info(k)) rec.headers.emplace_back(k, v);
    }
    if (req.is_multipart_form_data()) {
      for (const auto& [name, file] : req.files) {
        rec.parts.push_back(RecordedPart{file.name, file.filename, file.content_type, file.content});
      }
    } else {
      rec.body = req.body;
    }
    ScriptedResponse answer;
    {
      // Recorded before any wait, so a test can see a held request while it is still unanswered.
      // The lock must end before next_response, which takes the same non-recursive mutex.
      std::lock_guard lock(mutex_);
      requests_.push_back(rec);
    }
    answer = next_response(rec.method, rec.path);
    if (answer.delay.count() > 0) wait_real(answer.delay);
    if (answer.held) {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stopping_ || released_; });
    }
    res.status = answer.status;
    for (const auto& [k, v] : answer.headers) res.set_header(k, v);
    res.set_content(answer.body, answer.content_type);
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  server_->Options(".*", handler);

  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ < 0) throw std::runtime_error("scripted HTTP server: cannot bind a loopback port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only takes effect on a running server.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // A throwing constructor skips the destructor, and destroying a joinable std::thread ends the
  // process, hence the join before the throw.
  if (!server_->is_running()) {
    thread_.join();  // never started: the listener thread has returned
    server_.reset();
    throw std::runtime_error("scripted HTTP server: did not start");
  }
}

ScriptedHttpServer::~ScriptedHttpServer() { stop(); }

std::string ScriptedHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void ScriptedHttpServer::script(std::string method, std::string path, std::vector<ScriptedResponse> in_order,
                                ScriptedResponse then) {
  std::lock_guard lock(mutex_);
  // Replacing the entry also puts its position back to 0, so a route scripted again starts with
  // the first new answer.
  routes_[{std::move(method), std::move(path)}] = Route{std::move(in_order), 0, std::move(then)};
}

void ScriptedHttpServer::set_fallback(ScriptedResponse response) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(response);
}

ScriptedResponse ScriptedHttpServer::next_response(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  // Uses find because operator[] would insert an empty Route, whose default 200 answer would then
  // hide the fallback.
  auto it = routes_.find({method, path});
  if (it == routes_.end()) return fallback_;
  Route& route = it->second;
  if (route.next < route.in_order.size()) return route.in_order[route.next++];
  return route.then;
}

void ScriptedHttpServer::wait_real(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  // Only stopping_ ends the wait early; release_held() wakes this thread too, but the delay goes
  // on.
  cv_.wait_for(lock, delay, [this] { return stopping_; });
}

std::vector<RecordedRequest> ScriptedHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> ScriptedHttpServer::requests_to(std::string_view method, std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_) {
    if (r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

void ScriptedHttpServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void ScriptedHttpServer::release_held() {
  {
    std::lock_guard lock(mutex_);
    // The flag is never cleared, so answers held later pass straight through.
    released_ = true;
  }
  cv_.notify_all();
}

void ScriptedHttpServer::stop() {
  {
    std::lock_guard lock(mutex_);
    // Set and announced before the join below, since a handler still waiting on a held answer
    // would keep the listener thread from finishing. The joinable() test lets the destructor
    // follow an explicit stop().
    stopping_ = true;
  }
  cv_.notify_all();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

int unused_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then reads back; -1 is returned if
  // a step fails.
  addr.sin_port = 0;
  int port = -1;
  socklen_t len = sizeof(addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);  // never listened: connections to the port are refused
  return port;
}

}  // namespace pexalo
