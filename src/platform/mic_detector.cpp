/*
 * Converts detection results to JSON; the library finds the to_json overloads by argument type, so
 * the process list in a state is converted element by element through the ProcessInfo overload.
 */
#include "platform/mic_detector.hpp"

#include <nlohmann/json.hpp>

namespace pexalo {

namespace {

using json = nlohmann::json;

json time_json(SystemTime t) {
  using namespace std::chrono;
  const auto since = t.time_since_epoch();
  // Times before the epoch become zero, since the unsigned casts below would turn negative counts
  // into huge ones.
  if (since.count() < 0) return json{{"secs_since_epoch", 0}, {"nanos_since_epoch", 0}};
  const auto secs = duration_cast<seconds>(since);
  // Only the part below one second remains: 1.5 s gives secs 1 and nanos 500000000.
  const auto nanos = duration_cast<nanoseconds>(since - secs);
  return json{{"secs_since_epoch", static_cast<uint64_t>(secs.count())},
              {"nanos_since_epoch", static_cast<uint32_t>(nanos.count())}};
}

}  // namespace

MicUsageState idle_mic_usage_state(SystemTime now) { return MicUsageState{false, {}, now, now}; }

void to_json(json& j, const ProcessInfo& p) {
  j = json::object();
  j["pid"] = p.pid;
  j["name"] = p.name;
  j["executable_path"] = p.executable_path ? json(*p.executable_path) : json(nullptr);
}

void to_json(json& j, const MicUsageState& s) {
  j = json::object();
  j["is_in_use"] = s.is_in_use;
  j["using_processes"] = s.using_processes;
  j["detected_at"] = time_json(s.detected_at);
  j["last_checked"] = time_json(s.last_checked);
}

}  // namespace pexalo
