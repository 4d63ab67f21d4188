/*
 * Exercises the locale commands against two places that hold the language: settings.json in the
 * test's data folder and the locale in use, which is shared by the whole process. Setting a locale
 * checks the code, saves it, switches the locale and then refreshes the tray menu. The failure
 * tests stop that chain at different steps and check what has already changed by then. Reading
 * falls back to the system language when nothing usable is stored.
 */
#include "commands/locale.hpp"

#include <gtest/gtest.h>

#include "app/locale.hpp"
#include "command_fixture.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;
using testing_support::CommandFixture;

class LocaleCommands : public CommandFixture {
 protected:
  // Switching to "en" after the initialisation gives each test the same start, en-US, which the
  // failure tests compare with.
  void SetUp() override {
    ASSERT_TRUE(register_locale_commands(dispatcher));
    init_locale();
    set_locale("en");
  }
  // The locale outlives the fixture, so it is put back for whatever test runs next in the process.
  void TearDown() override { set_locale("en"); }
};

TEST_F(LocaleCommands, SetUserLocaleStoresTheCodeAndSwitchesTheLocale) {
  struct Case {
    std::string given;
    std::string stored;
    std::string current;
  };
  for (const auto& c : std::vector<Case>{{"SV", "sv", "sv-SE"}, {"en", "en", "en-US"}, {"Da", "da", "da-DK"}}) {
    SCOPED_TRACE(c.given);
    // Forgets the tray refresh of the previous round, so that exactly one is expected for each
    // change.
    hooks.clear();
    EXPECT_EQ(call("set_user_locale", {{"locale", c.given}}), json(nullptr));
    EXPECT_EQ(settings_on_disk()["user_locale"], c.stored);
    EXPECT_EQ(get_current_locale(), c.current);
    EXPECT_EQ(hooks.calls(), std::vector<std::string>{"update_system_tray_menu"});
    EXPECT_EQ(call("get_user_locale"), json(c.stored));
    EXPECT_EQ(call("get_effective_locale"), json(c.stored));
  }
}

TEST_F(LocaleCommands, SetUserLocaleRefusals) {
  ASSERT_EQ(call("set_user_locale", {{"locale", "sk"}}), json(nullptr));
  hooks.clear();
  // Only the bare language codes are accepted: a region suffix, a language name or a leading space
  // is refused, without trimming or shortening.
  for (const std::string given : {"sv-SE", "", "fr", "english", " sv"}) {
    SCOPED_TRACE(given);
    EXPECT_EQ(call("set_user_locale", {{"locale", given}}), CommandResult(std::unexpected("Unsupported locale")));
  }
  EXPECT_EQ(settings_on_disk()["user_locale"], "sk");
  EXPECT_EQ(get_current_locale(), "sk-SK");
  EXPECT_TRUE(hooks.calls().empty());

  // A failed save changes neither the locale in use nor, later, the file.
  break_data_dir();
  // The store was already opened by the "sk" call, so the broken folder shows up only at the save.
  // In AStoreThatCannotBeOpened the first access fails instead, with a different prefix.
  auto r = call("set_user_locale", {{"locale", "es"}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to save store: ")) << r.error();
  EXPECT_EQ(get_current_locale(), "sk-SK");
  restore_data_dir();
  ASSERT_EQ(call("set_user_locale", {{"locale", "da"}}), json(nullptr));
  EXPECT_EQ(settings_on_disk()["user_locale"], "da");
}

TEST_F(LocaleCommands, ATrayThatCannotBeRefreshedFailsTheCommandButTheLanguageIsInUse) {
  hooks.fail("update_system_tray_menu", "System tray error: Failed to dispatch tray update to main thread: closed");
  EXPECT_EQ(call("set_user_locale", {{"locale", "es"}}),
            CommandResult(std::unexpected(
                "Failed to update system tray menu: System tray error: Failed to dispatch tray update to main thread: closed")));
  // The tray comes last, so its failure undoes neither the saved code nor the switch.
  EXPECT_EQ(settings_on_disk()["user_locale"], "es");
  EXPECT_EQ(get_current_locale(), "es-ES");
}

TEST_F(LocaleCommands, AStoreThatCannotBeOpened) {
  break_data_dir();
  auto set = call("set_user_locale", {{"locale", "sv"}});
  ASSERT_FALSE(set);
  EXPECT_TRUE(set.error().starts_with("Failed to get store: ")) << set.error();
  auto get = call("get_user_locale");
  ASSERT_FALSE(get);
  EXPECT_TRUE(get.error().starts_with("Failed to get store: ")) << get.error();
  // Unlike get_user_locale, this command does not pass the store's error on but answers the system
  // language.
  EXPECT_EQ(call("get_effective_locale"), json(get_system_locale()));
  EXPECT_EQ(get_current_locale(), "en-US");
}

TEST_F(LocaleCommands, AStoredTextIsAnsweredUnchangedButOnlyALanguageWithACatalogTakesEffect) {
  struct Case {
    json stored;
    json user;  // get_user_locale's answer: any stored text, unchanged
  };
  // "SV" is not lowercased on reading, so it does not count as the language "sv" here, although
  // set_user_locale would accept it. Values that are not text, 42 and null, read as nothing
  // stored.
  const Case cases[] = {{json("SV"), json("SV")},     {json("sv-SE"), json("sv-SE")}, {json("xx"), json("xx")},
                        {json(""), json("")},         {json(42), json(nullptr)},      {json(nullptr), json(nullptr)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.dump());
    app.stores = std::make_shared<StoreRegistry>();  // read the file afresh
    write_settings({{"user_locale", c.stored}});
    EXPECT_EQ(call("get_user_locale"), c.user);
    EXPECT_EQ(call("get_effective_locale"), json(get_system_locale()));
  }
  app.stores = std::make_shared<StoreRegistry>();
  write_settings({{"user_locale", "es"}});
  EXPECT_EQ(call("get_user_locale"), json("es"));
}

TEST_F(LocaleCommands, WithoutASettingsFileTheSystemLanguageApplies) {
  EXPECT_EQ(call("get_user_locale"), json(nullptr));
  const auto system = call("get_system_locale");
  ASSERT_TRUE(system);
  EXPECT_EQ(*system, json(get_system_locale()));
  EXPECT_EQ(call("get_effective_locale"), *system);
}

}  // namespace
}  // namespace pexalo
