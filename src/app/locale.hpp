#pragma once
// Localisation of the native texts (tray menu, quit dialog) and the language the pages use.
//
// Five languages, as two-letter codes and locale tags: "da" = "da-DK", "sv" = "sv-SE",
// "sk" = "sk-SK", "es" = "es-ES", "en" = "en-US" (the fallback for everything else).
//
// The process-wide current locale does not exist until init_locale runs; until then readers get
// "en-US" and set_locale does nothing. Its mutex is held only to copy or replace the text.

#include <array>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/fluent.hpp"

namespace pexalo {

struct App;

inline constexpr std::array<std::string_view, 5> kSupportedLanguages = {"da", "sv", "sk", "es", "en"};
inline constexpr std::string_view kFallbackLocale = "en-US";

// Lower-cases `text`; a two-letter code of a supported language gives its tag, anything else
// (a full tag such as "sv-SE" included) gives "en-US".
std::string normalize_locale(std::string_view text);

// True for exactly one of the five lower-case codes.
bool is_supported_language(std::string_view code);

class CurrentLocale {
 public:
  // Creates the locale from the operating system's preferred locale (a tag such as "sv-SE", or
  // none): its language part, normalised. Does nothing when it already exists.
  void init(const std::optional<std::string>& preferred);
  // Normalises `code` and replaces the locale; nothing happens before init.
  void set(std::string_view code);
  // A copy of the tag, or "en-US" before init.
  std::string get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> tag_;
};

// The process-wide current locale and its shorthands.
CurrentLocale& current_locale();
void init_locale();
void set_locale(std::string_view code);
std::string get_current_locale();

// The preferred locale from locale environment variables, looked up through `getenv`: the first
// item of LANGUAGE, else LC_ALL, LC_MESSAGES, LANG (the first one set and not empty decides).
// The ".codeset" and "@modifier" parts are dropped and "_" becomes "-", so "sv_SE.UTF-8" gives
// "sv-SE". "C" and "POSIX" mean none.
using EnvLookup = std::function<const char*(const char*)>;
std::optional<std::string> preferred_locale_from_env(const EnvLookup& getenv);
// The same for this process's environment.
std::optional<std::string> system_preferred_locale();

// The two-letter language of a preferred locale: "da", "sv", "sk" or "es", else "en".
std::string language_of(const std::optional<std::string>& preferred);
// language_of(system_preferred_locale()); never fails.
std::string get_system_locale();

// The user's stored language, or nullopt when none is stored or the stored value is not one of
// the five codes. Fails with "Failed to get store: {}" when the settings store cannot be opened.
std::expected<std::optional<std::string>, std::string> get_user_locale(App& app);
// The user's language, else the system's; never fails.
std::string get_effective_locale(App& app);

// The localised text of `key` ("dialogs.quit_title": dots and underscores become "-" to form
// the message identifier) in the current locale, or the key itself when there is no such text.
std::string translate_with_args(std::string_view key, const FluentArgs& args = {});
// The same in the locale `tag` (tags other than the four non-English ones select English).
std::string translate_in_locale(std::string_view tag, std::string_view key, const FluentArgs& args = {});

// The built-in Fluent resource text for a locale tag.
std::string_view locale_resource(std::string_view tag);

}  // namespace pexalo
