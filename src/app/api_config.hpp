#pragma once
// The two process-wide base addresses: the API's and the web application's. Both are origins
// without a trailing slash. They start as the production addresses; initialize_api_config sets
// them from the environment and the stored override once at start, and set_api_url (settings
// commands) switches between the three known environments at run time.
//
// Only the three known API addresses are ever used: a stored override outside them is ignored
// with a warning, and a switch to another address is refused.
//
// Locking: each address has its own reader-writer lock, held only to copy or replace the text.
// The two are replaced one after the other, so a reader may briefly see a new API address with
// the old web-application address.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pexalo {

struct App;

enum class ApiEnvironment { Production, Staging, Development };

struct ApiAddresses {
  std::string api_base_url;
  std::string web_app_url;
  bool operator==(const ApiAddresses&) const = default;
};

ApiAddresses addresses_of(ApiEnvironment env);

// The staging build (its identifier) is always staging. Otherwise `app_env` (nullptr: unset)
// selects: exactly "development" or "staging" those environments, anything else production.
ApiEnvironment choose_api_environment(std::string_view identifier, const char* app_env);

// True for the three known API addresses.
bool is_known_api_url(std::string_view url);

// The web-application address that goes with a known API address.
std::string web_app_url_for_api(std::string_view api_url);

// The addresses at start: the environment's, with the API address replaced by `stored_override`
// when it is a known address. An override outside the known addresses is ignored (logged).
ApiAddresses start_addresses(ApiEnvironment env, const std::optional<std::string>& stored_override);

// Process-wide addresses.
std::string get_api_base_url();
void set_api_base_url(std::string url);
std::string get_web_app_url();
void set_web_app_url(std::string url);

struct ApiStartContext {
  std::string_view identifier;  // the build's application identifier
  const char* app_env;          // APP_ENV, nullptr when unset
};

// Sets both addresses from the settings store's api_base_url and the environment. Never fails:
// a store that cannot be opened means no override.
void initialize_api_config(App& app, const ApiStartContext& context);
// The same with the build's identifier and the process's APP_ENV.
void initialize_api_config(App& app);

// (label, API address) of the three environments: Production, Staging, Local Development.
std::array<std::pair<std::string, std::string>, 3> available_api_urls();

}  // namespace pexalo
