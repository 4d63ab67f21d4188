#pragma once
// Client of the transcription service's meeting API: opens a session for a new recording, uploads
// chunks into it as 16-bit PCM, and asks the service to process or to delete a meeting.
//
// Every call reads the user token (through UserTokenSource) and the API base address anew, so a
// sign-in, sign-out or address change takes effect on the next call. The service holds no state
// of its own and may be used from several threads at once; waits between attempts go through the
// injected clock. Every failure is an AppError::Transcription whose text the upload error
// classification (upload_errors.hpp) reads: a status is always written as "status: " followed by
// the code and its reason phrase. `api_base_url` must be safe to call from any thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/error.hpp"
#include "base/clock.hpp"
#include "base/http_client.hpp"
#include "services/upload/user_token_source.hpp"

namespace pexalo {

// Attempts made by start_session and send_chunk (the first one plus three retries); between
// attempt k and k + 1 (k from 0) they wait 1000 × 2^k ms.
inline constexpr int TRANSCRIPTION_MAX_RETRIES = 3;

class TranscriptionService {
 public:
  TranscriptionService(std::shared_ptr<const HttpClient> http_client, std::shared_ptr<const UserTokenSource> user_tokens,
                       std::function<std::string()> api_base_url, Clock& clock = real_clock());

  // POST {base}/api/meetings/start-stream/ with {"stream_source":"desktop_recording"}, up to four
  // attempts of 30 s each. Gives the new transcription id. An answer whose id is missing, not a
  // string, given twice, or unusable as a path segment (see is_valid_transcription_id) fails its
  // attempt like an unreadable answer.
  std::expected<std::string, AppError> start_session() const;

  // PATCH {base}/api/meetings/{id}/stream-chunk/ with one multipart part "audio" (file name
  // "audio.raw", type "audio/x-raw") holding the samples as 16-bit little-endian PCM. Up to four
  // attempts of 300 s each; statuses 400, 404, 410 and 422 end the attempts at once.
  std::expected<void, AppError> send_chunk(std::span<const float> samples, std::string_view transcription_id) const;

  // PATCH {base}/api/meetings/{id}/process-audio/ without a body; one attempt of 300 s.
  std::expected<void, AppError> process_audio(std::string_view transcription_id) const;

  // DELETE {base}/api/meetings/{id}/; one attempt of 30 s.
  std::expected<void, AppError> discard_transcription(std::string_view transcription_id) const;

 private:
  // The user token, or the error "Failed to load auth data: {}" / "No user token available".
  std::expected<std::string, AppError> user_token() const;
  void wait_before_retry(int attempt) const;

  std::shared_ptr<const HttpClient> http_client_;
  std::shared_ptr<const UserTokenSource> user_tokens_;
  std::function<std::string()> api_base_url_;
  Clock& clock_;
};

// Mono float samples to 16-bit little-endian PCM, two bytes per sample: each sample is clamped to
// [-1, 1] (NaN counts as -1), scaled by 32767 and truncated toward zero, so 1.0 gives 32767 and
// -1.0 gives -32767.
std::string samples_to_pcm16le(std::span<const float> samples);

// "404 Not Found"; a code without a standard reason phrase reads "418 <unknown status code>".
std::string http_status_text(long status);

// A transcription id fit to name a URL path segment and a folder: not empty, not "." or "..", at
// most 255 bytes, without "/", "\", NUL or any other control character.
bool is_valid_transcription_id(std::string_view id);

// The id as one URL path segment: percent-encoded, with the dot segments "." and ".." encoded too.
std::string transcription_id_path_segment(std::string_view id);

}  // namespace pexalo
