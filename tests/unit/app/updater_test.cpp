/*
 * Tests version comparison and the path of an update: check() reads the manifest, the package is
 * downloaded, its signature verified and the executable replaced. A loopback server plays the
 * release service and a test key signs the packages, so the updater runs its real HTTP and
 * signature code. Shared fixture state decides what the server answers, and after a refused update
 * the tests look at the folder to see that the old executable is untouched. Separate tests cover
 * installs owned by a package manager, where a release is reported but not installed.
 */
#include "app/updater.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>


#include <nlohmann/json.hpp>

#include "base/file_util.hpp"
#include "support/loopback_server.hpp"
#include "support/minisign_test_key.hpp"
#include "support/temp_dir.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;

// Neighbours are compared in both directions, so the sign of the result is checked too. Numeric
// parts compare as numbers: 1.0.0-beta.2 ranks below 1.0.0-beta.11 and 1.2.0 below 1.10.0,
// although text order would say the opposite. A pre-release ranks below its release, as with
// 1.0.0-rc.1 and 1.0.0.
TEST(SemVerTest, PrecedenceOrder) {
  // Each version ranks strictly below the next.
  const std::vector<std::string> ordered = {"0.9.9",         "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                                            "1.0.0-beta",    "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                                            "1.0.0",         "1.0.1",        "1.2.0",         "1.10.0",
                                            "2.0.0"};
  for (size_t i = 0; i + 1 < ordered.size(); ++i) {
    auto a = parse_semver(ordered[i]);
    auto b = parse_semver(ordered[i + 1]);
    ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[i + 1];
    EXPECT_LT(compare_semver(*a, *b), 0) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_GT(compare_semver(*b, *a), 0) << ordered[i + 1] << " > " << ordered[i];
  }
  EXPECT_EQ(compare_semver(*parse_semver("1.2.3+build.5"), *parse_semver("v1.2.3")), 0) << "build metadata does not count";
  for (const char* bad : {"", "1", "1.2", "1.2.x", "1.2.3-", "1.2.3+", "1..3", "1.2.3.4"}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
}

// Installs a small script as the running version 1.4.0 and offers 1.5.0 through a local server.
// Tests change the offer with serve() or by setting the manifest under the mutex, then run an
// updater from make_updater() against the server.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    executable = dir.path() / "pexalo";
    // The unusual mode 0750 lets expect_installed() tell that a replacement keeps the old file's
    // permissions rather than applying a default.
    ASSERT_TRUE(atomic_write_file(executable, kInstalled, 0750));
    // The handlers run on the server's side while the test waits in its own request, so the fields
    // they read are shared between threads and taken under the mutex. Reading them at request time
    // lets a test change the answer without registering the route again.
    server.on("GET", kManifestPath, [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      res.status = manifest_status;
      res.set_content(manifest.dump(), "application/json");
    });
    server.on("GET", "/packages/pexalo-1.5.0", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      res.set_content(package, "application/octet-stream");
    });
    serve(kNewBuild, key.sign(kNewBuild));
  }

  // Serves the 1.5.0 release: `bytes` as the package, `signature` in the manifest.
  void serve(std::string bytes, std::string signature) {
    std::lock_guard lock(mutex);
    package = std::move(bytes);
    // The aarch64 entry is a decoy: an updater that picked the wrong platform would report its URL
    // and signature instead of those of the x86_64 entry.
    manifest = {{"version", "1.5.0"},
                {"notes", "Faster uploads"},
                {"pub_date", "2026-01-02T03:04:05Z"},
                {"platforms",
                 {{"linux-x86_64", {{"url", server.base_url() + "/packages/pexalo-1.5.0"}, {"signature", signature}}},
                  {"linux-aarch64", {{"url", "http://127.0.0.1:1/other"}, {"signature", "x"}}}}}};
  }

  // With the default prefix the temporary executable lies outside the system folder and may be
  // replaced. Passing the temporary folder itself makes the same file count as package-managed.
  Updater make_updater(std::string public_key, std::filesystem::path system_prefix = "/usr") {
    UpdaterOptions options;
    options.system_prefix = std::move(system_prefix);
    // With the values below, the placeholders expand to linux-x86_64 and 1.4.0, which gives
    // kManifestPath.
    options.endpoint = server.base_url() + "/releases/{{target}}-{{arch}}/{{current_version}}";
    options.public_key = std::move(public_key);
    options.current_version = "1.4.0";
    options.executable = executable;
    options.arch = "x86_64";
    return Updater(std::make_shared<HttpClient>(), options);
  }

  // The folder holds exactly the installed executable with `content` and mode 0750.
  void expect_installed(const std::string& content) {
    EXPECT_EQ(read_file(executable).value_or("<missing>"), content);
    struct stat st {};
    ASSERT_EQ(::stat(executable.c_str(), &st), 0);
    // The mask 07777 includes the setuid, setgid and sticky bits, so a replacement that added one
    // of them would fail too.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    size_t entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left beside the executable";
  }

  static constexpr const char* kManifestPath = "/releases/linux-x86_64/1.4.0";
  static constexpr const char* kInstalled = "#!/bin/sh\necho 1.4.0\n";
  static constexpr const char* kNewBuild = "#!/bin/sh\necho 1.5.0\n";
  TempDir dir;
  std::filesystem::path executable;
  test::MinisignTestKey key;
  test::LoopbackServer server;
  std::mutex mutex;
  int manifest_status = 200;
  json manifest;
  std::string package;
};

TEST_F(UpdaterTest, CheckReadsTheManifestOfThisPlatform) {
  auto updater = make_updater(key.public_key_file_base64());
  EXPECT_EQ(updater.manifest_url(), server.base_url() + kManifestPath);
  auto found = updater.check();
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->current_version, "1.4.0");
  EXPECT_EQ((*found)->version, "1.5.0");
  EXPECT_EQ((*found)->notes, "Faster uploads");
  EXPECT_EQ((*found)->date, "2026-01-02T03:04:05Z");
  EXPECT_EQ((*found)->url, server.base_url() + "/packages/pexalo-1.5.0");
  EXPECT_EQ(json(**found), (json{{"current_version", "1.4.0"},
                                 {"version", "1.5.0"},
                                 {"date", "2026-01-02T03:04:05Z"},
                                 {"notes", "Faster uploads"}}));
  EXPECT_EQ(updater.last_found(), **found);
}

TEST_F(UpdaterTest, CheckAnswers) {
  struct Case {
    std::string name;
    int status;
    json manifest;
    std::expected<bool, std::string> found;  // whether a release is offered, or the error
  };
  const json flat = {{"version", "1.5.0"}, {"url", "http://h/p"}, {"signature", "s"}};
  // The rows for 1.3.9 and 1.4.0-rc.1 have no url or signature and still give no error: the
  // version is compared first, and package details matter once the release is newer.
  const std::vector<Case> cases = {
      {"flat manifest", 200, flat, true},
      {"same version", 200, {{"version", "1.4.0"}, {"url", "u"}, {"signature", "s"}}, false},
      {"older version", 200, {{"version", "1.3.9"}}, false},
      {"pre-release of the running version", 200, {{"version", "1.4.0-rc.1"}}, false},
      {"no content", 204, json(), false},
      {"server error", 500, json(), std::unexpected("release manifest request failed with status 500")},
      {"no version", 200, {{"url", "u"}}, std::unexpected("the release manifest has no `version`")},
      {"no package for this platform", 200, {{"version", "1.5.0"}, {"platforms", {{"darwin-aarch64", flat}}}},
       std::unexpected("the release manifest has no package for linux-x86_64")},
      {"no signature", 200, {{"version", "1.5.0"}, {"url", "u"}},
       std::unexpected("the release manifest has no `signature`")},
  };
  auto updater = make_updater(key.public_key_file_base64());
  for (const auto& c : cases) {
    {
      std::lock_guard lock(mutex);
      manifest_status = c.status;
      manifest = c.manifest;
    }
    auto r = updater.check();
    ASSERT_EQ(r.has_value(), c.found.has_value()) << c.name << ": " << (r ? "" : r.error());
    if (r) {
      EXPECT_EQ(r->has_value(), *c.found) << c.name;
    } else {
      EXPECT_EQ(r.error(), c.found.error()) << c.name;
    }
  }
}

TEST_F(UpdaterTest, VerifiedUpdateIsInstalled) {
  auto updater = make_updater(key.public_key_file_base64());
  auto found = updater.check();
  ASSERT_TRUE(found && *found);
  auto r = updater.download_and_install();
  ASSERT_TRUE(r) << r.error();
  expect_installed(kNewBuild);

  // Signatures over the data itself (not its hash) verify too.
  serve(kInstalled, key.sign(kInstalled, "timestamp:1", false));
  // A fresh check is needed because the new signature travels in the manifest. The updater still
  // counts itself as 1.4.0, a fixed option, so 1.5.0 is offered again although it was just
  // installed.
  ASSERT_TRUE(updater.check());
  ASSERT_TRUE(updater.download_and_install());
  expect_installed(kInstalled);
}

TEST_F(UpdaterTest, TamperedUpdateIsRefusedAndNothingIsReplaced) {
  test::MinisignTestKey other;
  std::string flipped = kNewBuild;
  // Index 10 is the e of echo, after the ten characters of the first line. Flipping its lowest bit
  // turns 0x65 into 0x64, the letter d: one changed bit, same length.
  flipped[10] ^= 0x01;
  // A valid signature whose trusted comment was changed afterwards.
  auto decoded_file = [](const std::string& b64) {
    std::string out(b64.size(), '\0');
    size_t len = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), b64.data(), b64.size(), nullptr, &len,
                      nullptr, sodium_base64_VARIANT_ORIGINAL);
    out.resize(len);
    return out;
  };
  std::string edited_comment = decoded_file(key.sign(kNewBuild, "timestamp:1"));
  // Both comments have 11 characters, so this swaps one digit and leaves the package signature in
  // the text as it was. The package itself still matches; the refusal has to come from the check
  // of the comment.
  edited_comment.replace(edited_comment.find("timestamp:1"), 11, "timestamp:2");

  struct Case {
    std::string name;
    std::string package;
    std::string signature;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"flipped byte", flipped, key.sign(kNewBuild), "update refused: the package signature does not verify"},
      {"another key", kNewBuild, other.sign(kNewBuild), "update refused: the package was signed with another key"},
      {"edited trusted comment", kNewBuild, test::base64_encode(edited_comment),
       "update refused: the signature's trusted comment does not verify"},
      {"not a signature", kNewBuild, test::base64_encode("hello"),
       "update refused: the signature is not a minisign signature"},
  };
  auto updater = make_updater(key.public_key_file_base64());
  for (const auto& c : cases) {
    serve(c.package, c.signature);
    // check() offers the release in each row: it does not judge the signature, so the refusal
    // comes from download_and_install().
    auto found = updater.check();
    ASSERT_TRUE(found && *found) << c.name;
    auto r = updater.download_and_install(**found);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
    expect_installed(kInstalled);
  }

  // install() checks again: a package that did not come through download() is refused too.
  serve(kNewBuild, key.sign(kNewBuild));
  auto found = updater.check();
  ASSERT_TRUE(found && *found);
  EXPECT_FALSE(updater.install(**found, flipped));
  expect_installed(kInstalled);
}

// package_managed_install() as the user "nobody" (uid 65534) when this process runs as root, whom
// file modes do not stop; else as this process.
bool package_managed_for_a_plain_user(const std::filesystem::path& executable) {
  if (::geteuid() != 0) return package_managed_install(executable);
  // The switch of user cannot be undone, so a child process makes it and sends the answer back as
  // its exit status: 0 for not managed, 1 for managed, 2 when the switch failed.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group goes first, because a process that has given up root may no longer change its
    // group. _exit() ends the child without running the exit handlers or flushing the stream
    // buffers it copied from the parent.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(package_managed_install(executable) ? 1 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "cannot become nobody";
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST_F(UpdaterTest, PackageManagedInstalls) {
  // Where the executable lies, with the system folder at <tmp>/usr.
  const auto usr = dir.path() / "usr";
  struct Case {
    std::filesystem::path file;
    bool managed;
  };
  // usr/local is excluded although it lies below the system folder. usrx begins with the same
  // letters but is another folder, so the comparison has to go by whole path parts.
  const std::vector<Case> cases = {
      {usr / "bin" / "pexalo", true},
      {usr / "lib" / "pexalo" / "pexalo", true},
      {usr / "local" / "bin" / "pexalo", false},
      {dir.path() / "usrx" / "bin" / "pexalo", false},
      {dir.path() / "opt" / "pexalo" / "pexalo", false},
  };
  for (const auto& c : cases) {
    std::filesystem::create_directories(c.file.parent_path());
    ASSERT_TRUE(atomic_write_file(c.file, kInstalled, 0755));
    EXPECT_EQ(package_managed_install(c.file, usr), c.managed) << c.file;
  }
  // Through a symbolic link: the file it points to counts.
  std::filesystem::create_symlink(usr / "bin" / "pexalo", dir.path() / "link-to-pexalo");
  EXPECT_TRUE(package_managed_install(dir.path() / "link-to-pexalo", usr));
  std::filesystem::create_symlink(dir.path() / "opt" / "pexalo" / "pexalo", usr / "bin" / "link-to-opt");
  EXPECT_FALSE(package_managed_install(usr / "bin" / "link-to-opt", usr));

  // A plain user may not replace a read-only executable, nor one in a read-only folder.
  const auto sub = dir.path() / "home-bin";
  std::filesystem::create_directories(sub);
  const auto program = sub / "pexalo";
  ASSERT_TRUE(atomic_write_file(program, kInstalled, 0777));
  using std::filesystem::perms;
  const perms read_only = perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                          perms::others_exec;
  // Opens the outer folder to everyone, so the other user can reach the program and the modes set
  // below on the program and its folder decide the answer.
  std::filesystem::permissions(dir.path(), perms::all);
  std::filesystem::permissions(sub, perms::all);
  EXPECT_FALSE(package_managed_for_a_plain_user(program)) << "everything writable";
  std::filesystem::permissions(program, read_only);
  EXPECT_TRUE(package_managed_for_a_plain_user(program)) << "read-only executable";
  std::filesystem::permissions(program, perms::all);
  std::filesystem::permissions(sub, read_only);
  EXPECT_TRUE(package_managed_for_a_plain_user(program)) << "read-only folder";
  std::filesystem::permissions(sub, perms::owner_all);
  std::filesystem::permissions(dir.path(), perms::owner_all);
}

TEST_F(UpdaterTest, PackageManagedInstallReportsTheReleaseAndReplacesNothing) {
  // The executable of the fixture lies in the system folder.
  auto updater = make_updater(key.public_key_file_base64(), dir.path());
  EXPECT_TRUE(updater.package_managed());
  auto found = updater.check();
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->version, "1.5.0");
  EXPECT_TRUE((*found)->package_managed);

  // All three entry points refuse with the same text, which names the version so the user can ask
  // the package manager for it.
  const std::string refusal =
      "the installed program is managed by the package manager: install version 1.5.0 through it";
  EXPECT_EQ(updater.download(**found), std::unexpected(refusal));
  EXPECT_EQ(updater.download_and_install(), std::unexpected(refusal));
  EXPECT_EQ(updater.install(**found, kNewBuild), std::unexpected(refusal)) << "even a verified package";
  expect_installed(kInstalled);
  EXPECT_TRUE(server.requests_to("/packages/pexalo-1.5.0").empty()) << "nothing was downloaded";

  // Outside the system folder, in a folder the user may write, the updater replaces it.
  auto own = make_updater(key.public_key_file_base64());
  EXPECT_FALSE(own.package_managed());
  found = own.check();
  ASSERT_TRUE(found && *found);
  EXPECT_FALSE((*found)->package_managed);
  ASSERT_TRUE(own.download_and_install());
  expect_installed(kNewBuild);
}

TEST_F(UpdaterTest, WithoutAPublicKeyNothingIsFetched) {
  auto updater = make_updater("");
  // The missing key is reported before the network is used, so the server has seen no request of
  // any kind, not even for the manifest.
  auto r = updater.check();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no update-signature public key is configured");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(updater.download_and_install());
}

}  // namespace
}  // namespace pexalo
