/*
 * Exercises the settings commands and checks three things after a call: the reply, the value in
 * effect and the settings file on disk. Several tests break the data folder or make a fake hook or
 * autostart call fail, to pin down which failures reach the caller and which are only logged or
 * dropped. The API and web addresses live outside the fixture and are reset around every test; the
 * rest of the state comes from CommandFixture.
 */
#include "commands/settings.hpp"

#include <gtest/gtest.h>

#include "app/api_config.hpp"
#include "base/log.hpp"
#include "build_config.hpp"
#include "command_fixture.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;
using testing_support::CommandFixture;

const std::string kProdApi = build::kProductionApiOrigin;
const std::string kProdWeb = build::kProductionWebOrigin;
const std::string kStagingApi = build::kStagingApiOrigin;
const std::string kStagingWeb = build::kStagingWebOrigin;
// The addresses work in pairs: choosing this API address must also select the web address below
// it.
const std::string kDevApi = "http://localhost:8000";
const std::string kDevWeb = "http://localhost:3118";

class SettingsCommands : public CommandFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(register_settings_commands(dispatcher));
    // Reset before and after each test, because the addresses are set through free functions and
    // would otherwise carry over into the next test.
    reset_addresses();
  }
  void TearDown() override { reset_addresses(); }
  static void reset_addresses() {
    set_api_base_url(kProdApi);
    set_web_app_url(kProdWeb);
  }
  static std::pair<std::string, std::string> addresses() { return {get_api_base_url(), get_web_app_url()}; }
};

TEST_F(SettingsCommands, SetApiUrlSwitchesBothAddressesAndStoresTheChoice) {
  // Production comes last on purpose of order: the fixture starts there, so only after the other
  // two does choosing it show a real change.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {kStagingApi, kStagingWeb}, {kDevApi, kDevWeb}, {kProdApi, kProdWeb}};
  for (const auto& [api, web] : cases) {
    SCOPED_TRACE(api);
    // Comparing the result with a JSON value also checks success, as a result holding an error is
    // unequal to any value.
    EXPECT_EQ(call("set_api_url", {{"url", api}}), json(nullptr));
    EXPECT_EQ(addresses(), std::make_pair(api, web));
    EXPECT_EQ(call("get_current_api_url"), json(api));
    EXPECT_EQ(settings_on_disk()["api_base_url"], api);
  }
}

TEST_F(SettingsCommands, SetApiUrlRefusesAddressesOutsideTheList) {
  // Starts from staging rather than the default, so a refusal that fell back to production would
  // be noticed.
  ASSERT_EQ(call("set_api_url", {{"url", kStagingApi}}), json(nullptr));
  // Addresses are matched as exact text: the local address is refused with a trailing slash or in
  // capitals, even though host names ignore case.
  for (const std::string& url : std::vector<std::string>{"https://attacker.example", "", kDevApi + "/", "HTTP://LOCALHOST:8000"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(call("set_api_url", {{"url", url}}),
              CommandResult(std::unexpected("Configuration error: API URL is not one of the known addresses")));
    EXPECT_EQ(addresses(), std::make_pair(kStagingApi, kStagingWeb));
    EXPECT_EQ(settings_on_disk()["api_base_url"], kStagingApi);
  }
}

TEST_F(SettingsCommands, SetApiUrlWhoseSaveFailsChangesNothing) {
  ASSERT_EQ(call("set_color_theme", {{"theme", "dark"}}), json(nullptr));  // the store is open
  break_data_dir();
  auto r = call("set_api_url", {{"url", kDevApi}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Store error: Failed to save API URL: ")) << r.error();
  // The addresses in use must not move when the choice could not be saved, or the running app and
  // the next start would disagree.
  EXPECT_EQ(addresses(), std::make_pair(kProdApi, kProdWeb));

  // A later successful save of another key does not write the refused address.
  restore_data_dir();
  ASSERT_EQ(call("set_color_theme", {{"theme", "light"}}), json(nullptr));
  // The whole document is compared, so an api_base_url key left in the open store by the failed
  // save would show up here.
  EXPECT_EQ(settings_on_disk(), (json{{"color_theme", "light"}}));
}

TEST_F(SettingsCommands, SetApiUrlWithAStoreThatCannotBeOpenedIsRefused) {
  // Here the folder is broken before any command has opened the store, so opening it fails rather
  // than saving. The error prefix is the same as in the test above.
  break_data_dir();
  auto r = call("set_api_url", {{"url", kDevApi}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Store error: Failed to save API URL: ")) << r.error();
  EXPECT_EQ(addresses(), std::make_pair(kProdApi, kProdWeb));
}

TEST_F(SettingsCommands, AvailableApiUrlsInOrder) {
  EXPECT_EQ(call("get_available_api_urls"),
            json::array({json::array({"Production", kProdApi}), json::array({"Staging", kStagingApi}),
                         json::array({"Local Development", kDevApi})}));
}

TEST_F(SettingsCommands, ColorTheme) {
  // With nothing stored the theme is "system".
  EXPECT_EQ(call("get_color_theme"), json("system"));
  ScopedLogCapture cap;
  EXPECT_EQ(call("set_color_theme", {{"theme", "dark"}}), json(nullptr));
  EXPECT_TRUE(cap->contains(LogLevel::Info, "Setting color theme: dark"));
  EXPECT_EQ(call("get_color_theme"), json("dark"));
  EXPECT_EQ(settings_on_disk()["color_theme"], "dark");

  // Store failures are not the page's concern.
  break_data_dir();
  // The reply is null even though the save failed. The read that follows still gives "dark", so
  // the unsaved theme did not take effect either.
  EXPECT_EQ(call("set_color_theme", {{"theme", "light"}}), json(nullptr));
  EXPECT_EQ(call("get_color_theme"), json("dark"));
}

TEST_F(SettingsCommands, OverlaySettingIsStoredAndTheOverlayRefreshedEvenWhenTheStoreFails) {
  // With nothing stored the overlay counts as enabled.
  EXPECT_EQ(call("get_overlay_enabled"), json(true));
  ScopedLogCapture cap;
  EXPECT_EQ(call("set_overlay_enabled", {{"enabled", false}}), json(nullptr));
  EXPECT_TRUE(cap->contains(LogLevel::Info, "Setting overlay enabled: false"));
  EXPECT_EQ(call("get_overlay_enabled"), json(false));
  EXPECT_EQ(settings_on_disk()["overlay_enabled"], false);
  EXPECT_EQ(hooks.calls(), std::vector<std::string>{"update_overlay_visibility"});

  break_data_dir();
  // Forgets the first refresh, so the list checked below can only hold the one made while the
  // store is broken.
  hooks.clear();
  EXPECT_EQ(call("set_overlay_enabled", {{"enabled", true}}), json(nullptr));
  EXPECT_EQ(hooks.calls(), std::vector<std::string>{"update_overlay_visibility"});
  // The next call has to fail because of the refresh alone, so saving must work again.
  restore_data_dir();

  // A refresh that fails is the command's failure, with the refresh's text; the setting stays.
  hooks.fail("update_overlay_visibility", "Overlay window not found");
  EXPECT_EQ(call("set_overlay_enabled", {{"enabled", false}}), CommandResult(std::unexpected("Overlay window not found")));
  EXPECT_EQ(settings_on_disk()["overlay_enabled"], false);
}

TEST_F(SettingsCommands, AskPanelRestriction) {
  // A reference to the shared flag itself, so each load sees what the command wrote. The panel
  // starts out restricted.
  auto& restricted = *app.container->state->ask_panel_restricted;
  ASSERT_TRUE(restricted.load());
  EXPECT_EQ(call("set_ask_pexalo_panel_restriction", {{"restricted", false}}), json(nullptr));
  EXPECT_FALSE(restricted.load());
  EXPECT_TRUE(hooks.calls().empty()) << "lifting the restriction never touches the panel";

  ScopedLogCapture cap;
  EXPECT_EQ(call("set_ask_pexalo_panel_restriction", {{"restricted", true}}), json(nullptr));
  EXPECT_TRUE(restricted.load());
  EXPECT_EQ(hooks.calls(), std::vector<std::string>{"hide_ask_panel"});
  EXPECT_TRUE(cap->contains(LogLevel::Info, "Setting Ask Pexalo panel restriction (feature flag): true"));

  // Unlike the overlay refresh, a panel that cannot be hidden does not fail the command: the reply
  // stays null and the error goes to the log.
  hooks.fail("hide_ask_panel", "Failed to hide panel: no display");
  EXPECT_EQ(call("set_ask_pexalo_panel_restriction", {{"restricted", true}}), json(nullptr));
  EXPECT_TRUE(cap->contains(LogLevel::Error,
                            "Failed to hide Ask Pexalo panel on feature flag restriction: Failed to hide panel: no display"));
}

TEST_F(SettingsCommands, EnableAndDisableAutoStartSaveThePreference) {
  ScopedLogCapture cap;
  // Both the system's autostart entry and the saved preference have to change;
  // is_auto_start_enabled then reports the result and logs it.
  EXPECT_EQ(call("enable_auto_start"), json(nullptr));
  EXPECT_TRUE(autostart.enabled());
  EXPECT_EQ(settings_on_disk()["autostart_enabled"], true);
  EXPECT_EQ(call("is_auto_start_enabled"), json(true));
  EXPECT_TRUE(cap->contains(LogLevel::Info, "Auto start enabled successfully"));
  EXPECT_TRUE(cap->contains(LogLevel::Info, "Auto start status: true"));

  EXPECT_EQ(call("disable_auto_start"), json(nullptr));
  EXPECT_FALSE(autostart.enabled());
  EXPECT_EQ(settings_on_disk()["autostart_enabled"], false);
  EXPECT_TRUE(cap->contains(LogLevel::Info, "Auto start disabled successfully"));
}

TEST_F(SettingsCommands, AFailingLaunchAtLoginLeavesThePreferenceUnsaved) {
  // Turned on first, so the stored value is true. If disabling saved the preference before
  // changing the entry, the file would already say false when the entry fails.
  ASSERT_EQ(call("enable_auto_start"), json(nullptr));
  autostart.fail("disable", "entry is read-only");
  autostart.fail("is_enabled", "no config folder");
  ScopedLogCapture cap;
  EXPECT_EQ(call("disable_auto_start"),
            CommandResult(std::unexpected("Failed to disable auto start: entry is read-only")));
  EXPECT_TRUE(cap->contains(LogLevel::Error, "Failed to disable auto start: entry is read-only"));
  EXPECT_EQ(settings_on_disk()["autostart_enabled"], true);

  EXPECT_EQ(call("is_auto_start_enabled"),
            CommandResult(std::unexpected("Failed to check auto start status: no config folder")));
  EXPECT_TRUE(cap->contains(LogLevel::Error, "Failed to check auto start status: no config folder"));

  autostart.clear_failures();
  // The same check the other way round: with false stored, an enable that saved too early would
  // leave true in the file.
  ASSERT_EQ(call("disable_auto_start"), json(nullptr));
  autostart.fail("enable", "permission denied");
  EXPECT_EQ(call("enable_auto_start"), CommandResult(std::unexpected("Failed to enable auto start: permission denied")));
  EXPECT_EQ(settings_on_disk()["autostart_enabled"], false);
}

}  // namespace
}  // namespace pexalo
