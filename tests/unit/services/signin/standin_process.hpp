#pragma once
// The local stand-in service (standin/server.mjs) as a child process on free loopback ports, with
// its control API, for tests that talk to it through the real HTTP client. Needs `node` on PATH.

#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>

extern char** environ;

namespace pexalo::test {

class StandinProcess {
 public:
  // Starts the stand-in; `error()` tells why when it did not come up within 20 s.
  StandinProcess() {
    const auto server = std::filesystem::path(__FILE__).parent_path() / "../../../../standin/server.mjs";
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      error_ = "pipe failed";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::string node = "node", script = std::filesystem::weakly_canonical(server).string();
    std::string a1 = "--api-port", a2 = "0", a3 = "--web-port", a4 = "0";
    char* argv[] = {node.data(), script.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    const int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      ::close(fds[0]);
      pid_ = -1;
      error_ = "node could not be started";
      return;
    }
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::regex ready(R"(standin api=(\S+) web=(\S+))");
    std::smatch m;
    while (!std::regex_search(out, m, ready)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      pollfd p{fds[0], POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char buf[512];
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (!std::regex_search(out, m, ready)) {
      error_ = "the stand-in did not start: " + out;
      return;
    }
    api_url_ = m[1].str();
    web_url_ = m[2].str();
  }

  ~StandinProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }

  StandinProcess(const StandinProcess&) = delete;
  StandinProcess& operator=(const StandinProcess&) = delete;

  bool running() const { return !api_url_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& api_url() const { return api_url_; }
  const std::string& web_url() const { return web_url_; }

  // POST /__control/<path> with a JSON body; the answer's JSON (null when the status is not 2xx).
  nlohmann::json control(const std::string& path, const nlohmann::json& body = nlohmann::json::object()) const {
    httplib::Client client(api_url_);
    auto res = client.Post("/__control/" + path, body.dump(), "application/json");
    if (!res || res->status / 100 != 2) return nullptr;
    return nlohmann::json::parse(res->body, nullptr, false);
  }

  // The request log: [{"method", "path", "status", "samples"}].
  nlohmann::json requests() const {
    httplib::Client client(api_url_);
    auto res = client.Get("/__control/requests");
    if (!res) return nlohmann::json::array();
    return nlohmann::json::parse(res->body, nullptr, false);
  }

  // How many logged requests went to `path`.
  size_t count_requests(const std::string& path) const {
    size_t n = 0;
    for (const auto& r : requests()) {
      if (r.value("path", "") == path) ++n;
    }
    return n;
  }

  // Scripts the next answers to requests whose path contains `path_contains`.
  void script(const std::string& path_contains, const nlohmann::json& responses) const {
    control("script", {{"path_contains", path_contains}, {"responses", responses}});
  }

 private:
  pid_t pid_ = -1;
  std::string error_;
  std::string api_url_;
  std::string web_url_;
};

}  // namespace pexalo::test
