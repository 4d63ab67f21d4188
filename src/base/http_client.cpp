/*
 * Performs one blocking HTTP exchange per call with libcurl and returns either the response or a
 * classified transport error. Each send builds its own curl handle, sets the options, headers and
 * body, and lets the callbacks fill the response while the transfer runs. The handle, header list
 * and form are owned by local guards, so every return path frees them. Two helpers trim URLs and
 * percent-encode text.
 */
#include "base/http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace pexalo {

namespace {

void global_init() {
  // Constructors on several threads may arrive together; the flag lets one run curl's global
  // set-up while the others wait for it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t write_body(char* ptr, size_t size, size_t nmemb, void* userdata) {
  static_cast<std::string*>(userdata)->append(ptr, size * nmemb);
  // curl calls this once per received chunk and aborts the transfer if the returned count differs
  // from what it passed.
  return size * nmemb;
}

// Receives one header line per call, not null-terminated. "Content-Type: text/html\r\n" is stored
// as "content-type" with "text/html"; the status line normally has no colon and is skipped. A
// repeated name keeps its last value.
size_t write_header(char* ptr, size_t size, size_t nmemb, void* userdata) {
  auto* headers = static_cast<std::map<std::string, std::string>*>(userdata);
  std::string_view line(ptr, size * nmemb);
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    // The unsigned char parameter matters, since std::tolower is undefined for negative values
    // other than EOF.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
      value.remove_suffix(1);
    (*headers)[name] = std::string(value);
  }
  return size * nmemb;
}

HttpError::Kind classify(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpError::Kind::Timeout;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PARTIAL_FILE:
      return HttpError::Kind::Connect;
    case CURLE_URL_MALFORMAT:
      return HttpError::Kind::Request;
    // CURLE_UNSUPPORTED_PROTOCOL is also how curl reports a garbled reply (HTTP/0.9, a bad
    // status line), so it counts as a transport failure.
    default:
      return HttpError::Kind::Other;
  }
}

// Texts for transport failures always name what failed in words a retry policy recognises:
// "timed out" / "timeout" for time-outs, "connection" for connect and transfer failures and
// "network" for every other transport failure.
std::string describe(CURLcode code, const char* detail) {
  // curl may leave the error buffer empty, in which case its generic text for the code is used.
  const std::string d = detail && *detail ? detail : curl_easy_strerror(code);
  switch (classify(code)) {
    case HttpError::Kind::Timeout:
      return fmt::format("operation timed out (timeout): {}", d);
    case HttpError::Kind::Connect:
      return fmt::format("connection error: {}", d);
    case HttpError::Kind::Request:
      return fmt::format("invalid request: {}", d);
    default:
      return fmt::format("network request failed: {}", d);
  }
}

}  // namespace

HttpClient::HttpClient(HttpClientOptions options) : options_(options) { global_init(); }

std::expected<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request) const {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(HttpError{HttpError::Kind::Other, "request failed: cannot create handle"});
  CURL* h = curl.get();
  // curl writes here during the transfer, so the buffer has to live until curl_easy_perform
  // returns.
  char errbuf[CURL_ERROR_SIZE] = {0};
  HttpResponse response;

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  // Keeps curl from using signals for time-outs, which would affect the whole multi-threaded
  // process.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // A redirect is handed back as an ordinary 3xx response for the caller to deal with.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Tries HTTP/2 over TLS; plain http stays on HTTP/1.1.
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, write_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.headers);
  if (options_.connect_timeout) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout->count()));
  }
  if (request.timeout) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));

  curl_slist* headers = nullptr;
  // curl_slist_append copies the string, so the temporary from fmt::format may die at once.
  for (auto& [k, v] : request.headers) headers = curl_slist_append(headers, fmt::format("{}: {}", k, v).c_str());
  // A header name with nothing after the colon tells curl to drop the header it would add itself.
  headers = curl_slist_append(headers, "Expect:");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_guard(headers, curl_slist_free_all);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

  // Declared after the handle so that it is destroyed first; the form must be freed before the
  // handle it belongs to.
  std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(nullptr, curl_mime_free);
  // Multipart parts take precedence: when there are some, request.body is not sent.
  if (!request.multipart.empty()) {
    mime.reset(curl_mime_init(h));
    for (auto& part : request.multipart) {
      curl_mimepart* p = curl_mime_addpart(mime.get());
      curl_mime_name(p, part.name.c_str());
      curl_mime_data(p, part.data.data(), part.data.size());
      if (part.file_name) curl_mime_filename(p, part.file_name->c_str());
      if (part.content_type) curl_mime_type(p, part.content_type->c_str());
    }
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    // CURLOPT_MIMEPOST implies POST, so the method is set after it to let a PUT, for example,
    // carry a form.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    // Without this curl would wait for a body that a HEAD reply does not carry.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // An empty POST, PUT or PATCH still goes through here and sends a zero-length body, while an
    // empty DELETE sends none.
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
      // curl keeps this pointer without copying, so request.body must stay unchanged until the
      // transfer ends. The explicit size lets the body contain zero bytes.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
  }

  CURLcode rc = curl_easy_perform(h);
  // Covers transport failures alone: a 404 or 500 is a successful transfer and is returned as a
  // response with that status.
  if (rc != CURLE_OK) return std::unexpected(HttpError{classify(rc), describe(rc, errbuf)});
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

std::string url_without_query(std::string_view url) {
  // With neither character present, cut is npos and substr keeps the whole text. "/a/b?x=1#y"
  // becomes "/a/b".
  auto cut = url.find_first_of("?#");
  return std::string(url.substr(0, cut));
}

// Works on bytes, not characters: "a b/c" gives "a%20b%2Fc", and a two-byte UTF-8 letter gives two
// escapes. An existing "%" is encoded again as "%25", so pass raw text.
std::string percent_encode_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace pexalo
