#pragma once
// The updater: fetches the release manifest, compares versions, downloads the package (a new
// build of the executable), verifies its minisign (Ed25519) signature against the configured
// public key and replaces the installed executable atomically. Nothing is written before the
// signature has been verified; a refused package leaves the installed executable untouched.
// An executable that the package manager looks after (the user may not replace it, or it lies in
// the system's own folders) is never replaced: the check still reports a newer release, marked as one to
// install through the package manager, and download and install refuse.
//
// Threads: every operation blocks on the network or the disk and runs on an executor task; the
// last found update is behind a mutex.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http_client.hpp"

namespace pexalo {

// A semantic version: major.minor.patch[-pre-release][+build].
struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::string build;
};

std::expected<SemVer, std::string> parse_semver(std::string_view text);
// Precedence order (<0, 0, >0); build metadata does not count.
int compare_semver(const SemVer& a, const SemVer& b);

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

// Accepts the base64 text of a minisign public-key file, the file's text itself, or its key line.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);

// Verifies `data` against a minisign signature (the signature file's text, or its base64): the
// key id must be the key's, the signature over the data (or its BLAKE2b-512 hash) and the
// signature over the trusted comment must both hold.
std::expected<void, std::string> verify_minisign(std::string_view data, std::string_view signature,
                                                 const MinisignPublicKey& key);

// A release offered by the manifest.
struct UpdateInfo {
  std::string current_version;
  std::string version;
  std::string date;   // as the manifest writes it; may be empty
  std::string notes;  // may be empty
  std::string url;    // the package
  std::string signature;
  // The running program is looked after by the package manager: the release is to be installed
  // through it, not by this updater.
  bool package_managed = false;
  bool operator==(const UpdateInfo&) const = default;
};

// {"current_version", "version", "date", "notes"}
void to_json(nlohmann::json& j, const UpdateInfo& info);

// Whether the package manager looks after `executable` (symbolic links followed): the user may not
// replace it in place (the file or its folder is not writable for this process), or it lies in the
// distribution's folder `system_prefix` (/usr), which only the package manager writes, outside its
// local/ folder (where programs installed by hand live).
bool package_managed_install(const std::filesystem::path& executable,
                             const std::filesystem::path& system_prefix = "/usr");

struct UpdaterOptions {
  // The manifest address; "{{target}}", "{{arch}}" and "{{current_version}}" are filled in.
  std::string endpoint;
  // The update-signature public key (see parse_minisign_public_key).
  std::string public_key;
  std::string current_version;
  // The installed executable that an update replaces.
  std::filesystem::path executable;
  // The distribution's folder, whose programs the package manager updates.
  std::filesystem::path system_prefix = "/usr";
  std::string target = "linux";
  std::string arch;  // empty: the architecture the program was built for
  std::chrono::milliseconds check_timeout{30'000};
  std::chrono::milliseconds download_timeout{900'000};
};

class Updater {
 public:
  Updater(std::shared_ptr<HttpClient> http, UpdaterOptions options);

  const UpdaterOptions& options() const { return options_; }
  std::string manifest_url() const;
  // Whether the installed executable is looked after by the package manager (checked anew on
  // every call: an install may change while the program runs).
  bool package_managed() const;

  // Fetches the manifest: the offered release when it is newer than the running version, else
  // nothing. A found release is remembered for download_and_install(). On a package-managed
  // install the release is still reported, with `package_managed` set.
  std::expected<std::optional<UpdateInfo>, std::string> check();
  // Downloads the package and verifies its signature; the answer is the verified package. Refused
  // without a request on a package-managed install.
  std::expected<std::string, std::string> download(const UpdateInfo& update);
  // Verifies `package` again and replaces the installed executable with it atomically. Refused,
  // with nothing written, on a package-managed install.
  std::expected<void, std::string> install(const UpdateInfo& update, std::string_view package);
  std::expected<void, std::string> download_and_install(const UpdateInfo& update);
  // The release found by the last check.
  std::expected<void, std::string> download_and_install();
  std::optional<UpdateInfo> last_found() const;

 private:
  std::expected<MinisignPublicKey, std::string> key() const;

  std::shared_ptr<HttpClient> http_;
  UpdaterOptions options_;
  mutable std::mutex mutex_;
  std::optional<UpdateInfo> last_found_;
};

}  // namespace pexalo
