/*
 * Checks file helpers against a real temporary folder, reading permissions and entries back from
 * the file system, and JSON helpers by parsing their input or output.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "base/file_util.hpp"
#include "base/json_util.hpp"
#include "support/temp_dir.hpp"

namespace pexalo {
namespace {

TEST(AtomicWrite, ReplacesContentWithMode0600AndLeavesNoTemporaryFile) {
  TempDir dir;
  auto path = dir.path() / "settings.json";
  ASSERT_TRUE(atomic_write_file(path, "old"));
  ASSERT_TRUE(atomic_write_file(path, "new content"));
  EXPECT_EQ(*read_file(path), "new content");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Two writes went to one name, so a second entry could only be a leftover.
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(AtomicWrite, FailureIntoAMissingFolderIsReported) {
  TempDir dir;
  auto r = atomic_write_file(dir.path() / "missing" / "x.json", "x");
  EXPECT_FALSE(r);
}

TEST(PrivateDir, CreatesWithMode0700) {
  TempDir dir;
  // Neither level exists yet, so the parent has to be created too.
  auto sub = dir.path() / "a" / "b";
  ASSERT_TRUE(ensure_private_dir(sub));
  struct stat st {};
  ASSERT_EQ(::stat(sub.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(StrictJson, DuplicateKeysAreRefusedAtAnyDepth) {
  struct Case {
    const char* text;
    bool ok;
  };
  // A key repeats only within one object: siblings "a" and "b" may both hold "k".
  const Case cases[] = {
      {R"({"id":"a","id":"b"})", false},
      {R"({"outer":{"k":1,"k":2}})", false},
      {R"({"a":{"k":1},"b":{"k":2}})", true},
      {R"([{"k":1},{"k":2}])", true},
      {R"({"a":)", false},
  };
  for (auto& c : cases) EXPECT_EQ(parse_json_strict(c.text).has_value(), c.ok) << c.text;
}

TEST(JsonForScript, CannotCloseAScriptOrBreakOutOfTheExpression) {
  nlohmann::json payload = {{"text", "</script><script>alert(1)</script>"}, {"sep", "a\u2028b"}, {"q", "\"'`"}};
  const auto js = json_for_script(payload);
  EXPECT_EQ(js.find('<'), std::string::npos);
  EXPECT_EQ(js.find('>'), std::string::npos);
  // U+2028 is not ASCII, so it must come out as an escape. The unsigned type matters: as signed
  // char, such bytes would be negative and pass.
  for (unsigned char c : js) EXPECT_LT(c, 0x80);
  EXPECT_EQ(nlohmann::json::parse(js), payload);  // still the same value
}

}  // namespace
}  // namespace pexalo
