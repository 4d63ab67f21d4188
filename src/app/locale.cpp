/*
 * Reduces language codes and environment values to the supported locales, and finds native texts
 * in the built-in resources. Two paths stay separate: translate_with_args uses the process-wide
 * tag, which init_locale seeds from the environment and set_locale replaces, while
 * get_effective_locale prefers the stored setting and neither reads nor changes that tag.
 * init_locale has to come before set_locale, or the change is lost.
 */
#include "app/locale.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "app/app.hpp"
#include "app/settings_store.hpp"
#include "base/log.hpp"
#include "locale_resources.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::app::locale";

std::string lower(std::string_view s) {
  std::string out(s);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes above 127 have where char is signed.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Without a dash, find gives npos and the whole text is returned.
std::string_view before_dash(std::string_view s) { return s.substr(0, s.find('-')); }

}  // namespace

std::string normalize_locale(std::string_view text) {
  const std::string code = lower(text);
  if (code == "da") return "da-DK";
  if (code == "sv") return "sv-SE";
  if (code == "sk") return "sk-SK";
  if (code == "es") return "es-ES";
  return std::string(kFallbackLocale);
}

bool is_supported_language(std::string_view code) {
  return std::find(kSupportedLanguages.begin(), kSupportedLanguages.end(), code) != kSupportedLanguages.end();
}

void CurrentLocale::init(const std::optional<std::string>& preferred) {
  // normalize_locale knows bare codes only, so "sv-SE" is cut to "sv" first and then becomes
  // "sv-SE" again; uncut it would give "en-US". The view points into the value_or temporary, which
  // lives just until the end of this statement, so the calls must stay in one expression.
  const std::string tag = normalize_locale(before_dash(preferred.value_or(std::string(kFallbackLocale))));
  std::lock_guard lock(mutex_);
  if (!tag_) tag_ = tag;
}

void CurrentLocale::set(std::string_view code) {
  std::string tag = normalize_locale(code);
  std::lock_guard lock(mutex_);
  if (tag_) tag_ = std::move(tag);
}

std::string CurrentLocale::get() const {
  std::lock_guard lock(mutex_);
  return tag_.value_or(std::string(kFallbackLocale));
}

CurrentLocale& current_locale() {
  // A function-local static is built on first use, and the language makes that construction
  // thread-safe.
  static CurrentLocale locale;
  return locale;
}

void init_locale() { current_locale().init(system_preferred_locale()); }
void set_locale(std::string_view code) { current_locale().set(code); }
std::string get_current_locale() { return current_locale().get(); }

std::optional<std::string> preferred_locale_from_env(const EnvLookup& getenv) {
  std::string value;
  // LANGUAGE is a colon-separated list: "sv:da" gives "sv". An empty first item, as in ":sv",
  // leaves value empty, and the variables below are consulted.
  if (const char* language = getenv("LANGUAGE"); language && *language) {
    std::string_view v(language);
    value = std::string(v.substr(0, v.find(':')));
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (!value.empty()) break;
    if (const char* v = getenv(name); v && *v) value = v;
  }
  if (value.empty()) return std::nullopt;
  value = value.substr(0, value.find_first_of(".@"));
  // Tested after the codeset is cut off, so "C.UTF-8" means none as well. The search does not
  // resume here: LC_ALL=C hides a LANG of "sv_SE".
  if (value.empty() || value == "C" || value == "POSIX") return std::nullopt;
  std::replace(value.begin(), value.end(), '_', '-');
  return value;
}

std::optional<std::string> system_preferred_locale() {
  return preferred_locale_from_env([](const char* name) { return std::getenv(name); });
}

std::string language_of(const std::optional<std::string>& preferred) {
  // As in init, the view into the temporary is used up within this statement.
  const std::string code = lower(before_dash(preferred.value_or(std::string(kFallbackLocale))));
  if (code == "da" || code == "sv" || code == "sk" || code == "es") return code;
  return "en";
}

std::string get_system_locale() { return language_of(system_preferred_locale()); }

std::expected<std::optional<std::string>, std::string> get_user_locale(App& app) {
  auto store = open_settings_store(app);
  if (!store) return std::unexpected("Failed to get store: " + store.error());
  // The stored text is passed on as it is, and a missing or non-string value gives nullopt.
  // get_effective_locale does the test against the supported codes.
  return (*store)->get_string(settings_key::kUserLocale);
}

std::string get_effective_locale(App& app) {
  // A store that cannot be opened and a missing value both fall through silently to the system
  // language; only an unsupported value is logged.
  if (auto user = get_user_locale(app); user && *user) {
    // A stored value the interface has no catalog for (only a hand-edited file holds one) gives way
    // to the system language.
    if (is_supported_language(**user)) return **user;
    log_warn(kTarget, "Ignoring the stored user locale: it is not a supported language code");
  }
  return get_system_locale();
}

std::string_view locale_resource(std::string_view tag) {
  if (tag == "da-DK") return locale_resources::kDaDk;
  if (tag == "sv-SE") return locale_resources::kSvSe;
  if (tag == "sk-SK") return locale_resources::kSkSk;
  if (tag == "es-ES") return locale_resources::kEsEs;
  return locale_resources::kEnUs;
}

std::string translate_in_locale(std::string_view tag, std::string_view key, const FluentArgs& args) {
  // Parsed on every call: the texts are needed only a handful at a time.
  auto resource = FluentResource::parse(locale_resource(tag));
  // An unparsable resource shows the key in place of the text, as an unknown key does.
  if (!resource) return std::string(key);
  // Fluent identifiers cannot hold dots, so "dialogs.quit_title" is looked up as
  // "dialogs-quit-title". The original key is kept for the fallback.
  std::string id(key);
  std::replace(id.begin(), id.end(), '.', '-');
  std::replace(id.begin(), id.end(), '_', '-');
  return resource->format(id, args).value_or(std::string(key));
}

std::string translate_with_args(std::string_view key, const FluentArgs& args) {
  return translate_in_locale(get_current_locale(), key, args);
}

}  // namespace pexalo
