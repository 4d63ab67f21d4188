#include "app/locale.hpp"

#include <gtest/gtest.h>

#include <map>

#include "app/fluent.hpp"

namespace pexalo {
namespace {

TEST(Locale, Normalisation) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SV", "sv-SE"}, {"sv", "sv-SE"}, {"da", "da-DK"}, {"Sk", "sk-SK"}, {"es", "es-ES"}, {"en", "en-US"},
      {"sv-SE", "en-US"}, {"pt-BR", "en-US"}, {"pt", "en-US"}, {"", "en-US"}, {"s", "en-US"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_locale(in), out) << in;
}

TEST(Locale, PreferredLocaleFromTheEnvironment) {
  using Env = std::map<std::string, std::string>;
  const std::vector<std::pair<Env, std::optional<std::string>>> cases = {
      {{}, std::nullopt},
      {{{"LANG", "sv_SE.UTF-8"}}, "sv-SE"},
      {{{"LANG", "sk_SK"}}, "sk-SK"},
      {{{"LANG", "sk"}}, "sk"},
      {{{"LANG", "pt_BR.UTF-8"}}, "pt-BR"},
      {{{"LANG", "de_DE.ISO-8859-15@euro"}}, "de-DE"},
      {{{"LANG", "C"}}, std::nullopt},
      {{{"LANG", "C.UTF-8"}}, std::nullopt},
      {{{"LANG", "POSIX"}}, std::nullopt},
      {{{"LANGUAGE", "da:en_US"}, {"LANG", "sv_SE.UTF-8"}}, "da"},
      {{{"LANGUAGE", ""}, {"LC_ALL", "es_ES.UTF-8"}, {"LANG", "sv_SE.UTF-8"}}, "es-ES"},
      {{{"LC_MESSAGES", "da_DK.UTF-8"}, {"LANG", "sv_SE.UTF-8"}}, "da-DK"},
      {{{"LC_ALL", "POSIX"}, {"LANG", "sv_SE.UTF-8"}}, std::nullopt},
  };
  for (const auto& [env, expected] : cases) {
    auto lookup = [&env](const char* name) -> const char* {
      auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    };
    std::string where;
    for (const auto& [k, v] : env) where += k + "=" + v + " ";
    EXPECT_EQ(preferred_locale_from_env(lookup), expected) << where;
  }
}

TEST(Locale, SystemLanguageAndInitialLocale) {
  struct Case {
    std::optional<std::string> preferred;
    std::string language;
    std::string locale;
  };
  const std::vector<Case> cases = {
      {"sv-SE", "sv", "sv-SE"}, {"sk", "sk", "sk-SK"},     {"pt-BR", "en", "en-US"},
      {"DA-DK", "da", "da-DK"}, {std::nullopt, "en", "en-US"}, {"en-GB", "en", "en-US"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preferred.value_or("none"));
    EXPECT_EQ(language_of(c.preferred), c.language);
    CurrentLocale locale;
    locale.init(c.preferred);
    EXPECT_EQ(locale.get(), c.locale);
  }
}

TEST(Locale, CurrentLocaleExistsOnlyAfterInit) {
  CurrentLocale locale;
  EXPECT_EQ(locale.get(), "en-US");
  locale.set("sv");
  EXPECT_EQ(locale.get(), "en-US") << "set before init changes nothing";
  locale.init("sk-SK");
  EXPECT_EQ(locale.get(), "sk-SK");
  locale.init("da-DK");
  EXPECT_EQ(locale.get(), "sk-SK") << "a second init keeps the locale";
  locale.set("SV");
  EXPECT_EQ(locale.get(), "sv-SE");
  locale.set("sv-SE");
  EXPECT_EQ(locale.get(), "en-US");
}

TEST(Translation, EveryMessageInSpanishAndSwedish) {
  struct Row {
    std::string key;
    std::string es;
    std::string sv;
  };
  const std::vector<Row> rows = {
      {"system_tray.open_pexalo", "Abrir Pexalo", "Öppna Pexalo"},
      {"system_tray.start_note_taking", "Comenzar a tomar notas", "Starta Anteckningar"},
      {"system_tray.finalize_meeting", "Finalizar reunión", "Slutför Möte"},
      {"system_tray.quit_completely", "Salir completamente", "Avsluta Helt"},
      {"dialogs.quit_title", "¿Salir de Pexalo?", "Avsluta Pexalo?"},
      {"dialogs.quit_message", "Las notificaciones de próximas reuniones se detendrán",
       "Notifikationer för kommande möten kommer att stoppas"},
      {"dialogs.quit_button", "Salir", "Avsluta"},
      {"dialogs.cancel_button", "Cancelar", "Avbryt"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(translate_in_locale("es-ES", r.key), r.es);
    EXPECT_EQ(translate_in_locale("sv-SE", r.key), r.sv);
  }
  // Every resource carries all eight messages.
  for (const std::string tag : {"en-US", "es-ES", "sk-SK", "sv-SE", "da-DK"}) {
    auto res = FluentResource::parse(locale_resource(tag));
    ASSERT_TRUE(res) << tag << ": " << res.error();
    for (const auto& r : rows) {
      std::string id = r.key;
      for (char& ch : id) {
        if (ch == '.' || ch == '_') ch = '-';
      }
      EXPECT_TRUE(res->has_message(id)) << tag << " " << id;
    }
  }
}

TEST(Translation, FallbacksAndTheCurrentLocale) {
  EXPECT_EQ(translate_in_locale("sk-SK", "dialogs.cancel_button"), "Zrušiť");
  EXPECT_EQ(translate_in_locale("da-DK", "system_tray.quit_completely"), "Afslut Fuldstændigt");
  EXPECT_EQ(translate_in_locale("fr-FR", "dialogs.quit_title"), "Quit Pexalo?") << "other tags use English";
  EXPECT_EQ(translate_in_locale("es-ES", "dialogs.no_such_text"), "dialogs.no_such_text");
  EXPECT_EQ(translate_in_locale("es-ES", ""), "");

  init_locale();
  set_locale("es");
  EXPECT_EQ(get_current_locale(), "es-ES");
  EXPECT_EQ(translate_with_args("dialogs.quit_title"), "¿Salir de Pexalo?");
  set_locale("en");
  EXPECT_EQ(translate_with_args("dialogs.quit_title"), "Quit Pexalo?");
}

TEST(Fluent, ParsesMessagesCommentsAndVariables) {
  auto res = FluentResource::parse(
      "# Group\r\n"
      "## another comment\n"
      "\n"
      "greeting = Hello, { $name }!\r\n"
      "plain=No spaces around\n"
      "empty =\n"
      "  \t\n"
      "two-vars = {$a} and {$b}");
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->format("greeting", {{"name", "Ada"}}), "Hello, Ada!");
  EXPECT_EQ(res->format("greeting"), "Hello, {$name}!");
  EXPECT_EQ(res->format("plain"), "No spaces around");
  EXPECT_TRUE(res->has_message("empty"));
  EXPECT_EQ(res->format("empty"), std::nullopt) << "a message without a value";
  EXPECT_EQ(res->format("two-vars", {{"b", "2"}, {"a", "1"}}), "1 and 2");
  EXPECT_EQ(res->format("missing"), std::nullopt);
}

TEST(Fluent, RejectsWhatTheSubsetDoesNotCover) {
  for (const std::string source : {
           "id = one\n  continued",
           "= no identifier",
           "1id = digit first",
           "id value without equals",
           "id = { unclosed",
           "id = closing } alone",
           "id = { \"literal\" }",
           "id = { -term }",
           "id = one\nid = two",
       }) {
    EXPECT_FALSE(FluentResource::parse(source)) << source;
  }
}

}  // namespace
}  // namespace pexalo
