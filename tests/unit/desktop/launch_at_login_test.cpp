/*
 * Runs the start-up check of the autostart entry over a table of stored wishes and entry states.
 * Each row has its own folder, store registry and fake entry, then compares the entry and the
 * preference read back.
 */
#include "desktop/launch_at_login.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "desktop_fixture.hpp"
#include "platform/fake/fake_autostart.hpp"

namespace pexalo::desktop_test {
namespace {

class LaunchAtLoginTest : public DesktopFixture {};

TEST_F(LaunchAtLoginTest, StartUpCheckReEnablesOnlyAWantedMissingEntry) {
  struct Case {
    std::optional<nlohmann::json> wish;
    std::optional<bool> entry;  // nullopt: the query fails
    bool enabled_after;
  };
  const std::vector<Case> cases = {
      {std::nullopt, true, true},  {std::nullopt, false, false}, {false, true, true}, {false, false, false},
      {true, true, true},          {true, false, true},          {true, std::nullopt, true},
      {"true", false, false},  // a string is no wish
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.wish ? c.wish->dump() : "absent") << " entry "
                                      << (c.entry ? (*c.entry ? "on" : "off") : "error"));
    TempDir data;
    app.data_dir = data.path();
    // Renewed with the folder, so no store opened for the previous row can answer.
    app.stores = std::make_shared<StoreRegistry>();
    if (c.wish) set_setting(settings_key::kAutostartEnabled, *c.wish);
    FakeAutostart autostart;
    // A failing query starts with the entry off, so ending enabled shows that a true wish is
    // carried out even when the state cannot be read.
    autostart.set_enabled(c.entry.value_or(false));
    if (!c.entry) autostart.fail("is_enabled", "no folder");
    app.autostart = &autostart;
    verify_autostart_on_startup(app);
    EXPECT_EQ(autostart.enabled(), c.enabled_after);
    // Only a stored boolean is a preference; the string "true" reads back like an absent key.
    EXPECT_EQ(get_autostart_preference(app), c.wish && c.wish->is_boolean() ? std::optional<bool>(c.wish->get<bool>())
                                                                             : std::nullopt);
  }
}

}  // namespace
}  // namespace pexalo::desktop_test
