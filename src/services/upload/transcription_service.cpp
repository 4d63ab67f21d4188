/*
 * Drives a transcription over the HTTP API: it opens a session, sends its audio in chunks, then
 * has the recording processed or discarded. start_session yields the transcription id that the
 * other calls take and place in their URL. Each operation loads the user token first and sends
 * nothing without one, then builds a single HttpRequest and hands it to the shared client.
 * start_session and send_chunk repeat that request with growing waits, while process_audio and
 * discard_transcription send it once. Failures come back as transcription errors with readable
 * text.
 */
#include "services/upload/transcription_service.hpp"

#include <vector>
#include <chrono>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_util.hpp"
#include "base/log.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::services::transcription_service";
constexpr std::string_view kStreamSource = "desktop_recording";
// The first try plus the retries, so three retries would mean four sends.
constexpr int kAttempts = TRANSCRIPTION_MAX_RETRIES + 1;

// These time-outs are set on the request and so count for one send. An operation that retries can
// last for several of them plus the waits in between.
constexpr std::chrono::seconds kStartTimeout{30};
constexpr std::chrono::seconds kChunkTimeout{300};
constexpr std::chrono::seconds kProcessTimeout{300};
constexpr std::chrono::seconds kDiscardTimeout{30};

AppError transcription_error(std::string text) { return AppError::transcription(std::move(text)); }

// The transcription id of a start-stream answer, or why the answer is unusable.
std::expected<std::string, std::string> parse_start_stream_response(std::string_view body) {
  // The checks go from the outside in: valid JSON, an object, the key, its type, and last the
  // content of the id. Each fault has its own text, which start_session logs and includes in its
  // final error.
  auto parsed = parse_json_strict(body);
  if (!parsed) return std::unexpected(parsed.error());
  const nlohmann::json& json = *parsed;
  if (!json.is_object()) return std::unexpected(std::string("answer is not a JSON object"));
  auto it = json.find("transcription_id");
  if (it == json.end()) return std::unexpected(std::string("missing field `transcription_id`"));
  if (!it->is_string()) return std::unexpected(std::string("field `transcription_id` is not a string"));
  std::string id = it->get<std::string>();
  // The id goes on to serve as a URL path segment and as the name of a session folder in the chunk
  // store, so one with a slash or control character is refused at the source.
  if (!is_valid_transcription_id(id)) {
    return std::unexpected(std::string("field `transcription_id` is not a usable id"));
  }
  return id;
}

// Returns a list rather than a single pair so that it can be assigned to a request's headers
// directly; start_session then appends its content type.
std::vector<std::pair<std::string, std::string>> auth_header(const std::string& token) {
  return {{"Authorization", "Token " + token}};
}

}  // namespace

// The base URL is passed as a function and asked once per operation. A changed address takes
// effect with the next operation, while retries of a running one keep the URL they began with.
TranscriptionService::TranscriptionService(std::shared_ptr<const HttpClient> http_client,
                                           std::shared_ptr<const UserTokenSource> user_tokens,
                                           std::function<std::string()> api_base_url, Clock& clock)
    : http_client_(std::move(http_client)),
      user_tokens_(std::move(user_tokens)),
      api_base_url_(std::move(api_base_url)),
      clock_(clock) {}

// Separates two outcomes: the source failed to load, or it loaded and holds no token. Neither is
// logged here; the caller just receives the error.
std::expected<std::string, AppError> TranscriptionService::user_token() const {
  auto loaded = user_tokens_->load_user_token();
  if (!loaded) return std::unexpected(transcription_error("Failed to load auth data: " + loaded.error().display()));
  if (!loaded->has_value()) return std::unexpected(transcription_error("No user token available"));
  return std::move(**loaded);
}

// Blocks the calling thread through the injected clock. The wait doubles with the zero-based
// attempt number: 0 gives 1000 ms, 1 gives 2000 ms and 2 gives 4000 ms.
void TranscriptionService::wait_before_retry(int attempt) const {
  const auto wait = std::chrono::milliseconds(1000LL << attempt);
  // Attempts are logged counting from one, so after the zero-based attempt 0 the next one is
  // number 2.
  log_info(kTarget, "Waiting {}ms before retry attempt {}", wait.count(), attempt + 2);
  clock_.sleep_for(wait);
}

// Retries after a network error, an unsuccessful status and an unusable answer alike. Unlike
// send_chunk it has no list of permanent statuses, so even a 400 uses up every attempt.
std::expected<std::string, AppError> TranscriptionService::start_session() const {
  log_info(kTarget, "Starting transcription session with up to {} retries...", kAttempts);

  // Does the same as user_token but also logs each failure. The token is read once, so all
  // attempts carry the same one.
  auto loaded = user_tokens_->load_user_token();
  if (!loaded) {
    log_error(kTarget, "Failed to load auth data for transcription session: {}", loaded.error().display());
    return std::unexpected(transcription_error("Failed to load auth data: " + loaded.error().display()));
  }
  if (!loaded->has_value()) {
    log_error(kTarget, "No user token available for transcription session");
    return std::unexpected(transcription_error("No user token available"));
  }
  // Refers into `loaded`, which must stay alive and unchanged while the token is in use.
  const std::string& token = **loaded;

  const std::string url = api_base_url_() + "/api/meetings/start-stream/";
  log_info(kTarget, "Transcription session URL: {}", url_without_query(url));

  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = auth_header(token);
  request.headers.emplace_back("Content-Type", "application/json");
  // The nested braces make a JSON object with one key: {"stream_source":"desktop_recording"}.
  request.body = nlohmann::json{{"stream_source", kStreamSource}}.dump();
  request.timeout = kStartTimeout;

  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const bool last = attempt == kAttempts - 1;
    log_info(kTarget, "Transcription session attempt {} of {}", attempt + 1, kAttempts);
    log_info(kTarget, "Sending start stream request with stream_source: {}", kStreamSource);

    auto response = http_client_->send(request);
    if (!response) {
      log_error(kTarget, "Network error starting transcription session on attempt {}: {}", attempt + 1,
                response.error().message);
      // The last attempt returns before the wait, so the caller is not held up by a pause that no
      // retry follows.
      if (last) {
        return std::unexpected(
            transcription_error(fmt::format("Network error after {} attempts: {}", kAttempts, response.error().message)));
      }
      wait_before_retry(attempt);
      // The wait has been done already; going on would read a response that does not exist.
      continue;
    }

    const std::string status = http_status_text(response->status);
    log_info(kTarget, "Transcription session response status: {}", status);
    if (response->ok()) {
      // A successful status alone is not enough. Without a usable id no chunk could be addressed,
      // so such an answer counts as a failed attempt.
      auto id = parse_start_stream_response(response->body);
      if (id) {
        log_info(kTarget, "✅ Transcription session started successfully with ID: {}", *id);
        return std::move(*id);
      }
      log_error(kTarget, "Failed to parse start stream response on attempt {}: {}", attempt + 1, id.error());
      if (last) {
        return std::unexpected(
            transcription_error(fmt::format("Failed to parse response after {} attempts: {}", kAttempts, id.error())));
      }
    } else {
      log_error(kTarget, "Transcription session failed with status {} on attempt {}", status, attempt + 1);
      if (last) {
        return std::unexpected(transcription_error(
            fmt::format("Failed to start session after {} attempts, final status: {}", kAttempts, status)));
      }
    }
    // Shared by the unusable answer and the unsuccessful status; network errors waited above.
    wait_before_retry(attempt);
  }
  // Not reached while there is at least one attempt, because each failing branch returns on the
  // last one. It gives the function a result on every path.
  return std::unexpected(transcription_error("Unexpected error in transcription session retry logic"));
}

// Blocks until the chunk is accepted, a permanent status arrives or the attempts run out. It
// stores nothing itself, so keeping a chunk that failed is up to the caller.
std::expected<void, AppError> TranscriptionService::send_chunk(std::span<const float> samples,
                                                               std::string_view transcription_id) const {
  log_debug(kTarget, "Preparing to send audio chunk of size: {} with up to {} retries", samples.size(),
            TRANSCRIPTION_MAX_RETRIES);
  // Checked before the samples are converted, so a missing token costs neither conversion nor
  // waiting.
  auto token = user_token();
  if (!token) return std::unexpected(token.error());

  HttpRequest request;
  request.method = "PATCH";
  request.url =
      api_base_url_() + "/api/meetings/" + transcription_id_path_segment(transcription_id) + "/stream-chunk/";
  request.headers = auth_header(*token);
  // Converted once; every attempt sends the same bytes.
  request.multipart.push_back(MultipartPart{"audio", "audio.raw", "audio/x-raw", samples_to_pcm16le(samples)});
  request.timeout = kChunkTimeout;

  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const bool last = attempt == kAttempts - 1;
    log_debug(kTarget, "Attempt {} of {} to send audio chunk", attempt + 1, kAttempts);
    auto response = http_client_->send(request);
    // Starts empty in each round, so the error finally returned describes the latest attempt and
    // not the first.
    std::string failure;
    if (response) {
      if (response->ok()) {
        log_debug(kTarget, "Audio chunk sent successfully on attempt {}", attempt + 1);
        return {};
      }
      failure = "Failed to send audio chunk, status: " + http_status_text(response->status);
      log_warn(kTarget, "Attempt {} failed: {}", attempt + 1, failure);
      const long s = response->status;
      // These statuses end the upload at once: a 404 on the first attempt returns after one send
      // and no wait. Others, such as 401, 429 or 500, go through the normal retries.
      if (s == 400 || s == 404 || s == 410 || s == 422) {
        log_warn(kTarget, "Permanent client status {}, not retrying this upload", http_status_text(s));
        return std::unexpected(transcription_error(std::move(failure)));
      }
    } else {
      failure = "Request failed: " + response.error().message;
      log_warn(kTarget, "Attempt {} failed: {}", attempt + 1, failure);
    }
    if (last) {
      log_error(kTarget, "All {} attempts failed, giving up", kAttempts);
      return std::unexpected(transcription_error(std::move(failure)));
    }
    wait_before_retry(attempt);
  }
  return std::unexpected(transcription_error("Unexpected error in retry logic"));
}

// Sends a PATCH without a body, once. There is no retry loop, so the error text itself asks the
// user to try again.
std::expected<void, AppError> TranscriptionService::process_audio(std::string_view transcription_id) const {
  log_info(kTarget, "Processing audio after recording for transcription ID: {}", transcription_id);
  auto token = user_token();
  if (!token) return std::unexpected(token.error());

  HttpRequest request;
  request.method = "PATCH";
  request.url =
      api_base_url_() + "/api/meetings/" + transcription_id_path_segment(transcription_id) + "/process-audio/";
  request.headers = auth_header(*token);
  request.timeout = kProcessTimeout;

  auto response = http_client_->send(request);
  // No answer at all and an answer with an unsuccessful status are worded differently, since just
  // the second has a status to show.
  if (!response) {
    log_error(kTarget, "Failed to process audio: {}", response.error().message);
    return std::unexpected(transcription_error(fmt::format(
        "Failed to finalize recording: {}. Please check your connection and try again.", response.error().message)));
  }
  if (response->ok()) {
    log_info(kTarget, "Audio processing completed successfully");
    return {};
  }
  std::string text = fmt::format("Failed to finalize recording (status: {}). Please check your connection and try again.",
                                 http_status_text(response->status));
  log_error(kTarget, "{}", text);
  return std::unexpected(transcription_error(std::move(text)));
}

// Follows the same single-send pattern as process_audio. A 404 gets no special treatment, so
// discarding an id the server does not know is reported as a failure.
std::expected<void, AppError> TranscriptionService::discard_transcription(std::string_view transcription_id) const {
  log_info(kTarget, "Discarding transcription with ID: {}", transcription_id);
  auto token = user_token();
  if (!token) return std::unexpected(token.error());

  HttpRequest request;
  request.method = "DELETE";
  request.url = api_base_url_() + "/api/meetings/" + transcription_id_path_segment(transcription_id) + "/";
  request.headers = auth_header(*token);
  request.timeout = kDiscardTimeout;

  auto response = http_client_->send(request);
  if (!response) {
    log_error(kTarget, "Failed to discard transcription: {}", response.error().message);
    return std::unexpected(transcription_error(fmt::format(
        "Failed to discard recording: {}. Please check your connection and try again.", response.error().message)));
  }
  if (response->ok()) {
    log_info(kTarget, "Transcription discarded successfully");
    return {};
  }
  std::string text = fmt::format("Failed to discard recording (status: {}). Please check your connection and try again.",
                                 http_status_text(response->status));
  log_error(kTarget, "{}", text);
  return std::unexpected(transcription_error(std::move(text)));
}

// Turns samples into signed 16-bit PCM, two bytes each with the lower one first. Input outside -1
// to 1 is clipped: 2.0 gives 32767, stored as FF 7F. An empty span gives an empty string.
std::string samples_to_pcm16le(std::span<const float> samples) {
  std::string out;
  out.resize(samples.size() * 2);
  size_t i = 0;
  for (float x : samples) {
    // fmax returns the other operand for a NaN, so NaN becomes -1.
    x = std::fmin(std::fmax(x, -1.0f), 1.0f);
    // Scaling by 32767 on both sides keeps the range symmetric, so -1.0 gives -32767 and -32768
    // does not occur.
    float y = x * 32767.0f;
    y = std::fmin(std::fmax(y, -32768.0f), 32767.0f);
    // The cast drops the fraction toward zero: 0.5 gives 16383.5, then 16383, or 0x3FFF, stored as
    // FF 3F. The value must be within int16_t's range before it. Going on to uint16_t makes the
    // shift below work on a non-negative number, so -32767 becomes 0x8001, stored as 01 80.
    const auto v = static_cast<uint16_t>(static_cast<int16_t>(y));
    out[i++] = static_cast<char>(v & 0xFF);
    out[i++] = static_cast<char>(v >> 8);
  }
  return out;
}

// Gives the number with its standard reason phrase for logs and error texts. The phrase comes from
// this table and not from the server's answer.
std::string http_status_text(long status) {
  const char* reason = nullptr;
  switch (status) {
    case 100: reason = "Continue"; break;
    case 101: reason = "Switching Protocols"; break;
    case 102: reason = "Processing"; break;
    case 103: reason = "Early Hints"; break;
    case 200: reason = "OK"; break;
    case 201: reason = "Created"; break;
    case 202: reason = "Accepted"; break;
    case 203: reason = "Non-Authoritative Information"; break;
    case 204: reason = "No Content"; break;
    case 205: reason = "Reset Content"; break;
    case 206: reason = "Partial Content"; break;
    case 207: reason = "Multi-Status"; break;
    case 208: reason = "Already Reported"; break;
    case 226: reason = "IM Used"; break;
    case 300: reason = "Multiple Choices"; break;
    case 301: reason = "Moved Permanently"; break;
    case 302: reason = "Found"; break;
    case 303: reason = "See Other"; break;
    case 304: reason = "Not Modified"; break;
    case 305: reason = "Use Proxy"; break;
    case 307: reason = "Temporary Redirect"; break;
    case 308: reason = "Permanent Redirect"; break;
    case 400: reason = "Bad Request"; break;
    case 401: reason = "Unauthorized"; break;
    case 402: reason = "Payment Required"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 405: reason = "Method Not Allowed"; break;
    case 406: reason = "Not Acceptable"; break;
    case 407: reason = "Proxy Authentication Required"; break;
    case 408: reason = "Request Timeout"; break;
    case 409: reason = "Conflict"; break;
    case 410: reason = "Gone"; break;
    case 411: reason = "Length Required"; break;
    case 412: reason = "Precondition Failed"; break;
    case 413: reason = "Payload Too Large"; break;
    case 414: reason = "URI Too Long"; break;
    case 415: reason = "Unsupported Media Type"; break;
    case 416: reason = "Range Not Satisfiable"; break;
    case 417: reason = "Expectation Failed"; break;
    case 421: reason = "Misdirected Request"; break;
    case 422: reason = "Unprocessable Entity"; break;
    case 423: reason = "Locked"; break;
    case 424: reason = "Failed Dependency"; break;
    case 425: reason = "Too Early"; break;
    case 426: reason = "Upgrade Required"; break;
    case 428: reason = "Precondition Required"; break;
    case 429: reason = "Too Many Requests"; break;
    case 431: reason = "Request Header Fields Too Large"; break;
    case 451: reason = "Unavailable For Legal Reasons"; break;
    case 500: reason = "Internal Server Error"; break;
    case 501: reason = "Not Implemented"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    case 504: reason = "Gateway Timeout"; break;
    case 505: reason = "HTTP Version Not Supported"; break;
    case 506: reason = "Variant Also Negotiates"; break;
    case 507: reason = "Insufficient Storage"; break;
    case 508: reason = "Loop Detected"; break;
    case 510: reason = "Not Extended"; break;
    case 511: reason = "Network Authentication Required"; break;
    default: break;
  }
  // A code outside the table keeps its number: 404 gives "404 Not Found", 418 gives "418 <unknown
  // status code>".
  return fmt::format("{} {}", status, reason ? reason : "<unknown status code>");
}

bool is_valid_transcription_id(std::string_view id) {
  // The length is counted in bytes, so an id with multi-byte characters reaches 255 with fewer
  // characters.
  if (id.empty() || id == "." || id == ".." || id.size() > 255) return false;
  // Reading bytes as unsigned matters: where char is signed, UTF-8 bytes from 0x80 up would be
  // negative, fall below 0x20 and be refused. As written they pass.
  for (unsigned char c : id) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// The calls that place an id in a URL build the segment here. Just the exact ids "." and ".." are
// special; something like "a.b" takes the general encoding.
std::string transcription_id_path_segment(std::string_view id) {
  // A bare "." or ".." would be taken as a dot segment and change the path.
  if (id == ".") return "%2E";
  if (id == "..") return "%2E%2E";
  return percent_encode_component(id);
}

}  // namespace pexalo
