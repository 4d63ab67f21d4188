/*
 * Turns a release manifest into an installed executable, with errors passed up as texts in
 * std::expected. check() fills the endpoint's placeholders, compares the manifest's version with
 * the running one and builds an UpdateInfo, which it also keeps in last_found_. download() takes
 * that value to a verified package in memory, and install() writes the package over the
 * executable. Each of these three parses the configured public key first, so a bad key stops them
 * before a request or a write. mutex_ guards last_found_ alone; options_ and http_ are set in the
 * constructor and not changed afterwards.
 */
#include "app/updater.hpp"

#include <fmt/format.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "base/file_util.hpp"
#include "base/json_util.hpp"
#include "base/log.hpp"

namespace pexalo {

namespace {

using json = nlohmann::json;
constexpr std::string_view kTarget = "pexalo::updater";

// The name fills the arch placeholder and forms the platform key in the manifest, so it must match
// the names used there. On any other architecture the build still succeeds, and a manifest with
// platforms must then list "linux-unknown" or check() fails, unless UpdaterOptions::arch is set.
constexpr std::string_view build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
  return "unknown";
#endif
}

// The static local makes the first caller run sodium_init and concurrent callers wait for it.
// sodium_init returns 1 when the library was already initialised, so only a negative result is a
// failure; that failure is kept for the life of the process.
bool sodium_ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// An empty text is not a number. The lambda takes unsigned char because isdigit is undefined for
// negative char values.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::expected<uint64_t, std::string> parse_number(std::string_view s, std::string_view what) {
  // The limit of 19 digits keeps stoull from throwing: the largest such number,
  // 9999999999999999999, is still below 2^64 (about 1.8e19). Leading zeros are accepted, so "01"
  // gives 1.
  if (!all_digits(s) || s.size() > 19) return std::unexpected(fmt::format("invalid {} number: \"{}\"", what, s));
  return std::stoull(std::string(s));
}

// Gives at least one part, and empty parts are kept: "1..2" becomes "1", "", "2", and "" becomes
// one empty part. Callers rely on this to reject empty identifiers. The parts are views into `s`,
// which must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    auto pos = s.find(sep, start);
    parts.push_back(s.substr(start, pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return parts;
}

std::expected<std::vector<uint8_t>, std::string> base64_decode(std::string_view text) {
  if (!sodium_ready()) return std::unexpected("the signature library cannot be initialised");
  // Every full group of 4 characters gives 3 bytes, and the extra 3 cover a partial group: 56
  // characters reserve 45 bytes for the 42 they decode to. The vector is cut to the real length
  // afterwards.
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  size_t len = 0;
  const char* end = nullptr;
  // With an end pointer passed, libsodium stops at the first character it cannot use and still
  // reports success, so `end` must be compared with the end of the text to refuse trailing
  // garbage. Blanks and line breaks are skipped, and this variant requires the padding.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::unexpected("invalid base64");
  }
  out.resize(len);
  return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for (auto line : split(text, '\n')) {
    // Accepts CRLF files. Empty lines in the middle stay, because the minisign callers find their
    // lines by index; only those at the end are dropped below.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Minisign texts travel either as they are or as the base64 of the whole file.
std::expected<std::string, std::string> minisign_text(std::string_view text) {
  // Only leading space is trimmed, so that the prefix test works; trailing space is skipped by
  // base64_decode or dropped later by lines_of.
  auto trimmed = text;
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.remove_prefix(1);
  if (trimmed.starts_with("untrusted comment:")) return std::string(trimmed);
  auto decoded = base64_decode(trimmed);
  if (!decoded) return std::unexpected(decoded.error());
  return std::string(decoded->begin(), decoded->end());
}

constexpr std::string_view kUntrusted = "untrusted comment:";
// The trailing space belongs to the prefix: verify_minisign cuts off exactly this length, and the
// rest must match the signed comment byte for byte.
constexpr std::string_view kTrusted = "trusted comment: ";

std::string fill_placeholders(std::string text, std::string_view name, std::string_view value) {
  // Doubled braces are fmt's escape for one brace, so the name "arch" gives "{{arch}}".
  const std::string placeholder = fmt::format("{{{{{}}}}}", name);
  // The search resumes behind the inserted value, so a value that contains its own placeholder is
  // not expanded again and the loop ends.
  for (size_t pos = text.find(placeholder); pos != std::string::npos;
       pos = text.find(placeholder, pos + value.size())) {
    text.replace(pos, placeholder.size(), value);
  }
  return text;
}

// A JSON null counts as absent. An absent optional field gives an empty text, but one of another
// type is an error even when optional. A required field may still be an empty text. The contains()
// test must come first, since operator[] on a const object needs an existing key.
std::expected<std::string, std::string> text_field(const json& j, const char* key, bool required) {
  if (!j.contains(key) || j[key].is_null()) {
    if (required) return std::unexpected(fmt::format("the release manifest has no `{}`", key));
    return std::string();
  }
  if (!j[key].is_string()) return std::unexpected(fmt::format("the release manifest's `{}` is not a text", key));
  return j[key].get<std::string>();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Versions

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  std::string_view s = text;
  if (s.starts_with('v')) s.remove_prefix(1);
  SemVer v;
  // The build part is cut off before the pre-release because it may itself contain a dash.
  // "v1.2.3-rc.1+a-b" gives build "a-b", pre-release {"rc", "1"} and core "1.2.3".
  if (auto plus = s.find('+'); plus != std::string_view::npos) {
    v.build = std::string(s.substr(plus + 1));
    if (v.build.empty()) return std::unexpected(fmt::format("invalid version \"{}\"", text));
    s = s.substr(0, plus);
  }
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    // Only the first dash separates, so "1.2.3-rc-1" has the single identifier "rc-1". "1.2.3-"
    // yields one empty identifier and is refused.
    for (auto id : split(s.substr(dash + 1), '.')) {
      if (id.empty()) return std::unexpected(fmt::format("invalid version \"{}\"", text));
      v.pre_release.emplace_back(id);
    }
    s = s.substr(0, dash);
  }
  auto core = split(s, '.');
  if (core.size() != 3) return std::unexpected(fmt::format("invalid version \"{}\"", text));
  auto major = parse_number(core[0], "major");
  auto minor = parse_number(core[1], "minor");
  auto patch = parse_number(core[2], "patch");
  if (!major || !minor || !patch) return std::unexpected(fmt::format("invalid version \"{}\"", text));
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

// The first differing core number decides, so 1.10.0 ranks above 1.9.9. Only when all three are
// equal do the pre-release identifiers count.
int compare_semver(const SemVer& a, const SemVer& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  // A pre-release ranks below its release.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // Both empty means equal releases; otherwise the side without a pre-release is the larger.
    if (a.pre_release.empty() == b.pre_release.empty()) return 0;
    return a.pre_release.empty() ? 1 : -1;
  }
  const size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (size_t i = 0; i < n; ++i) {
    const auto& x = a.pre_release[i];
    const auto& y = b.pre_release[i];
    const bool xn = all_digits(x);
    const bool yn = all_digits(y);
    if (xn && yn) {
      // Compare numerically without overflow: a longer digit string (no leading zeros) is larger.
      auto strip = [](const std::string& d) { return std::string_view(d).substr(std::min(d.find_first_not_of('0'), d.size())); };
      // An identifier of zeros only strips to an empty view, so "0" and "00" are equal. Without
      // the length test "10" would sort before "9"; with equal lengths, text order is numeric
      // order.
      auto sx = strip(x);
      auto sy = strip(y);
      if (sx.size() != sy.size()) return sx.size() < sy.size() ? -1 : 1;
      if (int c = sx.compare(sy)) return c < 0 ? -1 : 1;
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // All shared identifiers are equal here, so the longer list wins: "rc" ranks below "rc.1".
  if (a.pre_release.size() == b.pre_release.size()) return 0;
  return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

// ---------------------------------------------------------------------------------------------
// Signatures

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  auto trimmed = text;
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.remove_prefix(1);
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.remove_suffix(1);
  if (trimmed.empty()) return std::unexpected("no update-signature public key is configured");

  // Declared outside the branch because key_line, and later the views in `lines`, point into this
  // text until the key has been decoded.
  std::string file;
  std::string_view key_line = trimmed;
  if (!trimmed.starts_with(kUntrusted)) {
    auto decoded = base64_decode(trimmed);
    if (!decoded) return std::unexpected("the update-signature public key is not valid base64");
    // A key line decodes to exactly 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the
    // key. Any other length is taken as an encoded key file, whose content is examined next; if it
    // is not one, the final decode refuses it.
    if (decoded->size() == 42) {
      key_line = trimmed;  // the bare key line
    } else {
      file.assign(decoded->begin(), decoded->end());
      key_line = file;
    }
  }
  if (key_line.starts_with(kUntrusted)) {
    // The key is the second line, after the untrusted comment. This serves both a file given as
    // text and one just decoded from base64.
    auto lines = lines_of(key_line);
    if (lines.size() < 2) return std::unexpected("the update-signature public key file has no key line");
    key_line = lines[1];
  }
  auto raw = base64_decode(key_line);
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return std::unexpected("the update-signature public key is not an Ed25519 minisign key");
  }
  MinisignPublicKey key;
  // Bytes 2 to 9 are the key id and bytes 10 to 41 the key. The size test above makes both copies
  // fit their arrays.
  std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

std::expected<void, std::string> verify_minisign(std::string_view data, std::string_view signature,
                                                 const MinisignPublicKey& key) {
  if (!sodium_ready()) return std::unexpected("the signature library cannot be initialised");
  auto text = minisign_text(signature);
  if (!text) return std::unexpected("the signature is not valid base64");
  auto lines = lines_of(*text);
  // The four lines are the untrusted comment, the package signature, the trusted comment and the
  // signature over that comment. The size is tested first because the other tests index into the
  // vector; further lines are ignored.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected("the signature is not a minisign signature");
  }
  auto sig = base64_decode(lines[1]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the Ed25519 signature, which
  // therefore starts at offset 10.
  if (!sig || sig->size() != 74) return std::unexpected("the signature is not a minisign signature");
  // "ED" marks a signature over the BLAKE2b hash of the data, "Ed" one over the data itself. The
  // tag selects what is verified below.
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return std::unexpected("the signature uses an unknown algorithm");
  // Tested ahead of the signature so that a package signed with a different key gets its own
  // message instead of a general mismatch.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2)) {
    return std::unexpected("the package was signed with another key");
  }
  const uint8_t* signature_bytes = sig->data() + 10;

  int rc = 0;
  if (prehashed) {
    // crypto_generichash_BYTES_MAX is 64, which makes this BLAKE2b-512. The length given to init
    // is part of the hash's parameters, so another length would give an unrelated digest, not a
    // shortened one.
    std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, digest.size());
    crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    crypto_generichash_final(&state, digest.data(), digest.size());
    rc = crypto_sign_verify_detached(signature_bytes, digest.data(), digest.size(), key.key.data());
  } else {
    rc = crypto_sign_verify_detached(signature_bytes, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                     key.key.data());
  }
  if (rc != 0) return std::unexpected("the package signature does not verify");

  auto global = base64_decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) return std::unexpected("the signature is not a minisign signature");
  const std::string_view trusted = lines[2].substr(kTrusted.size());
  // The second signature covers the 64 raw signature bytes followed by the comment without its
  // prefix. This binds the comment to this package: a comment and its signature copied from
  // another release fail here.
  std::string signed_comment(reinterpret_cast<const char*>(signature_bytes), crypto_sign_BYTES);
  signed_comment += trusted;
  if (crypto_sign_verify_detached(global->data(), reinterpret_cast<const uint8_t*>(signed_comment.data()),
                                  signed_comment.size(), key.key.data()) != 0) {
    return std::unexpected("the signature's trusted comment does not verify");
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Updater

void to_json(json& j, const UpdateInfo& info) {
  // The package address, the signature and package_managed are left out, so an UpdateInfo cannot
  // be rebuilt from this JSON.
  j = json{{"current_version", info.current_version},
           {"version", info.version},
           {"date", info.date},
           {"notes", info.notes}};
}

namespace {

std::string package_managed_refusal(const UpdateInfo& update) {
  return fmt::format("the installed program is managed by the package manager: install version {} through it",
                     update.version);
}

}  // namespace

bool package_managed_install(const std::filesystem::path& executable, const std::filesystem::path& system_prefix) {
  std::error_code ec;
  // weakly_canonical also works when the last parts of the path do not exist; the access test then
  // fails and a missing executable counts as package-managed.
  std::filesystem::path target = std::filesystem::weakly_canonical(executable, ec);
  if (ec) target = executable;
  // An in-place replacement writes a temporary file beside the executable and renames it over it.
  if (::access(target.c_str(), W_OK) != 0) return true;
  // A bare file name has no parent path, and access() on an empty path would fail, so the current
  // folder stands in.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  // Creating and renaming an entry needs both write and search permission on the folder; write
  // permission on the file alone is not enough.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return true;
  // Works on path text only, so both sides must already be resolved. "/usr/bin/app" against "/usr"
  // gives "bin/app" and is inside; "/opt/app" gives "../opt/app" and is not. An empty result means
  // the two cannot be related, such as an absolute and a relative path.
  auto inside = [](const std::filesystem::path& path, const std::filesystem::path& dir) {
    const auto rel = path.lexically_relative(dir);
    return !rel.empty() && *rel.begin() != "..";
  };
  const std::filesystem::path prefix = std::filesystem::weakly_canonical(system_prefix, ec);
  // The executable is known to be replaceable at this point, so a prefix that cannot be resolved
  // leaves it to this updater.
  if (ec || prefix.empty()) return false;
  // With the default prefix a writable /usr/bin/app is package-managed, while /usr/local/bin/app
  // is not.
  return inside(target, prefix) && !inside(target, prefix / "local");
}

Updater::Updater(std::shared_ptr<HttpClient> http, UpdaterOptions options)
    : http_(std::move(http)), options_(std::move(options)) {
  // A null client is replaced here, so the other methods use http_ without a test.
  if (!http_) http_ = std::make_shared<HttpClient>();
  if (options_.arch.empty()) options_.arch = std::string(build_arch());
}

std::string Updater::manifest_url() const {
  std::string url = fill_placeholders(options_.endpoint, "target", options_.target);
  url = fill_placeholders(std::move(url), "arch", options_.arch);
  // Only the version is percent-encoded, since it may carry characters with a meaning in URLs,
  // such as the + before build metadata. The target and architecture go in as configured.
  return fill_placeholders(std::move(url), "current_version", percent_encode_component(options_.current_version));
}

bool Updater::package_managed() const {
  // With no executable configured, check() and download() still work; install() then refuses with
  // its own message.
  if (options_.executable.empty()) return false;
  return package_managed_install(options_.executable, options_.system_prefix);
}

std::expected<MinisignPublicKey, std::string> Updater::key() const {
  return parse_minisign_public_key(options_.public_key);
}

std::expected<std::optional<UpdateInfo>, std::string> Updater::check() {
  // The key is not used in the check itself, but without a valid one no package could be accepted
  // later, so no release is offered.
  if (auto k = key(); !k) return std::unexpected(k.error());
  auto current = parse_semver(options_.current_version);
  if (!current) return std::unexpected(fmt::format("the running version is not valid: {}", current.error()));

  HttpRequest request;
  request.url = manifest_url();
  request.headers = {{"Accept", "application/json"}};
  request.timeout = options_.check_timeout;
  auto response = http_->send(request);
  if (!response) return std::unexpected(fmt::format("release manifest request failed: {}", response.error().message));
  // Status 204 is the server's answer for "no update". It has to be handled before the body is
  // parsed, because its empty body is not a JSON object.
  if (response->status == 204) return std::optional<UpdateInfo>{};
  if (!response->ok()) {
    return std::unexpected(fmt::format("release manifest request failed with status {}", response->status));
  }
  auto parsed = parse_json(response->body);
  if (!parsed || !parsed->is_object()) return std::unexpected("the release manifest is not a JSON object");
  const json& manifest = *parsed;

  auto version = text_field(manifest, "version", true);
  if (!version) return std::unexpected(version.error());
  auto offered = parse_semver(*version);
  if (!offered) return std::unexpected(fmt::format("the release manifest's version is not valid: {}", offered.error()));
  // An equal or older release is no update, and build metadata does not count: 1.2.0+5 is not
  // offered to 1.2.0. This return, like the error returns, leaves an earlier last_found_ in place.
  if (compare_semver(*offered, *current) <= 0) return std::optional<UpdateInfo>{};

  UpdateInfo info;
  info.current_version = options_.current_version;
  info.version = *version;
  auto date = text_field(manifest, "pub_date", false);
  auto notes = text_field(manifest, "notes", false);
  if (!date) return std::unexpected(date.error());
  if (!notes) return std::unexpected(notes.error());
  info.date = *date;
  info.notes = *notes;

  // The package fields come from the manifest itself unless it has "platforms"; then the entry for
  // this platform, such as "linux-x86_64", is required and top-level fields are not used instead.
  // The pointer refers into `parsed`, which stays alive to the end of the function.
  const json* package = &manifest;
  if (manifest.contains("platforms")) {
    const std::string platform = fmt::format("{}-{}", options_.target, options_.arch);
    const json& platforms = manifest["platforms"];
    if (!platforms.is_object() || !platforms.contains(platform) || !platforms[platform].is_object()) {
      return std::unexpected(fmt::format("the release manifest has no package for {}", platform));
    }
    package = &platforms[platform];
  }
  auto url = text_field(*package, "url", true);
  auto signature = text_field(*package, "signature", true);
  if (!url) return std::unexpected(url.error());
  if (!signature) return std::unexpected(signature.error());
  info.url = *url;
  info.signature = *signature;
  // This is the state at the time of the check, meant for display; download() and install() test
  // again.
  info.package_managed = package_managed();
  if (info.package_managed) {
    log_info(kTarget, "Update {} is available; this installation is updated through the package manager",
             info.version);
  }

  // Taken only for the store, so last_found() never waits for the network.
  std::lock_guard lock(mutex_);
  last_found_ = info;
  return std::optional<UpdateInfo>{info};
}

std::expected<std::string, std::string> Updater::download(const UpdateInfo& update) {
  auto k = key();
  if (!k) return std::unexpected(k.error());
  // Asks anew instead of reading update.package_managed, which may be out of date, and does so
  // ahead of the request so that nothing is fetched in vain.
  if (package_managed()) return std::unexpected(package_managed_refusal(update));
  // The query is kept out of the log because it may carry access parameters.
  log_info(kTarget, "Downloading update {} from {}", update.version, url_without_query(update.url));
  HttpRequest request;
  request.url = update.url;
  request.headers = {{"Accept", "application/octet-stream"}};
  request.timeout = options_.download_timeout;
  auto response = http_->send(request);
  if (!response) return std::unexpected(fmt::format("update download failed: {}", response.error().message));
  if (!response->ok()) return std::unexpected(fmt::format("update download failed with status {}", response->status));
  if (response->body.empty()) return std::unexpected("the downloaded update is empty");
  // The whole body is held in memory and verified before the caller gets any of it.
  if (auto v = verify_minisign(response->body, update.signature, *k); !v) {
    log_error(kTarget, "Update {} refused: {}", update.version, v.error());
    return std::unexpected(fmt::format("update refused: {}", v.error()));
  }
  // The explicit move is needed because the body is a member of a local; a plain return would copy
  // the whole package.
  return std::move(response->body);
}

std::expected<void, std::string> Updater::install(const UpdateInfo& update, std::string_view package) {
  auto k = key();
  if (!k) return std::unexpected(k.error());
  // The package comes from the caller and may not be what download() returned, so it is verified
  // here whatever happened before.
  if (auto v = verify_minisign(package, update.signature, *k); !v) {
    log_error(kTarget, "Update {} refused: {}", update.version, v.error());
    return std::unexpected(fmt::format("update refused: {}", v.error()));
  }
  if (options_.executable.empty()) return std::unexpected("no installed executable to replace");
  if (package_managed()) {
    log_warn(kTarget, "Update {} not installed: the package manager looks after {}", update.version,
             options_.executable.string());
    return std::unexpected(package_managed_refusal(update));
  }
  // Replace the file a symbolic link points to, not the link.
  std::error_code ec;
  std::filesystem::path target = std::filesystem::weakly_canonical(options_.executable, ec);
  if (ec) target = options_.executable;
  // The new file takes over the permission bits of the old one, including setuid, setgid and
  // sticky: an executable with 0750 stays 0750. The default 0755 applies when stat fails.
  unsigned mode = 0755;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  if (auto w = atomic_write_file(target, package, mode); !w) {
    log_error(kTarget, "Update {} could not be installed: {}", update.version, w.error());
    return std::unexpected(fmt::format("update install failed: {}", w.error()));
  }
  // Nothing here restarts the program; the process that is running goes on with the version it
  // started with.
  log_info(kTarget, "Update {} installed", update.version);
  return {};
}

std::expected<void, std::string> Updater::download_and_install(const UpdateInfo& update) {
  auto package = download(update);
  if (!package) return std::unexpected(package.error());
  // The signature is verified twice on this path, once in each step, because install() can also be
  // called alone.
  return install(update, *package);
}

std::expected<void, std::string> Updater::download_and_install() {
  // A copy is taken, so the lock is not held during the download, and a check running meanwhile
  // cannot change the release being installed.
  auto found = last_found();
  if (!found) return std::unexpected("no update has been found");
  return download_and_install(*found);
}

std::optional<UpdateInfo> Updater::last_found() const {
  // The return value is copied while the lock is held, so a caller cannot see a half-written
  // UpdateInfo.
  std::lock_guard lock(mutex_);
  return last_found_;
}

}  // namespace pexalo
