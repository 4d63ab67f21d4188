/*
 * Tests the JSON settings file on three levels: a single store, the registry that shares stores by
 * path, and the typed getters that work on an App's data folder. The tests use real temporary
 * folders and compare the file's parsed content with what the store answers, so memory and disk
 * are checked against each other. Failures are provoked by putting a regular file where the folder
 * should be.
 */
#include "app/settings_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "base/file_util.hpp"
#include "base/json_util.hpp"
#include "base/log.hpp"
#include "support/temp_dir.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Masks off the file type bits, so the result compares directly with values such as 0600. A failed
// stat is reported as a test failure without stopping the caller.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

json on_disk(const fs::path& p) { return parse_json(read_file(p).value()).value(); }

// Replaces a folder by a regular file, so that nothing can be created or written in it.
void break_dir(const fs::path& dir) {
  // The old content is lost with the folder. The trick works even for root, whom a read-only mode
  // would not stop.
  fs::remove_all(dir);
  std::ofstream(dir) << "not a folder";
}
void restore_dir(const fs::path& dir) {
  fs::remove(dir);
  fs::create_directories(dir);
}

TEST(KeyValueStore, MissingFileOpensEmptyAndTheFirstSaveCreatesAPrivateFile) {
  TempDir tmp;
  const auto dir = tmp.path() / "app";
  const auto path = dir / "settings.json";
  StoreRegistry registry;
  auto store = registry.open(path);
  ASSERT_TRUE(store) << store.error();
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_FALSE((*store)->get("overlay_enabled"));
  EXPECT_FALSE(fs::exists(path)) << "opening alone writes nothing";

  ASSERT_TRUE((*store)->set_and_save("overlay_enabled", false));
  EXPECT_EQ(on_disk(path), (json{{"overlay_enabled", false}}));
  EXPECT_EQ(mode_of(path), 0600u);

  // Opening the same file again gives the same store, with the write visible.
  auto again = registry.open(path);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get(), store->get());
  EXPECT_EQ((*again)->get_bool("overlay_enabled"), false);
}

// A value of another type reads as absent instead of being converted: the number 3 is no string,
// the text x is no bool. The untyped get() still returns it.
TEST(KeyValueStore, TypedReadsAnswerOnlyTheirOwnType) {
  TempDir tmp;
  const auto path = tmp.path() / "s.json";
  std::ofstream(path) << R"({"flag": true, "name": "x", "number": 3})";
  auto store = KeyValueStore::open(path).value();
  EXPECT_EQ(store->get_bool("flag"), true);
  EXPECT_EQ(store->get_string("name"), "x");
  EXPECT_EQ(store->get_bool("name"), std::nullopt);
  EXPECT_EQ(store->get_string("number"), std::nullopt);
  EXPECT_EQ(store->get("number"), json(3));
  EXPECT_EQ(store->get_string("absent"), std::nullopt);
}

TEST(KeyValueStore, UnparsableFileIsMovedAsideAndTheStoreOpensEmpty) {
  // Four ways to be unusable: text cut off in the middle, an array, an empty file and a bare
  // string. The second and the fourth are valid JSON, so parsing alone is not enough; the top
  // level must be an object.
  for (const std::string content : {"{\"overlay_enabled\": fal", "[1, 2]", "", "\"text\""}) {
    SCOPED_TRACE(content);
    TempDir tmp;
    const auto path = tmp.path() / "settings.json";
    std::ofstream(path) << content;
    ScopedLogCapture cap;

    auto store = KeyValueStore::open(path);
    ASSERT_TRUE(store) << store.error();
    EXPECT_FALSE((*store)->get("overlay_enabled"));
    EXPECT_FALSE(fs::exists(path));

    std::vector<fs::path> aside;
    for (auto& e : fs::directory_iterator(tmp.path())) aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(aside[0].filename().string().starts_with("settings.json.corrupt-")) << aside[0];
    EXPECT_EQ(read_file(aside[0]).value(), content) << "the unparsable content is kept";
    EXPECT_EQ(cap->messages(LogLevel::Warn).size(), 1u);

    // The next save writes a fresh file and leaves the moved file alone.
    ASSERT_TRUE((*store)->set_and_save("color_theme", "dark"));
    EXPECT_EQ(on_disk(path), (json{{"color_theme", "dark"}}));
    EXPECT_EQ(read_file(aside[0]).value(), content);
  }
}

TEST(KeyValueStore, FailedSaveLeavesNothingForALaterSaveToWrite) {
  TempDir tmp;
  const auto dir = tmp.path() / "app";
  const auto path = dir / "settings.json";
  auto store = KeyValueStore::open(path).value();
  ASSERT_TRUE(store->set_and_save("api_base_url", "http://localhost:8000"));

  break_dir(dir);
  EXPECT_FALSE(store->set_and_save("api_base_url", "https://changed.example"));
  EXPECT_FALSE(store->set_and_save("user_locale", "sv"));
  EXPECT_EQ(store->get_string("api_base_url"), "http://localhost:8000") << "the old value is back";
  EXPECT_FALSE(store->get("user_locale")) << "a key that was absent stays absent";

  restore_dir(dir);
  ASSERT_TRUE(store->set_and_save("color_theme", "dark"));
  EXPECT_EQ(on_disk(path), (json{{"api_base_url", "http://localhost:8000"}, {"color_theme", "dark"}}));
}

// The registry must not remember the failed open for this path, or the second call would repeat
// the error after the folder is back.
TEST(StoreRegistry, AStoreThatCannotBeOpenedIsTriedAgainLater) {
  TempDir tmp;
  const auto dir = tmp.path() / "app";
  break_dir(dir);
  StoreRegistry registry;
  EXPECT_FALSE(registry.open(dir / "settings.json"));
  restore_dir(dir);
  EXPECT_TRUE(registry.open(dir / "settings.json"));
}

// Typed settings through the app: defaults for a missing file, wrong types, an unparsable file
// and a store that cannot be opened.
TEST(Settings, TypedReadsFallBackToTheirDefaults) {
  // One row holds the file's content and the four answers expected from the getters. Autostart has
  // no default, so a missing or wrongly typed value gives nullopt, while the other three fall back
  // to true, true and system.
  struct Case {
    std::string name;
    std::optional<std::string> file;  // nullopt: no file; "<broken>": the folder cannot be made
    bool overlay;
    bool mic;
    std::string theme;
    std::optional<bool> autostart;
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, true, true, "system", std::nullopt},
      {"stored values", R"({"overlay_enabled":false,"mic_monitoring_enabled":false,"color_theme":"dark",)"
                        R"("autostart_enabled":true})",
       false, false, "dark", true},
      {"wrong types", R"({"overlay_enabled":"false","mic_monitoring_enabled":0,"color_theme":true,)"
                      R"("autostart_enabled":"yes"})",
       true, true, "system", std::nullopt},
      {"unparsable", "{overlay_enabled: false", true, true, "system", std::nullopt},
      {"store cannot be opened", "<broken>", true, true, "system", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    App app;
    app.data_dir = tmp.path() / "data";
    if (c.file == "<broken>") {
      break_dir(app.data_dir);
    } else if (c.file) {
      fs::create_directories(app.data_dir);
      std::ofstream(app.data_dir / "settings.json") << *c.file;
    }
    EXPECT_EQ(get_overlay_enabled(app), c.overlay);
    EXPECT_EQ(get_mic_monitoring_enabled(app), c.mic);
    EXPECT_EQ(get_color_theme(app), c.theme);
    EXPECT_EQ(get_autostart_enabled(app), c.autostart);
  }
}

TEST(Settings, SaveAutostartPreferenceLogsWhatHappened) {
  TempDir tmp;
  App app;
  app.data_dir = tmp.path() / "data";
  {
    ScopedLogCapture cap;
    save_autostart_preference(app, true);
    EXPECT_TRUE(cap->contains(LogLevel::Info, "Saved autostart preference: true"));
    EXPECT_EQ(get_autostart_enabled(app), true);
  }
  {
    // Here the data folder is a regular file, so the store cannot even be opened. The call has to
    // return normally and leave an error line as evidence.
    App broken;
    broken.data_dir = tmp.path() / "broken";
    break_dir(broken.data_dir);
    ScopedLogCapture cap;
    save_autostart_preference(broken, true);
    EXPECT_TRUE(cap->contains(LogLevel::Error, "Failed to open settings store to save autostart preference"));
  }
}

}  // namespace
}  // namespace pexalo
