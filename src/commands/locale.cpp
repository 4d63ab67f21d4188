/*
 * Lets pages read the effective language, the system's and the user's own choice, and change that
 * choice. A change is checked, stored, made current and then shown in the tray, in that order, so
 * a failure at one step leaves the later ones undone.
 */
#include "commands/locale.hpp"

#include <algorithm>
#include <cctype>

#include "app/locale.hpp"
#include "app/settings_store.hpp"

namespace pexalo {

namespace {

using json = nlohmann::json;

CommandResult get_effective_locale_command(CommandCall& c) { return json(get_effective_locale(c.app)); }

CommandResult get_system_locale_command(CommandCall&) { return json(get_system_locale()); }

CommandResult get_user_locale_command(CommandCall& c) {
  auto code = get_user_locale(c.app);
  if (!code) return std::unexpected(code.error());
  return *code ? json(**code) : json(nullptr);
}

CommandResult set_user_locale(CommandCall& c) {
  auto given = c.args.get<std::string>("locale");
  if (!given) return std::unexpected(given.error());
  std::string code = *given;
  // Codes are checked and stored in lower case: EN becomes en. The lambda takes unsigned char
  // because std::tolower is undefined for negative values other than EOF.
  std::transform(code.begin(), code.end(), code.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  if (!is_supported_language(code)) return std::unexpected(std::string("Unsupported locale"));

  auto store = open_settings_store(c.app);
  if (!store) return std::unexpected("Failed to get store: " + store.error());
  // Saved before set_locale, so that a failed save does not leave the application running in a
  // language that was never stored.
  if (auto r = (*store)->set_and_save(settings_key::kUserLocale, code); !r) {
    return std::unexpected("Failed to save store: " + r.error());
  }
  set_locale(code);
  // The tray menu shows its items in the new language; the language stays stored and in use when
  // the refresh fails.
  if (c.app.hooks) {
    if (auto r = c.app.hooks->update_system_tray_menu(); !r) {
      return std::unexpected("Failed to update system tray menu: " + r.error());
    }
  }
  return json(nullptr);
}

}  // namespace

std::expected<void, std::string> register_locale_commands(Dispatcher& d) {
  const std::pair<const char*, CommandHandler> commands[] = {
      {"get_effective_locale", get_effective_locale_command},
      {"set_user_locale", set_user_locale},
      {"get_user_locale", get_user_locale_command},
      {"get_system_locale", get_system_locale_command},
  };
  for (const auto& [name, handler] : commands) {
    if (auto r = d.add(name, handler); !r) return r;
  }
  return {};
}

}  // namespace pexalo
