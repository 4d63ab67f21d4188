/*
 * Judges capture health from sample counts and the instants passed in. Each unpaused tick first
 * folds the counts into the sources' silence clocks, then tests whether the whole capture has
 * failed, and only then looks at single sources. A silent source gets a limited number of
 * rebuilds, then one Dead, then a rebuild per recheck interval; new samples put it back to the
 * beginning.
 */
#include "services/recording/capture_sentinel.hpp"

namespace pexalo {

namespace {

// now - then, zero when the clock reads earlier than `then`.
Duration elapsed(TimePoint now, TimePoint then) { return now > then ? now - then : Duration::zero(); }

}  // namespace

std::string_view capture_source_name(CaptureSource source) {
  return source == CaptureSource::Mic ? "mic" : "system";
}

std::string_view capture_stage_name(CaptureStage stage) { return stage == CaptureStage::Start ? "start" : "mid"; }

CaptureSentinel::CaptureSentinel(TimePoint now, bool system_enabled_) : started_at(now), system_enabled(system_enabled_) {
  mic.silent_since = now;
  system.silent_since = now;
}

void CaptureSentinel::add_samples(CaptureSource source, uint64_t count) {
  (source == CaptureSource::Mic ? mic : system).samples_since_tick += count;
}

bool CaptureSentinel::exhausted(const SourceHealth& h, TimePoint now) const {
  return h.recreations >= max_recreations && h.silent_since && elapsed(now, *h.silent_since) >= silence_threshold;
}

std::vector<SentinelAction> CaptureSentinel::tick(TimePoint now, bool paused) {
  std::vector<SentinelAction> actions;
  if (finished) return actions;
  if (paused) {
    for (SourceHealth* h : {&mic, &system}) {
      h->samples_since_tick = 0;
      // Rebuild count, last action and dead mark survive a pause; only the silence has to build up
      // again.
      h->silent_since.reset();
    }
    return actions;
  }
  for (SourceHealth* h : {&mic, &system}) {
    if (h->samples_since_tick > 0) {
      h->ever_received = true;
      h->dead = false;
      h->silent_since.reset();
      h->recreations = 0;
      h->last_action_at.reset();
      h->samples_since_tick = 0;
    } else if (!h->silent_since) {
      h->silent_since = now;
    }
  }
  const bool any_received = mic.ever_received || system.ever_received;
  if (!any_received && elapsed(now, started_at) >= startup_grace) {
    finished = true;
    actions.push_back(SentinelAction::unrecoverable(CaptureStage::Start, true));
    return actions;
  }
  if (exhausted(mic, now) && (!system_enabled || exhausted(system, now))) {
    finished = true;
    // The startup branch returns first once its grace is over, so this can be true only within a
    // longer startup_grace.
    actions.push_back(SentinelAction::unrecoverable(CaptureStage::Mid, !any_received));
    return actions;
  }
  if (auto a = evaluate_source(mic, CaptureSource::Mic, now)) actions.push_back(*a);
  if (system_enabled) {
    if (auto a = evaluate_source(system, CaptureSource::System, now)) actions.push_back(*a);
  }
  return actions;
}

// With the defaults, a microphone silent from 0 s while system audio flows is rebuilt at 10, 40
// and 70 s, declared dead at 80 s and rebuilt again at 380 s.
std::optional<SentinelAction> CaptureSentinel::evaluate_source(SourceHealth& h, CaptureSource source,
                                                               TimePoint now) const {
  if (!h.silent_since || elapsed(now, *h.silent_since) < silence_threshold) return std::nullopt;
  if (h.recreations < max_recreations) {
    if (h.last_action_at && elapsed(now, *h.last_action_at) < recreate_backoff) return std::nullopt;
    ++h.recreations;
  } else {
    if (!h.dead) {
      h.dead = true;
      h.last_action_at = now;
      return SentinelAction::dead(source);
    }
    if (h.last_action_at && elapsed(now, *h.last_action_at) < dead_recheck_interval) return std::nullopt;
  }
  h.last_action_at = now;
  // Gives the new stream a full silence_threshold to deliver; until then exhausted() is false for
  // this source.
  h.silent_since = now;
  return SentinelAction::recreate(source);
}

}  // namespace pexalo
