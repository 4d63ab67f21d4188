/*
 * Checks how an AppError is sorted into retry or discard, and which warning goes with that
 * decision. The first test runs hand-written error texts through should_retry_error and
 * is_client_error. The second gets real messages by sending HttpClient requests to a raw socket
 * server with broken replies, and then classifies those. Both use a log capture, because the
 * absence of a warning is what separates a recognised transient error from the fallback for
 * unknown ones.
 */
#include "services/upload/upload_errors.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "base/http_client.hpp"
#include "base/log.hpp"

namespace pexalo {
namespace {

// Names the warning a row expects; None means that no warning at all may appear.
enum class Line { None, Permanent, NonRetryableServer, Unknown };

TEST(UploadErrorClassification, Table) {
  // Retry and client are separate answers, and all four combinations occur. 401 is a client error
  // that is still retried, 404 is one that is not, 503 is retried without being a client error,
  // and 501 is neither. A text that matches nothing is retried, with a warning.
  const struct {
    AppError error;
    bool retry;
    bool client;
    Line line;
  } cases[] = {
      {AppError::transcription("Failed to send audio chunk, status: 404 Not Found"), false, true, Line::Permanent},
      {AppError::transcription("Failed to send audio chunk, status: 400 Bad Request"), false, true, Line::Permanent},
      {AppError::transcription("Failed to send audio chunk, status: 410 Gone"), false, true, Line::Permanent},
      {AppError::transcription("Failed to send audio chunk, status: 422 Unprocessable Entity"), false, true,
       Line::Permanent},
      {AppError::transcription("Failed to send audio chunk, status: 401 Unauthorized"), true, true, Line::None},
      {AppError::transcription("Failed to send audio chunk, status: 403 Forbidden"), true, true, Line::None},
      {AppError::transcription("Failed to send audio chunk, status: 409 Conflict"), true, true, Line::None},
      {AppError::transcription("Failed to send audio chunk, status: 429 Too Many Requests"), true, true, Line::None},
      {AppError::transcription("Failed to send audio chunk, status: 408 Request Timeout"), true, false, Line::None},
      {AppError::transcription("Failed to send audio chunk, status: 425 Too Early"), true, false, Line::None},
      {AppError::transcription("Failed to send audio chunk, status: 500 Internal Server Error"), true, false,
       Line::None},
      {AppError::transcription("Failed to send audio chunk, status: 503 Service Unavailable"), true, false,
       Line::None},
      {AppError::transcription("Failed to send audio chunk, status: 501 Not Implemented"), false, false,
       Line::NonRetryableServer},
      {AppError::transcription("Failed to send audio chunk, status: 505 HTTP Version Not Supported"), false, false,
       Line::NonRetryableServer},
      {AppError::transcription("Failed to send audio chunk, status: 418 <unknown status code>"), true, false,
       Line::Unknown},
      // A further digit does not hide the code; a missing blank or colon hides it.
      {AppError::transcription("status: 4001"), false, true, Line::Permanent},
      {AppError::transcription("status:503"), true, false, Line::Unknown},
      {AppError::transcription("status 404"), true, false, Line::Unknown},
      // Case does not matter.
      {AppError::transcription("STATUS: 503 SERVICE UNAVAILABLE"), true, false, Line::None},
      {AppError::transcription("Request failed: Operation TIMEOUT"), true, false, Line::None},
      // The permanent test comes first, wherever the words stand.
      {AppError::transcription("timeout after status: 400 Bad Request"), false, true, Line::Permanent},
      {AppError::transcription("status: 503 then status: 404"), false, true, Line::Permanent},
      // Texts without a status.
      {AppError::transcription("Request failed: connection error: Failed to connect"), true, false, Line::None},
      {AppError::network("dns lookup failed"), true, false, Line::None},
      {AppError::transcription("No user token available"), true, false, Line::Unknown},
      {AppError::transcription("Failed to load auth data: Store error: broken"), true, false, Line::Unknown},
      {AppError::unauthorized(), true, false, Line::Unknown},
      // The Kelvin sign lower-cases to "k".
      {AppError::transcription("Request failed: networ\xE2\x84\xAA down"), true, false, Line::None},
      // Finalization and discard texts.
      {AppError::transcription("Failed to discard recording (status: 404 Not Found). Please check your connection "
                               "and try again."),
       false, true, Line::Permanent},
      {AppError::transcription("Failed to finalize recording (status: 502 Bad Gateway). Please check your "
                               "connection and try again."),
       true, false, Line::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.display());
    // A new capture per row, opened before the classifiers run, so the list compared below holds
    // this row's warnings alone.
    ScopedLogCapture logs;
    EXPECT_EQ(should_retry_error(c.error), c.retry);
    EXPECT_EQ(is_client_error(c.error), c.client);
    // The warning quotes display(), which puts the error kind in front of the payload, as in
    // "Transcription error: status: 4001".
    const std::string shown = c.error.display();
    std::vector<std::string> expected;
    switch (c.line) {
      case Line::None:
        break;
      case Line::Permanent:
        expected.push_back("Permanent chunk error, will discard this chunk only: " + shown);
        break;
      case Line::NonRetryableServer:
        expected.push_back("Non-retryable server status, discarding this chunk only: " + shown);
        break;
      case Line::Unknown:
        expected.push_back("Unknown error class, treating as transient: " + shown);
        break;
    }
    // Comparing whole lists also fails on a duplicate: the two classifier calls together may log
    // one warning at most.
    EXPECT_EQ(logs->messages(LogLevel::Warn), expected);
    EXPECT_TRUE(logs->messages(LogLevel::Error).empty());
  }
}

// A loopback server that answers one connection with fixed bytes and closes it.
class RawReplyServer {
 public:
  // The zeroed address leaves the port at 0, so the system picks a free one and getsockname reads
  // it back. Listening starts before the thread does, so a client may connect as soon as the
  // constructor returns, even if accept has not run yet.
  explicit RawReplyServer(std::string reply) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
      // No thread exists on this path, and port_ stays 0; the destructor's joinable() test covers
      // the case.
      return;
    }
    port_ = ntohs(addr.sin_port);
    // The thread keeps a pointer to this object. That holds because the class can be neither
    // copied (std::thread member) nor moved (declared destructor).
    thread_ = std::thread([this, reply = std::move(reply)] {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      // The request is read before the reply goes out, because closing a TCP socket with unread
      // input can send a reset and lose the reply.
      [[maybe_unused]] auto r = ::recv(c, buf, sizeof(buf), 0);
      // Without MSG_NOSIGNAL, a client that has already hung up would raise SIGPIPE and end the
      // whole test process.
      [[maybe_unused]] auto w = ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(c);
    });
  }
  ~RawReplyServer() {
    // The join comes before the close because the thread still uses fd_. It waits until a client
    // has connected, so a server that started must be given one request or the destructor blocks
    // in accept.
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(UploadErrorClassification, GarbledRepliesAreTransientTransportFailures) {
  const char* replies[] = {
      "garbage\r\n\r\n",                                        // HTTP/0.9
      "HTTP/1.1 abc\r\n\r\n",                                   // bad status line
      "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort",    // cut short
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",  // broken chunking
      "",                                                       // nothing at all
  };
  HttpClient client;
  for (const char* reply : replies) {
    SCOPED_TRACE(reply);
    // Serves a single connection, so each reply needs its own server.
    RawReplyServer server(reply);
    auto response = client.send(HttpRequest{.method = "GET", .url = server.url()});
    ASSERT_FALSE(response);
    // Uses the same "Request failed: " prefix that the upload tests expect from send_chunk, so the
    // text classified here has the form the service produces.
    const AppError error = AppError::transcription("Request failed: " + response.error().message);
    // Opened after the transfer, so anything the client logs is left out of the warning check.
    ScopedLogCapture logs;
    EXPECT_TRUE(is_transient_error(error)) << error.display();
    EXPECT_TRUE(should_retry_error(error));
    // should_retry_error is also true for unknown texts; only the missing warning proves that the
    // message was recognised.
    EXPECT_TRUE(logs->messages(LogLevel::Warn).empty());
  }
}

}  // namespace
}  // namespace pexalo
