/*
 * Pauses a recording that is still running some time after its meeting ended, and announces the
 * pause with an event. spawn_auto_pause_task hands back a cancellation token and queues
 * run_auto_pause_task, which waits, looks at the recording state again and only then pauses. The
 * delay comes from an environment variable, parsed strictly, with a default for anything unusable.
 * make_meeting_recording_link wraps the same entry point for the meeting detection side.
 */
#include "services/recording/auto_pause.hpp"

#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/state.hpp"
#include "base/log.hpp"
#include "services/detection/mic_monitor_service.hpp"
#include "services/notification/notification_events.hpp"
#include "services/recording/recording_controls.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::services::auto_pause";

// Decodes UTF-8 into code points; nullopt for an invalid sequence.
std::optional<std::vector<char32_t>> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    size_t len = 0;
    char32_t cp = 0;
    // Smallest code point that needs this many bytes. It rejects overlong forms: C0 80 decodes to
    // 0, below 0x80.
    char32_t min = 0;
    if (b0 < 0x80) {
      len = 1, cp = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
      len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
      return std::nullopt;
    }
    if (i + len > text.size()) return std::nullopt;
    for (size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return std::nullopt;
      // Each continuation byte adds six bits: C2 A0 gives 0x02 shifted left by six, plus 0x20,
      // which is 0xA0, a space that the parser trims.
      cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    out.push_back(cp);
    i += len;
  }
  return out;
}

// The Unicode White_Space property.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Keeps a reference to the app, so it must not outlive it; is_recording also needs the container
// to be present.
class RecordingMeetingLink final : public MeetingRecordingLink {
 public:
  explicit RecordingMeetingLink(App& app) : app_(app) {}
  bool is_recording() override { return app_.container->state->recording_state->read()->is_recording; }
  CancellationToken spawn_auto_pause_task() override { return pexalo::spawn_auto_pause_task(app_); }

 private:
  App& app_;
};

}  // namespace

uint64_t parse_auto_pause_secs(std::optional<std::string_view> value) {
  if (!value) return DEFAULT_AUTO_PAUSE_SECS;
  auto points = decode_utf8(*value);
  if (!points) return DEFAULT_AUTO_PAUSE_SECS;
  size_t begin = 0;
  size_t end = points->size();
  while (begin < end && is_unicode_space((*points)[begin])) ++begin;
  while (end > begin && is_unicode_space((*points)[end - 1])) --end;
  // Drops a single plus sign, so " +90 " gives 90, while "++5" stops at the second plus and "+"
  // alone is empty; both give the default. "0" is accepted as zero seconds.
  if (begin < end && (*points)[begin] == U'+') ++begin;
  if (begin == end) return DEFAULT_AUTO_PAUSE_SECS;
  uint64_t secs = 0;
  for (size_t i = begin; i < end; ++i) {
    const char32_t c = (*points)[i];
    if (c < U'0' || c > U'9') return DEFAULT_AUTO_PAUSE_SECS;
    const uint64_t digit = c - U'0';
    // Tests before multiplying, since unsigned overflow would wrap unnoticed. 18446744073709551615
    // still fits; the same number ending in 6 gives the default.
    if (secs > (std::numeric_limits<uint64_t>::max() - digit) / 10) return DEFAULT_AUTO_PAUSE_SECS;
    secs = secs * 10 + digit;
  }
  return secs;
}

uint64_t auto_pause_delay_secs() {
  // The copy into a string supplies the terminating null that getenv needs and a string_view does
  // not promise.
  const char* value = std::getenv(std::string(AUTO_PAUSE_SECS_ENV).c_str());
  return parse_auto_pause_secs(value ? std::optional<std::string_view>(value) : std::nullopt);
}

Duration auto_pause_wait(uint64_t secs) {
  constexpr uint64_t kMaxSecs = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(Duration::max()).count());
  // Clamps first, because converting a larger count of seconds to Duration would overflow.
  if (secs >= kMaxSecs) return Duration::max();
  return std::chrono::seconds(static_cast<int64_t>(secs));
}

void run_auto_pause_task(App& app, const CancellationToken& token, uint64_t delay_secs) {
  log_info(kTarget, "⏲️ [AUTO-PAUSE] Meeting ended — auto-pause armed ({}s)", delay_secs);
  // The second test catches a cancellation that arrives just as the wait completes.
  if (!app.clock->sleep_for(auto_pause_wait(delay_secs), &token) || token.is_cancelled()) return;

  auto& state = *app.container->state;
  bool recording = false;
  bool paused = false;
  {
    // The inner scope releases the read access before pause_recording is given the same state.
    auto rs = state.recording_state->read();
    recording = rs->is_recording;
    paused = rs->is_paused;
  }
  if (!recording || paused) {
    log_info(kTarget, "🛈 [AUTO-PAUSE] Nothing to pause (is_recording={}, is_paused={})", recording, paused);
    return;
  }
  log_info(kTarget, "⏸️ [AUTO-PAUSE] Recording still running after meeting end — auto-pausing");
  // The recording can stop between the check and this call, so a refusal is logged as information
  // and no reminder goes out.
  if (auto r = pause_recording(state); !r) {
    log_info(kTarget, "🛈 [AUTO-PAUSE] Recording ended before auto-pause could apply: {}", r.error().display());
    return;
  }
  if (!app.shell) return;
  if (auto r = app.shell->emit_all(kShowAutoPauseReminderEvent, nlohmann::json(nullptr)); !r) {
    log_error(kTarget, "❌ [AUTO-PAUSE] Failed to emit reminder event: {}", r.error());
  }
}

CancellationToken spawn_auto_pause_task(App& app) {
  CancellationToken token;
  if (!app.executor) {
    log_error(kTarget, "❌ [AUTO-PAUSE] No task executor; auto-pause not armed");
    return token;
  }
  // The wait also ends when the process ends.
  app.executor->stopping().propagate_to(token);
  // The task captures the app by reference, so the app must outlive it. The delay is read when the
  // task runs, not when it is queued.
  app.executor->spawn([&app, token] { run_auto_pause_task(app, token, auto_pause_delay_secs()); }, "auto-pause");
  return token;
}

std::shared_ptr<MeetingRecordingLink> make_meeting_recording_link(App& app) {
  return std::make_shared<RecordingMeetingLink>(app);
}

}  // namespace pexalo
