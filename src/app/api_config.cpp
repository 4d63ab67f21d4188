/*
 * Keeps two process-wide address strings, each behind its own shared mutex, and holds the rules
 * that choose their starting values. At start, the stored override and the environment pass
 * through choose_api_environment and start_addresses, and the result is written into the two
 * holders; later readers get copies from them. The setters store whatever text they are given, so
 * a caller must test an address with is_known_api_url before setting it.
 */
#include "app/api_config.hpp"

#include <cstdlib>
#include <shared_mutex>

#include "app/app.hpp"
#include "build_config.hpp"
#include "app/settings_store.hpp"
#include "base/log.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::app::api_config";

struct Address {
  explicit Address(std::string initial) : value(std::move(initial)) {}
  mutable std::shared_mutex mutex;
  std::string value;

  // Returns a copy made while the shared lock is held; a reference would outlive the lock, and set
  // could replace the text under the reader.
  std::string get() const {
    std::shared_lock lock(mutex);
    return value;
  }
  void set(std::string v) {
    std::unique_lock lock(mutex);
    value = std::move(v);
  }
};

// The static is built on the first call, and the language guards that against concurrent callers.
// Reads made before initialize_api_config see the production address.
Address& api_address() {
  static Address a{build::kProductionApiOrigin};
  return a;
}

Address& web_address() {
  static Address a{build::kProductionWebOrigin};
  return a;
}

}  // namespace

ApiAddresses addresses_of(ApiEnvironment env) {
  switch (env) {
    case ApiEnvironment::Staging:
      return {build::kStagingApiOrigin, build::kStagingWebOrigin};
    case ApiEnvironment::Development:
      return {build::kDevelopmentApiOrigin, build::kDevelopmentWebOrigin};
    case ApiEnvironment::Production:
      break;
  }
  return {build::kProductionApiOrigin, build::kProductionWebOrigin};
}

// The identifier is compared first, so a staging build ignores app_env. The null test must stay
// ahead of the string_view, which may not be built from a null pointer.
ApiEnvironment choose_api_environment(std::string_view identifier, const char* app_env) {
  if (identifier == build::kStagingIdentifier) return ApiEnvironment::Staging;
  if (app_env == nullptr) return ApiEnvironment::Production;
  const std::string_view v(app_env);
  if (v == "development") return ApiEnvironment::Development;
  if (v == "staging") return ApiEnvironment::Staging;
  return ApiEnvironment::Production;
}

bool is_known_api_url(std::string_view url) {
  return url == build::kProductionApiOrigin || url == build::kStagingApiOrigin || url == build::kDevelopmentApiOrigin;
}

std::string web_app_url_for_api(std::string_view api_url) {
  if (api_url == build::kStagingApiOrigin) return build::kStagingWebOrigin;
  if (api_url == build::kDevelopmentApiOrigin) return build::kDevelopmentWebOrigin;
  return build::kProductionWebOrigin;
}

// For example, Staging with the development API address stored gives the development API address
// beside the staging web address.
ApiAddresses start_addresses(ApiEnvironment env, const std::optional<std::string>& stored_override) {
  ApiAddresses out = addresses_of(env);
  if (stored_override) {
    if (is_known_api_url(*stored_override)) {
      // The override changes only the API address; the web application follows the environment.
      out.api_base_url = *stored_override;
    } else {
      log_warn(kTarget, "Ignoring the stored API URL override: it is not one of the known addresses");
    }
  }
  return out;
}

std::string get_api_base_url() { return api_address().get(); }
void set_api_base_url(std::string url) { api_address().set(std::move(url)); }
std::string get_web_app_url() { return web_address().get(); }
void set_web_app_url(std::string url) { web_address().set(std::move(url)); }

void initialize_api_config(App& app, const ApiStartContext& context) {
  std::optional<std::string> stored;
  if (auto store = open_settings_store(app)) stored = (*store)->get_string(settings_key::kApiBaseUrl);
  const auto env = choose_api_environment(context.identifier, context.app_env);
  auto addresses = start_addresses(env, stored);
  set_api_base_url(std::move(addresses.api_base_url));
  set_web_app_url(std::move(addresses.web_app_url));
}

void initialize_api_config(App& app) {
  initialize_api_config(app, ApiStartContext{build::kIdentifier, std::getenv("APP_ENV")});
}

std::array<std::pair<std::string, std::string>, 3> available_api_urls() {
  return {{{"Production", build::kProductionApiOrigin},
           {"Staging", build::kStagingApiOrigin},
           {"Local Development", build::kDevelopmentApiOrigin}}};
}

}  // namespace pexalo
