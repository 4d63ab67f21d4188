#pragma once
// A loopback HTTP server for tests. Each route (method + path as sent) answers from its script:
// the scripted answers in order, one per request, then its default answer for every later
// request; a route without a script answers the fallback (404, empty body). Every request is
// recorded with its method, path, headers, body and decoded multipart parts. Delayed and held
// answers end at once when the server stops.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace pexalo {

struct ScriptedResponse {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};  // real time before the answer is written
  std::vector<std::pair<std::string, std::string>> headers;
  bool held = false;  // written only once release_held() was called (after any delay)
};

struct RecordedPart {
  std::string name;
  std::string file_name;
  std::string content_type;
  std::string data;

  // The data read as 16-bit little-endian samples (a trailing odd byte is ignored).
  std::vector<int16_t> pcm16le_samples() const;
};

struct RecordedRequest {
  std::string method;
  std::string path;    // as sent, percent-encoding kept, without the query
  std::string target;  // as sent, with the query
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::string body;                                          // empty for a multipart body
  std::vector<RecordedPart> parts;                           // multipart/form-data parts

  // The first header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
  bool has_header(std::string_view name) const { return header(name).has_value(); }
};

class ScriptedHttpServer {
 public:
  // Listens on 127.0.0.1 on a free port.
  ScriptedHttpServer();
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string base_url() const;

  // Replaces the script of `method` `path`.
  void script(std::string method, std::string path, std::vector<ScriptedResponse> in_order,
              ScriptedResponse then = {});
  // The answer of routes without a script.
  void set_fallback(ScriptedResponse response);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view method, std::string_view path) const;
  void clear_requests();
  // Lets every held answer, waiting now or later, be written.
  void release_held();

  // Stops listening; in-flight delays end at once. Called by the destructor.
  void stop();

 private:
  struct Route {
    std::vector<ScriptedResponse> in_order;
    size_t next = 0;
    ScriptedResponse then;
  };

  ScriptedResponse next_response(const std::string& method, const std::string& path);
  void wait_real(std::chrono::milliseconds delay);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = -1;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  bool released_ = false;
  std::map<std::pair<std::string, std::string>, Route> routes_;
  ScriptedResponse fallback_{404, "", "text/plain", {}, {}};
  std::vector<RecordedRequest> requests_;
};

// A loopback port with nothing listening on it (connections are refused).
int unused_loopback_port();

}  // namespace pexalo
