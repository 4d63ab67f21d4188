/*
 * Runs initialize_api_config on combinations of build identifier, environment value and stored
 * override, then reads back the API and web addresses it leaves behind. Those addresses are
 * reached through global setters and getters, so they outlive a single test. Each table case
 * therefore starts from placeholder addresses and its own temporary data folder, with a settings
 * file only where an override is stored.
 */
#include "app/api_config.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "base/log.hpp"
#include "build_config.hpp"
#include "support/temp_dir.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;

const ApiAddresses kProd{build::kProductionApiOrigin, build::kProductionWebOrigin};
const ApiAddresses kStaging{build::kStagingApiOrigin, build::kStagingWebOrigin};
const ApiAddresses kDev{"http://localhost:8000", "http://localhost:3118"};

// Resets on both sides of a test: before, so that leftovers cannot influence it, and after, so
// that later tests in the process start from the production pair.
class ApiConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    set_api_base_url(build::kProductionApiOrigin);
    set_web_app_url(build::kProductionWebOrigin);
  }
  static ApiAddresses current() { return {get_api_base_url(), get_web_app_url()}; }
};

// The choice at start: build identifier, APP_ENV and the stored override, for both addresses.
TEST_F(ApiConfigTest, StartAddressesFollowIdentifierEnvironmentAndStoredOverride) {
  const std::string prod_id = build::kIdentifier;
  const std::string staging_id = build::kStagingIdentifier;
  struct Case {
    std::string name;
    std::string identifier;
    // A null pointer stands for an unset variable and "" for one that is set but empty; both cases
    // in the table expect production.
    const char* app_env;
    json stored;  // the settings file's api_base_url; null: not stored
    ApiAddresses expected;
    // True just for string overrides that match no known address, the empty string included. The
    // number 8000 is ignored without this warning.
    bool warns;
  };
  // The override and the environment act on separate halves of the pair: "override in development"
  // expects the stored production API address next to the development web address. Matching is
  // exact, so one added slash is enough to lose the override.
  const std::vector<Case> cases = {
      {"unset", prod_id, nullptr, nullptr, kProd, false},
      {"development", prod_id, "development", nullptr, kDev, false},
      {"staging", prod_id, "staging", nullptr, kStaging, false},
      {"capitalised is another value", prod_id, "Development", nullptr, kProd, false},
      {"other value", prod_id, "qa", nullptr, kProd, false},
      {"empty value", prod_id, "", nullptr, kProd, false},
      {"staging build, unset", staging_id, nullptr, nullptr, kStaging, false},
      {"staging build ignores APP_ENV", staging_id, "development", nullptr, kStaging, false},
      {"override changes only the API address", prod_id, nullptr, kStaging.api_base_url,
       {kStaging.api_base_url, kProd.web_app_url}, false},
      {"override in development", prod_id, "development", kProd.api_base_url,
       {kProd.api_base_url, kDev.web_app_url}, false},
      {"override in the staging build", staging_id, nullptr, kDev.api_base_url,
       {kDev.api_base_url, kStaging.web_app_url}, false},
      {"empty override ignored", prod_id, "staging", "", kStaging, true},
      {"unknown override ignored", prod_id, nullptr, "https://attacker.example", kProd, true},
      {"override with a trailing slash ignored", prod_id, nullptr, kDev.api_base_url + "/", kProd, true},
      {"override of another type ignored", prod_id, "development", 8000, kDev, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    App app;
    app.data_dir = tmp.path();
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read.
    if (!c.stored.is_null()) std::ofstream(tmp.path() / "settings.json") << json{{"api_base_url", c.stored}}.dump();
    // Something other than the expected pair, so that both addresses must be set.
    set_api_base_url("unset");
    set_web_app_url("unset");
    ScopedLogCapture cap;
    initialize_api_config(app, {c.identifier, c.app_env});
    EXPECT_EQ(current(), c.expected);
    // Compared with the flag instead of only being required, so an unexpected warning fails the
    // case too.
    EXPECT_EQ(cap->contains(LogLevel::Warn,
                            "Ignoring the stored API URL override: it is not one of the known addresses"),
              c.warns);
  }
}

TEST_F(ApiConfigTest, StoreThatCannotBeOpenedMeansNoOverride) {
  TempDir tmp;
  App app;
  // A regular file is created at this path, so no settings file can exist beneath it. Expecting
  // the development pair, not the production default, shows that the environment value still
  // counts when the store fails.
  app.data_dir = tmp.path() / "data";
  std::ofstream(app.data_dir) << "a file where the folder should be";
  initialize_api_config(app, {build::kIdentifier, "development"});
  EXPECT_EQ(current(), kDev);
}

}  // namespace
}  // namespace pexalo
