/*
 * Writes an application as JSON, turning an absent icon into an explicit null.
 */
#include "platform/context_capture.hpp"

#include <nlohmann/json.hpp>

namespace pexalo {

void to_json(nlohmann::json& j, const AppInfo& app) {
  j = nlohmann::json{{"name", app.name}, {"pid", app.pid}, {"icon", app.icon ? nlohmann::json(*app.icon) : nlohmann::json(nullptr)}};
}

}  // namespace pexalo
