#pragma once
// An App on the fake platform with a private data folder, and a dispatcher that answers calls
// inline (no executor), for command tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/file_util.hpp"
#include "base/json_util.hpp"
#include "ipc/dispatcher.hpp"
#include "platform/fake/fake_autostart.hpp"
#include "platform/fake/fake_desktop_hooks.hpp"
#include "platform/fake/fake_shell.hpp"
#include "support/temp_dir.hpp"

namespace pexalo::testing_support {

class CommandFixture : public ::testing::Test {
 protected:
  CommandFixture() {
    app.shell = &shell;
    app.container = std::make_shared<Container>();
    app.hooks = &hooks;
    app.autostart = &autostart;
    app.data_dir = tmp.path() / "data";
  }

  CommandResult call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    std::optional<CommandResult> answer;
    dispatcher.invoke(name, std::move(args), "main", [&](const CommandResult& r) { answer = r; });
    EXPECT_TRUE(answer.has_value()) << name << " was not answered";
    return answer.value_or(std::unexpected(std::string("no answer")));
  }

  std::filesystem::path settings_path() const { return app.data_dir / "settings.json"; }

  // settings.json as written on disk (an empty object when there is no file).
  nlohmann::json settings_on_disk() const {
    auto text = read_file(settings_path());
    if (!text) return nlohmann::json::object();
    return parse_json(*text).value();
  }

  void write_settings(const nlohmann::json& content) {
    std::filesystem::create_directories(app.data_dir);
    std::ofstream(settings_path()) << content.dump();
  }

  // Replaces the data folder with a regular file, so that nothing can be created or written in
  // it (also for root); restore_data_dir undoes it.
  void break_data_dir() {
    std::filesystem::remove_all(app.data_dir);
    std::filesystem::create_directories(app.data_dir.parent_path());
    std::ofstream(app.data_dir) << "not a folder";
  }
  void restore_data_dir() {
    std::filesystem::remove(app.data_dir);
    std::filesystem::create_directories(app.data_dir);
  }

  TempDir tmp;
  FakeShell shell;
  FakeDesktopHooks hooks;
  FakeAutostart autostart;
  App app;
  Dispatcher dispatcher{app};
};

}  // namespace pexalo::testing_support
