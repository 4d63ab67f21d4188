#pragma once
// The build-time application context: package information, the four window declarations, the
// content security policy and the other security settings, build and bundle settings, the
// settings of the updater and deep-link extensions, the embedded asset table, the default window
// icon and the permission authority. Built once at start-up from constants compiled into the
// program, immutable afterwards, and read from any thread.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/capabilities.hpp"
#include "app/updater.hpp"
#include "assets/asset_table.hpp"
#include "assets/content_security_policy.hpp"

namespace pexalo {

// The scheme and origin under which the shell serves the embedded pages.
inline constexpr std::string_view kAppScheme = "pexalo";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kAppOrigin = "pexalo://localhost";
// The origin of the shell's asset protocol (its switch is off; the policy still names it).
inline constexpr std::string_view kAssetProtocolOrigin = "https://asset.localhost";

// The parts of an absolute URL the context needs.
struct ParsedUrl {
  std::string scheme;  // lower case
  std::string host;    // lower case, without brackets
  std::optional<uint16_t> port;
  std::string path;  // "/" when absent
  std::string origin() const;  // scheme://host[:port]
};
std::optional<ParsedUrl> parse_url(std::string_view text);

struct PackageInfo {
  std::string product_name;
  std::string version;
  SemVer semver;
  std::string identifier;
  std::string description;
  std::string authors;
  std::string internal_name;
};

enum class TitleBarStyle { Visible, Overlay };

struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  double width = 0;
  double height = 0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool resizable = true;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool accept_first_mouse = false;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<std::pair<double, double>> traffic_light_position;
  // Common to all four windows.
  bool create = true;
  bool drag_drop_enabled = false;
  bool focus = true;
  bool focusable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool allow_link_preview = true;
  bool center = false;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_bottom = false;
  bool content_protected = false;
  bool hidden_title = false;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  bool javascript_disabled = false;
  bool disable_input_accessory_view = false;
};

struct SecurityConfig {
  ContentSecurityPolicy csp;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;  // allow list, no deny list
  bool freeze_prototype = false;
  bool global_shell_object = false;  // the shell's script interface is not injected as a global
};

struct BuildSettings {
  std::string frontend_dist;
  std::string dev_url_text;
  ParsedUrl dev_url;
};

struct BundleSettings {
  std::vector<std::string> icons;
};

// A 512 x 512 image of 8-bit RGBA samples.
struct WindowIcon {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public-key file
};

struct BuildContext {
  PackageInfo package;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  BuildSettings build;
  BundleSettings bundle;
  std::map<std::string, nlohmann::json> plugins;  // extension name -> settings
  UpdaterSettings updater;
  std::vector<std::string> deep_link_schemes;
  const EmbeddedAssetTable* assets = nullptr;
  WindowIcon default_window_icon;
  std::shared_ptr<const PermissionAuthority> permissions;

  const WindowConfig* window(std::string_view label) const;
};

// The values the context is built from; defaults are the build-time settings of this program.
struct BuildInputs {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string production_api_origin;
  std::string staging_api_origin;
  std::string development_api_origin;
  std::string analytics_ingest_origin;
  std::string error_reporting_ingest_origin;
  std::string dev_url;
  std::string updater_endpoint;
  std::string updater_pubkey;
  const EmbeddedAssetTable* assets = nullptr;  // default: the embedded table
  const Capability* capability = nullptr;      // default: main_capability()
};

BuildInputs default_build_inputs();

// The URL schemes whose links reach the program: "pexalo" and the application identifier.
std::vector<std::string> deep_link_schemes_for(std::string_view identifier);

// Builds the context. Fails, with the reason, when a value does not parse: a version that is not
// a semantic version, an address that is not a URL, a permission identifier or command key of
// the wrong form, an update key that is not a minisign public key.
std::expected<BuildContext, std::string> create_build_context(const BuildInputs& inputs = default_build_inputs());

}  // namespace pexalo
