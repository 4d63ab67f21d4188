/*
 * Turns a flat set of build inputs into one checked BuildContext, or into a text naming the first
 * input that failed. default_build_inputs fills the inputs from the build constants, and
 * create_build_context checks them step by step as it fills the context. parse_url does the
 * address work for the policy origins, the development address and the updater endpoint. The order
 * of steps matters in places: the windows must be in the context before the capability is checked
 * against them, and the command table is checked before the permission authority is built from it.
 */
#include "app/build_context.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/app_icon.hpp"
#include "build_config.hpp"

namespace pexalo {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }




// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, which a plain char above 0x7f can be.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}


WindowConfig main_window() {
  WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = "";
  w.width = 1366;
  w.height = 768;
  w.min_width = 800;
  w.min_height = 600;
  w.title_bar_style = TitleBarStyle::Overlay;
  w.traffic_light_position = std::pair{20.0, 24.0};
  return w;
}

// Common settings of the three helper windows; only label, address, title and size differ. They
// start hidden, so nothing appears until a window is shown explicitly.
WindowConfig auxiliary_window(std::string label, std::string url, std::string title, double width, double height) {
  WindowConfig w;
  w.label = std::move(label);
  w.url = std::move(url);
  w.title = std::move(title);
  w.width = width;
  w.height = height;
  w.resizable = false;
  w.visible = false;
  w.decorations = false;
  w.transparent = true;
  w.shadow = false;
  w.always_on_top = true;
  w.visible_on_all_workspaces = true;
  w.skip_taskbar = true;
  w.accept_first_mouse = true;
  return w;
}

// The default window icon: the application's mark at 512 x 512.
WindowIcon make_default_icon() { return WindowIcon{512, 512, draw_app_icon_rgba(512)}; }

}  // namespace

std::string ParsedUrl::origin() const {
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return port ? fmt::format("{}://{}:{}", scheme, h, *port) : fmt::format("{}://{}", scheme, h);
}

std::optional<ParsedUrl> parse_url(std::string_view text) {
  const size_t sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  const std::string_view scheme = text.substr(0, sep);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  std::string_view rest = text.substr(sep + 3);
  // Spaces and control bytes are refused anywhere after the scheme, so they can't end up in the
  // stored path either.
  for (char c : rest) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  }
  const size_t path_start = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, path_start);
  std::string_view path = path_start == std::string_view::npos ? std::string_view{} : rest.substr(path_start);
  // An '@' would mean user information before the host, which ParsedUrl is not given here, so such
  // addresses are refused.
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;

  ParsedUrl url;
  url.scheme = lower(scheme);
  std::string_view host = authority;
  std::string_view port;
  // Brackets are handled apart because the colons inside an IPv6 address would be mistaken for the
  // port separator. After the closing bracket only nothing or a colon and port may follow.
  if (authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
    if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
        })) {
      return std::nullopt;
    }
  } else {
    // Splits at the last colon. An earlier colon stays in the host and fails the character test,
    // so "a:b:1" is refused.
    if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == '~';
        })) {
      return std::nullopt;
    }
  }
  // An empty port means either that none was given or that the text ends in a bare colon; the
  // second test tells them apart, so "host" passes and "host:" is refused.
  if (!port.empty() || authority.ends_with(':')) {
    // Five digits at most keep the value at or below 99999, which fits the unsigned, so the
    // from_chars result needs no check; the range test then cuts it to 65535.
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), is_digit)) return std::nullopt;
    unsigned value = 0;
    std::from_chars(port.data(), port.data() + port.size(), value);
    if (value > 65535) return std::nullopt;
    url.port = static_cast<uint16_t>(value);
  }
  url.host = lower(host);
  const size_t query = path.find_first_of("?#");
  url.path = std::string(path.substr(0, query));
  if (url.path.empty()) url.path = "/";
  return url;
}

// The pointer refers into the windows vector, so it holds only while the context lives and the
// vector is unchanged. Null means no window has that label.
const WindowConfig* BuildContext::window(std::string_view label) const {
  for (const auto& w : windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

std::vector<std::string> deep_link_schemes_for(std::string_view identifier) {
  return {"pexalo", std::string(identifier)};
}

// Leaves the capability and asset table unset; where they are null, create_build_context falls
// back to main_capability and embedded_asset_table.
BuildInputs default_build_inputs() {
  BuildInputs in;
  in.product_name = build::kProductName;
  in.version = build::kVersion;
  in.identifier = build::kIdentifier;
  in.production_api_origin = build::kProductionApiOrigin;
  in.staging_api_origin = build::kStagingApiOrigin;
  in.development_api_origin = build::kDevelopmentApiOrigin;
  in.analytics_ingest_origin = build::kAnalyticsIngestOrigin;
  in.error_reporting_ingest_origin = build::kErrorReportingIngestOrigin;
  in.dev_url = fmt::format("{}/", build::kDevelopmentWebOrigin);
  in.updater_endpoint = build::kUpdaterEndpoint;
  in.updater_pubkey = build::kUpdaterPublicKey;
  return in;
}

std::expected<BuildContext, std::string> create_build_context(const BuildInputs& in) {
  BuildContext ctx;
  // Reduces an address to scheme, host and port. The character rules of parse_url keep spaces and
  // semicolons out of the result, which would otherwise split the policy text it is put into.
  const auto origin_of = [](std::string_view what, std::string_view text) -> std::expected<std::string, std::string> {
    auto url = parse_url(text);
    if (!url || (url->scheme != "http" && url->scheme != "https")) {
      return std::unexpected(fmt::format("{} is not an http(s) URL: \"{}\"", what, text));
    }
    return url->origin();
  };

  // Package texts.
  ctx.package.product_name = in.product_name;
  ctx.package.identifier = in.identifier;
  ctx.package.description = "AI meeting assistant";
  ctx.package.authors = "";
  ctx.package.internal_name = in.product_name;
  // The empty case is tested on its own because all_of is true for an empty range.
  if (in.identifier.empty() || !std::all_of(in.identifier.begin(), in.identifier.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
      })) {
    return std::unexpected(fmt::format("the application identifier is not a reverse-domain name: \"{}\"", in.identifier));
  }

  // The four windows.
  ctx.windows = {
      main_window(),
      auxiliary_window("overlay", "/overlay", "Pexalo Overlay", 50, 100),
      auxiliary_window("notification", "/notification", "Pexalo Notification", 470, 90),
      auxiliary_window("ask-pexalo-panel", "/ask-pexalo-panel", "Ask Pexalo", 400, 600),
  };

  // The policy.
  auto dev_api = origin_of("the development API address", in.development_api_origin);
  auto prod_api = origin_of("the production API origin", in.production_api_origin);
  auto staging_api = origin_of("the staging API origin", in.staging_api_origin);
  auto analytics = origin_of("the analytics ingest origin", in.analytics_ingest_origin);
  auto errors = origin_of("the error-reporting ingest origin", in.error_reporting_ingest_origin);
  // Must run before the policy is built, since the five results are dereferenced there and that is
  // undefined for one holding an error. The first failure in this order is the one reported.
  for (const auto* r : {&dev_api, &prod_api, &staging_api, &analytics, &errors}) {
    if (!*r) return std::unexpected(r->error());
  }
  ctx.security.csp.directives = {
      {"img-src", fmt::format("'self' asset: {} data:", kAssetProtocolOrigin)},
      {"style-src", "'self' 'unsafe-inline'"},
      {"connect-src", fmt::format("'self' {} {} {} {} {}", *dev_api, *prod_api, *staging_api, *analytics, *errors)},
      {"media-src", "'self' https: blob:"},
      {"default-src", "'self'"},
  };

  // The asset-protocol scope (its switch stays off).
  ctx.security.asset_protocol_enabled = false;
  ctx.security.asset_protocol_scope = {"$APPDATA/**"};

  // The capability and its permission entries.
  const Capability& capability = in.capability ? *in.capability : main_capability();
  for (std::string_view id : capability.permissions) {
    if (!is_valid_permission_identifier(id)) return std::unexpected(fmt::format("invalid permission identifier \"{}\"", id));
  }
  // Looks the label up in ctx.windows, so the window list has to be filled before this point.
  for (std::string_view label : capability.windows) {
    if (!ctx.window(label)) return std::unexpected(fmt::format("the capability names an unknown window \"{}\"", label));
  }

  // Build settings.
  ctx.build.frontend_dist = "web/dist";
  ctx.build.dev_url_text = in.dev_url;
  auto dev_url = parse_url(in.dev_url);
  if (!dev_url) return std::unexpected(fmt::format("the development address is not a URL: \"{}\"", in.dev_url));
  ctx.build.dev_url = *dev_url;

  // Bundle settings.
  ctx.bundle.icons = {"icons/icon.png", "icons/icon.icns", "icons/icon.ico"};

  // Extension settings.
  auto endpoint = parse_url(in.updater_endpoint);
  if (!endpoint || (endpoint->scheme != "https" && endpoint->scheme != "http")) {
    return std::unexpected(fmt::format("the updater endpoint is not an http(s) URL: \"{}\"", in.updater_endpoint));
  }
  // The key is parsed only as a check; the context keeps the original text.
  if (auto key = parse_minisign_public_key(in.updater_pubkey); !key) {
    return std::unexpected("the updater public key is not a minisign public key: " + key.error());
  }
  ctx.updater.endpoints = {in.updater_endpoint};
  ctx.updater.pubkey = in.updater_pubkey;
  ctx.deep_link_schemes = deep_link_schemes_for(in.identifier);
  // A braced list of pairs that each start with a string becomes a JSON object. The empty list
  // below is spelled json::array() because empty braces would not give an array.
  ctx.plugins["updater"] = {{"active", true}, {"endpoints", ctx.updater.endpoints}, {"pubkey", ctx.updater.pubkey}};
  ctx.plugins["deep-link"] = {{"desktop", {{"schemes", ctx.deep_link_schemes}}}, {"mobile", nlohmann::json::array()}};

  // The embedded asset table.
  ctx.assets = in.assets ? in.assets : &embedded_asset_table();

  // Package information with the parsed version.
  auto semver = parse_semver(in.version);
  // The parsed parts are written out again and compared with the input, so a spelling that the
  // parser tolerates but that differs from the plain form is refused. Pre-release parts "beta" and
  // "2" come back as "-beta.2".
  if (semver) {
    // Strict form: no prefix, no leading zeros.
    std::string canonical = fmt::format("{}.{}.{}", semver->major, semver->minor, semver->patch);
    if (!semver->pre_release.empty()) canonical += "-" + fmt::format("{}", fmt::join(semver->pre_release, "."));
    if (!semver->build.empty()) canonical += "+" + semver->build;
    // Replacing the result with an error sends this case through the same message as a failed
    // parse.
    if (canonical != in.version) semver = std::unexpected(std::string("not in canonical form"));
  }
  if (!semver) {
    return std::unexpected(fmt::format("the version is not a semantic version: \"{}\": {}", in.version, semver.error()));
  }
  ctx.package.version = in.version;
  ctx.package.semver = *semver;

  // The allowed-command table: well-formed keys, in strict byte order.
  const auto table = allowed_command_table();
  // Each key must be strictly less than the next, so a duplicate is refused as well as a misplaced
  // key. The first entry has no predecessor and gets only the form check.
  for (size_t i = 0; i < table.size(); ++i) {
    if (!is_valid_command_key(table[i].key)) return std::unexpected(fmt::format("invalid command key \"{}\"", table[i].key));
    if (i > 0 && !(table[i - 1].key < table[i].key)) {
      return std::unexpected(fmt::format("the command table is out of order at \"{}\"", table[i].key));
    }
  }

  // The permission authority, the icon, and the context itself.
  ctx.permissions = std::make_shared<const PermissionAuthority>(table, grant_windows());
  ctx.default_window_icon = make_default_icon();
  return ctx;
}

}  // namespace pexalo
