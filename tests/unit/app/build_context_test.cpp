/*
 * Pins the build context, the capability tables and the file scope to values written out here, so
 * a deliberate change to one of them needs the matching edit in this file. The tests that only
 * read share one context made from the default inputs. The creation test instead spoils a new set
 * of inputs for each row and expects an error. The last two tests put yes-or-no questions to the
 * permission authority and the file scope.
 */
#include "app/build_context.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <nlohmann/json.hpp>

#include "app/capabilities.hpp"
#include "build_config.hpp"

namespace pexalo {
namespace {

// A function-local static, so the context is built on first use and the tests after that read the
// same object. They must not modify it, which the const reference enforces.
const BuildContext& context() {
  static const BuildContext ctx = [] {
    auto c = create_build_context();
    if (!c) ADD_FAILURE() << c.error();
    return std::move(*c);
  }();
  return ctx;
}

TEST(BuildContext, DeclaresTheFourWindowsWithTheirProperties) {
  const auto& w = context().windows;
  // Fatal on purpose: the loop below indexes w[0] to w[3] and would read past the end of a shorter
  // list.
  ASSERT_EQ(w.size(), 4u);
  struct Row {
    const char* label;
    const char* url;
    const char* title;
    double width, height;
  };
  // Rows are matched by index, so the order in which the windows are declared is checked along
  // with their values.
  const Row rows[] = {{"main", "index.html", "", 1366, 768},
                      {"overlay", "/overlay", "Pexalo Overlay", 50, 100},
                      {"notification", "/notification", "Pexalo Notification", 470, 90},
                      {"ask-pexalo-panel", "/ask-pexalo-panel", "Ask Pexalo", 400, 600}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(rows[i].label);
    const WindowConfig& c = w[i];
    // Most window flags split on this one value. For the overlay, i is 1 and main is false, so it
    // must be transparent, always on top and absent from the taskbar, with no resizing,
    // decorations or shadow.
    const bool main = i == 0;
    EXPECT_EQ(c.label, rows[i].label);
    EXPECT_EQ(c.url, rows[i].url);
    EXPECT_EQ(c.title, rows[i].title);
    EXPECT_EQ(c.width, rows[i].width);
    EXPECT_EQ(c.height, rows[i].height);
    // Only the main window has a minimum size; the others must leave it unset, which is different
    // from a minimum of 0.
    EXPECT_EQ(c.min_width, main ? std::optional<double>(800) : std::nullopt);
    EXPECT_EQ(c.min_height, main ? std::optional<double>(600) : std::nullopt);
    EXPECT_EQ(c.resizable, main);
    EXPECT_EQ(c.visible, main);
    EXPECT_EQ(c.decorations, main);
    EXPECT_EQ(c.transparent, !main);
    EXPECT_EQ(c.shadow, main);
    EXPECT_EQ(c.always_on_top, !main);
    EXPECT_EQ(c.visible_on_all_workspaces, !main);
    EXPECT_EQ(c.skip_taskbar, !main);
    EXPECT_EQ(c.accept_first_mouse, !main);
    EXPECT_EQ(c.title_bar_style, main ? TitleBarStyle::Overlay : TitleBarStyle::Visible);
    EXPECT_EQ(c.traffic_light_position, main ? std::optional(std::pair{20.0, 24.0}) : std::nullopt);
    // These flags are the same for all four windows and are folded into one expectation, so a
    // failure names the window through the trace but not the flag.
    EXPECT_TRUE(c.create && c.focus && c.focusable && c.maximizable && c.minimizable && c.closable);
    EXPECT_FALSE(c.drag_drop_enabled || c.center || c.fullscreen || c.maximized || c.always_on_bottom ||
                 c.content_protected || c.incognito || c.zoom_hotkeys_enabled || c.javascript_disabled);
  }
}

TEST(BuildContext, PolicyPackageAndExtensionSettings) {
  const BuildContext& c = context();
  // The policy is compared as one string, so the order of directives and of the sources inside
  // them matters as well. The four placeholders take the production, staging, analytics and error
  // reporting origins, in that order.
  EXPECT_EQ(c.security.csp.to_header(),
            fmt::format("connect-src 'self' http://localhost:8000 {} {} {} {}; default-src 'self'; "
                        "img-src 'self' asset: https://asset.localhost data:; media-src 'self' https: blob:; "
                        "style-src 'self' 'unsafe-inline'",
                        build::kProductionApiOrigin, build::kStagingApiOrigin, build::kAnalyticsIngestOrigin,
                        build::kErrorReportingIngestOrigin));
  // With no script-src, browsers apply default-src to scripts, which leaves 'self' as their only
  // source.
  EXPECT_FALSE(c.security.csp.directives.contains("script-src"));
  EXPECT_FALSE(c.security.asset_protocol_enabled);
  EXPECT_EQ(c.security.asset_protocol_scope, std::vector<std::string>{"$APPDATA/**"});

  EXPECT_EQ(c.package.product_name, "Pexalo");
  EXPECT_EQ(c.package.version, "1.1.0");
  EXPECT_EQ(std::tuple(c.package.semver.major, c.package.semver.minor, c.package.semver.patch), std::tuple(1u, 1u, 0u));
  EXPECT_EQ(c.package.identifier, build::kIdentifier);
  EXPECT_EQ(c.package.description, "AI meeting assistant");

  // The schemes are held twice, in this list and in the extension's JSON below, and both must
  // carry the same two entries in the same order.
  EXPECT_EQ(c.deep_link_schemes, (std::vector<std::string>{"pexalo", build::kIdentifier}));
  EXPECT_EQ(c.plugins.at("deep-link"),
            (nlohmann::json{{"desktop", {{"schemes", {"pexalo", build::kIdentifier}}}}, {"mobile", nlohmann::json::array()}}));
  EXPECT_EQ(c.plugins.at("updater"), (nlohmann::json{{"active", true},
                                                     {"endpoints", {build::kUpdaterEndpoint}},
                                                     {"pubkey", build::kUpdaterPublicKey}}));
  EXPECT_EQ(c.build.dev_url.origin(), "http://localhost:3118");
  // 512 x 512 pixels at 4 bytes each make 1,048,576 bytes, so together with the width this also
  // fixes the height at 512.
  EXPECT_EQ(c.default_window_icon.rgba.size(), 1'048'576u);
  EXPECT_EQ(c.default_window_icon.width, 512u);
  // Fatal because the next line dereferences the pointer.
  ASSERT_NE(c.assets, nullptr);
  EXPECT_NE(c.assets->files.find("/index.html"), nullptr);
}

TEST(BuildContext, AValueThatDoesNotParseFailsCreation) {
  struct Row {
    const char* what;
    // Changes one field of inputs that are otherwise valid. The check after the loop shows that
    // the unchanged defaults succeed, so a row's failure comes from its own change.
    std::function<void(BuildInputs&)> spoil;
  };
  // The first entry is valid and the second is not, with capitals and a space, so a check that
  // looked only at the first would wrongly pass. Static storage lets the captureless lambda below
  // take the address of bad_capability.
  static const std::array<std::string_view, 2> bad_permissions{"fs:default", "fs:Allow Read"};
  static const Capability bad_capability{"main", "", main_capability().windows, true, bad_permissions, {}};
  // The versions break semantic versioning in three ways: "1.1" lacks the patch number, "01.1.0"
  // has a leading zero and "v1.1.0" has a prefix.
  const Row rows[] = {
      {"version", [](BuildInputs& in) { in.version = "1.1"; }},
      {"version", [](BuildInputs& in) { in.version = "01.1.0"; }},
      {"version", [](BuildInputs& in) { in.version = "v1.1.0"; }},
      {"development address", [](BuildInputs& in) { in.dev_url = "localhost 3118"; }},
      {"API origin", [](BuildInputs& in) { in.production_api_origin = "api.example"; }},
      {"updater endpoint", [](BuildInputs& in) { in.updater_endpoint = "not a url"; }},
      {"updater key", [](BuildInputs& in) { in.updater_pubkey = "bm90IGEga2V5"; }},
      {"identifier", [](BuildInputs& in) { in.identifier = "com.pexalo/desktop"; }},
      {"permission identifier", [](BuildInputs& in) { in.capability = &bad_capability; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Taken anew for each row, so that one row's damage does not carry over and make the next fail
    // for the wrong reason.
    BuildInputs in = default_build_inputs();
    row.spoil(in);
    auto c = create_build_context(in);
    EXPECT_FALSE(c);
  }
  EXPECT_TRUE(create_build_context(default_build_inputs()));
}

TEST(Capabilities, TheCapabilityAndItsResolvedTables) {
  const Capability& cap = main_capability();
  EXPECT_EQ(cap.identifier, "main");
  EXPECT_EQ(cap.description, "Main window capability with file system and media access");
  EXPECT_EQ(std::vector<std::string_view>(cap.windows.begin(), cap.windows.end()),
            (std::vector<std::string_view>{"main", "overlay", "notification", "ask-pexalo-panel"}));
  // Fatal because front() and back() below are undefined on an empty list. Adding or removing a
  // permission means updating this count, and possibly the table sizes further down.
  ASSERT_EQ(cap.permissions.size(), 54u);
  EXPECT_EQ(cap.permissions.front(), "fs:default");
  EXPECT_EQ(cap.permissions.back(), "fs:scope");
  for (auto id : cap.permissions) EXPECT_TRUE(is_valid_permission_identifier(id)) << id;
  EXPECT_EQ(allowed_command_table().size(), 146u);
  EXPECT_EQ(fs_scope_allow_list().size(), 29u);
  EXPECT_EQ(fs_scope_allow_list().back().path, "$APPDATA/*");
  const PermissionAuthority authority(allowed_command_table(), grant_windows());
  EXPECT_EQ(authority.find("plugin:fs|read_file")->grants, 6);
  EXPECT_EQ(authority.find("plugin:updater|check")->grants, 2);
}

TEST(Capabilities, EachWindowMayRunListedExtensionCommandsOnly) {
  const PermissionAuthority& authority = *context().permissions;
  const char* allowed[] = {"plugin:updater|check", "plugin:store|set", "plugin:dialog|open", "plugin:window|set_size",
                           "plugin:event|emit", "plugin:deep-link|get_current", "plugin:process|restart"};
  // Besides commands that are not granted, the list holds two near misses of the allowed
  // "plugin:updater|check", one with a capital and one with a trailing space; keys must match
  // exactly.
  const char* refused[] = {"plugin:log|log", "plugin:webview|set_webview_size", "plugin:window|set_always_on_top",
                           "plugin:image|new", "plugin:single-instance|focus", "plugin:updater|Check",
                           "plugin:updater|check "};
  for (const char* label : {"main", "overlay", "notification", "ask-pexalo-panel"}) {
    SCOPED_TRACE(label);
    for (const char* key : allowed) EXPECT_TRUE(authority.allows(key, label, true)) << key;
    for (const char* key : refused) EXPECT_FALSE(authority.allows(key, label, true)) << key;
    // Nothing is granted to a page outside the embedded web interface.
    EXPECT_FALSE(authority.allows("plugin:updater|check", label, false));
  }
  // The same command is allowed for the four known windows, so this refusal is due to the label
  // alone.
  EXPECT_FALSE(authority.allows("plugin:updater|check", "settings", true));
}

TEST(Capabilities, FileScopeAdmitsTheDataFolderAtAnyDepthAndDownloadsOneLevelDeep) {
  ScopeDirectories dirs;
  dirs.app_config = "/home/u/.config/com.pexalo.desktop";
  dirs.app_data = "/home/u/.local/share/com.pexalo.desktop";
  dirs.app_local_data = dirs.app_data;
  dirs.app_cache = "/home/u/.cache/com.pexalo.desktop";
  dirs.app_log = "/home/u/.local/state/com.pexalo.desktop/logs";
  dirs.download = "/home/u/Downloads";
  struct Row {
    const char* path;
    bool allowed;
  };
  // Depth decides several rows: a file directly in Downloads passes while one in a subfolder does
  // not, and the cache folder behaves the same way. In the first ".." row, three steps up from the
  // data folder lead to /home/u, so the path really means /home/u/.ssh/id_ed25519; comparing
  // prefixes alone would have let it in.
  const Row rows[] = {
      {"/home/u/.local/share/com.pexalo.desktop/screenshots/2026/shot.png", true},
      {"/home/u/.local/share/com.pexalo.desktop", true},
      {"/home/u/Downloads/report.pdf", true},
      {"/home/u/Downloads/folder/report.pdf", false},
      {"/home/u/.cache/com.pexalo.desktop/a", true},
      {"/home/u/.cache/com.pexalo.desktop/a/b", false},
      {"/home/u/.local/share/com.pexalo.desktop/../../../.ssh/id_ed25519", false},
      {"/home/u/Downloads/../.bashrc", false},
      {"relative/Downloads/x", false},
      {"/etc/passwd", false},
  };
  // The path is streamed into the message because the rows carry no trace of their own.
  for (const Row& row : rows) EXPECT_EQ(fs_scope_allows(fs_scope_allow_list(), dirs, row.path), row.allowed) << row.path;
}

}  // namespace
}  // namespace pexalo
