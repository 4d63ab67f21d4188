#pragma once
// The shared HTTP client (libcurl). Connect time-out 10 s and no overall time-out unless a
// request sets one. "Expect: 100-continue" is never sent. Safe to use from any thread.

#include <chrono>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pexalo {

struct MultipartPart {
  std::string name;
  std::optional<std::string> file_name;
  std::optional<std::string> content_type;
  std::string data;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;                      // sent when non-empty (or for POST/PUT/PATCH)
  std::vector<MultipartPart> multipart;  // when non-empty, the body is multipart/form-data
  std::optional<std::chrono::milliseconds> timeout;  // overall time-out of this request
};

struct HttpResponse {
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names
  bool ok() const { return status >= 200 && status < 300; }
};

struct HttpError {
  enum class Kind { Timeout, Connect, Request, Other };
  Kind kind = Kind::Other;
  std::string message;  // the transport error's text; never holds the URL's query or a header
};

struct HttpClientOptions {
  std::optional<std::chrono::milliseconds> connect_timeout = std::chrono::seconds(10);
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  virtual ~HttpClient() = default;
  virtual std::expected<HttpResponse, HttpError> send(const HttpRequest& request) const;

  const HttpClientOptions& options() const { return options_; }

 private:
  HttpClientOptions options_;
};

// The URL without its query and fragment, for log lines.
std::string url_without_query(std::string_view url);

// Percent-encodes every byte outside the unreserved set, for one path segment or query value.
std::string percent_encode_component(std::string_view text);

}  // namespace pexalo
