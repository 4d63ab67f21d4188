/*
 * Checks how the sign-in record is decoded and encoded, and how the service keeps it in a JSON
 * store on disk. The first half feeds JSON values straight to the codec; the second runs the
 * service on a temporary folder and compares its answers with the file's text. Services reach the
 * file through a shared registry that holds the store in memory once it is open, so a test that
 * changes the file directly must do so before the first read or start with a new registry.
 * Failures are recognised by the opening words of their text. No request goes over the network
 * here.
 */
#include "services/signin/auth_service.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "app/settings_store.hpp"
#include "base/file_util.hpp"
#include "base/http_client.hpp"
#include "base/log.hpp"
#include "support/temp_dir.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;

// ---------------------------------------------------------------------------------------------
// Reading and writing the record

struct DecodeCase {
  // Becomes part of the generated test's name, so it may hold only letters, digits and underscores
  // and must be unique within the table.
  const char* name;
  const char* stored;  // the value of auth_data
  std::optional<StoredAuthData> expected;  // nullopt: refused
  const char* error_part = "";             // a part of the refusal's text
};

// The record shared by the object, array and writer tests. Its values stand in the order of the
// four-element array form: desktop token, user token, user record, marker.
StoredAuthData full() {
  return {"desk", "user-tok", json{{"id", 7}}, true};
}

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, ReadsOrRefuses) {
  const auto& c = GetParam();
  // The text has to be valid JSON, since a parse error would throw here before the decoder is
  // reached. The refusals in the table are about shape and types.
  auto decoded = decode_stored_auth(json::parse(c.stored));
  if (c.expected) {
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(*decoded, *c.expected);
  } else {
    ASSERT_FALSE(decoded.has_value());
    // An empty `error_part` is found in any text, so a refusal row without one would check nothing
    // about the message.
    EXPECT_NE(decoded.error().find(c.error_part), std::string::npos) << decoded.error();
  }
}

// In the object form a null equals a missing key, while an empty string or object counts as
// present. Keys match by exact case: "Auth_Token" with the number 5 would be a type error if it
// were taken for the real key. The array form is positional and needs exactly four elements, and
// one field of the wrong type refuses the whole record.
INSTANTIATE_TEST_SUITE_P(
    StoredAuthData, DecodeTable,
    ::testing::Values(
        DecodeCase{"object", R"({"auth_token":"desk","user_token":"user-tok","user_data":{"id":7},
                                 "autostart_enabled_for_user":true})",
                   full()},
        DecodeCase{"object_unknown_and_case_variant_keys_skipped",
                   R"({"auth_token":"desk","Auth_Token":5,"extra":[1],"user_token":"user-tok",
                       "user_data":{"id":7},"autostart_enabled_for_user":true})",
                   full()},
        DecodeCase{"empty_object", "{}", StoredAuthData{}},
        DecodeCase{"nulls_are_absent",
                   R"({"auth_token":null,"user_token":null,"user_data":null,"autostart_enabled_for_user":null})",
                   StoredAuthData{}},
        DecodeCase{"empty_values_are_present", R"({"user_token":"","user_data":{}})",
                   StoredAuthData{std::nullopt, "", json::object(), std::nullopt}},
        DecodeCase{"user_data_of_any_kind", R"({"user_data":false})",
                   StoredAuthData{std::nullopt, std::nullopt, json(false), std::nullopt}},
        DecodeCase{"array_of_four", R"(["desk","user-tok",{"id":7},true])", full()},
        DecodeCase{"array_of_four_nulls", "[null,null,null,null]", StoredAuthData{}},
        DecodeCase{"array_of_three", R"(["desk","user-tok",{"id":7}])", std::nullopt,
                   "struct StoredAuthData with 4 elements"},
        DecodeCase{"array_of_five", R"(["desk","user-tok",{"id":7},true,1])", std::nullopt,
                   "fewer elements in array"},
        DecodeCase{"array_element_of_wrong_type", R"(["desk",5,null,null])", std::nullopt, "expected a string"},
        DecodeCase{"token_not_a_string", R"({"auth_token":12})", std::nullopt, "expected a string"},
        DecodeCase{"user_token_not_a_string", R"({"user_token":true})", std::nullopt, "expected a string"},
        DecodeCase{"marker_as_text", R"({"user_token":"t","user_data":{},"autostart_enabled_for_user":"true"})",
                   std::nullopt, "expected a boolean"},
        DecodeCase{"null", "null", std::nullopt, "struct StoredAuthData"},
        DecodeCase{"string", R"("desk")", std::nullopt, "struct StoredAuthData"},
        DecodeCase{"number", "3", std::nullopt, "struct StoredAuthData"},
        DecodeCase{"boolean", "true", std::nullopt, "struct StoredAuthData"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoredAuthDataWrite, AlwaysHoldsTheFourKeysWithNullsForAbsentFields) {
  // Parsed objects compare without regard to key order, so this proves the keys and their nulls
  // but not how the file is laid out; the order is tested on the file's text further down.
  EXPECT_EQ(encode_stored_auth(StoredAuthData{}),
            json::parse(R"({"auth_token":null,"autostart_enabled_for_user":null,"user_data":null,"user_token":null})"));
  EXPECT_EQ(encode_stored_auth(full()),
            json::parse(R"({"auth_token":"desk","autostart_enabled_for_user":true,"user_data":{"id":7},
                            "user_token":"user-tok"})"));
  // The writer's output reads back as the same record.
  EXPECT_EQ(decode_stored_auth(encode_stored_auth(full())).value(), full());
}

// ---------------------------------------------------------------------------------------------
// The service on its store

class AuthStoreTest : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so `auth` is built while its folder does not
  // exist yet. That works as long as the service leaves the file alone until it is first used.
  AuthStoreTest() { std::filesystem::create_directories(data_dir()); }

  std::filesystem::path data_dir() const { return tmp.path() / "data"; }
  std::filesystem::path file() const { return data_dir() / "pexalo_auth.json"; }

  // Uses the current `stores`, so a test that replaces the registry has to call this again. The
  // address is a placeholder for the constructor, as no test of this fixture contacts the service.
  std::shared_ptr<AuthService> make_service() {
    return std::make_shared<AuthService>(stores, file(), std::make_shared<HttpClient>(),
                                         [] { return std::string("http://127.0.0.1:9"); });
  }

  void write_file(const std::string& text) { std::ofstream(file()) << text; }
  // The value is inserted as raw JSON, so a string must bring its own quotes. The neighbouring key
  // "other" lets a test see whether a save keeps the rest of the store.
  void write_auth_data(const std::string& value) { write_file(R"({"other":1,"auth_data":)" + value + "}"); }

  // A missing file and an empty one both read as an empty string.
  std::string file_text() const { return read_file(file()).value_or(""); }

  // Moves the data folder aside and puts a regular file in its place, so nothing can be written
  // there any more (also for root). The old folder stays at `aside()`.
  void break_data_dir() {
    std::filesystem::rename(data_dir(), aside());
    std::ofstream(data_dir()) << "not a folder";
  }
  std::filesystem::path aside() const { return tmp.path() / "data.aside"; }

  // The declaration order matters: `auth` is initialised by make_service(), which uses both `tmp`
  // and `stores`, so those two must come before it.
  TempDir tmp;
  std::shared_ptr<StoreRegistry> stores = std::make_shared<StoreRegistry>();
  std::shared_ptr<AuthService> auth = make_service();
  ScopedLogCapture logs;
};

// A missing file is a successful load of an empty record, not an error, and none of these reads
// creates the file.
TEST_F(AuthStoreTest, FirstStartWithoutFileReadsAsNoRecord) {
  EXPECT_EQ(auth->load_auth_data().value(), StoredAuthData{});
  EXPECT_FALSE(auth->is_authenticated());
  EXPECT_FALSE(auth->has_autostart_been_enabled_for_user());
  EXPECT_EQ(auth->get_stored_auth(), std::nullopt);
  EXPECT_EQ(auth->load_user_token().value(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

// Signed in means that the user token and the user record are both present, even if empty. The
// marker is independent of that, but a marker of the wrong type makes the whole record unreadable
// and so signs the user out as well.
TEST_F(AuthStoreTest, SignedInAndMarkerTestsFollowThePresenceOfFields) {
  struct Case {
    const char* stored;
    bool signed_in;
    bool marked;
  } cases[] = {
      {R"({"auth_token":"desk"})", false, false},                                      // pending
      {R"({"auth_token":"desk","user_token":"u","user_data":null})", false, false},
      {R"({"auth_token":"desk","user_data":{"id":1}})", false, false},
      {R"({"user_token":"","user_data":{}})", true, false},                            // empty but present
      {R"({"user_token":"u","user_data":{"id":1},"autostart_enabled_for_user":false})", true, false},
      {R"({"user_token":"u","user_data":{"id":1},"autostart_enabled_for_user":true})", true, true},
      {R"({"autostart_enabled_for_user":true})", false, true},
      {R"({"user_token":"u","user_data":{"id":1},"autostart_enabled_for_user":"true"})", false, false},  // undecodable
      {"null", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    stores = std::make_shared<StoreRegistry>();  // a fresh process reading the file
    write_auth_data(c.stored);
    // Built after the file is written and from the new registry; the previous service would still
    // hold the old registry and its store from the round before.
    auth = make_service();
    EXPECT_EQ(auth->is_authenticated(), c.signed_in);
    EXPECT_EQ(auth->has_autostart_been_enabled_for_user(), c.marked);
    EXPECT_EQ(auth->get_stored_auth().has_value(), c.signed_in);
  }
}

TEST_F(AuthStoreTest, StoredPairIsTheUserTokenThenTheUserRecord) {
  write_auth_data(R"({"auth_token":"desk","user_token":"u-1","user_data":{"id":1,"name":"A"}})");
  auto pair = auth->get_stored_auth();
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ(pair->first, "u-1");
  EXPECT_EQ(pair->second, json::parse(R"({"id":1,"name":"A"})"));
  EXPECT_TRUE(logs->contains(LogLevel::Info, "Getting stored authentication data..."));
  EXPECT_EQ(auth->load_user_token().value(), "u-1");
}

TEST_F(AuthStoreTest, UndecodableRecordFailsToLoadAndIsLoggedOnlyByTheStoredPair) {
  // The key exists with the value null, which the decoder refuses. A store without the key reads
  // as an empty record instead.
  write_auth_data("null");
  auto loaded = auth->load_auth_data();
  ASSERT_FALSE(loaded.has_value());
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the text begins with this prefix.
  EXPECT_EQ(loaded.error().display().rfind("Authentication error: Failed to deserialize auth data: ", 0), 0u)
      << loaded.error().display();
  EXPECT_FALSE(auth->is_authenticated());
  // Checked before get_stored_auth() runs, because that call logs the failure. The two calls above
  // must have left the log without errors.
  EXPECT_TRUE(logs->messages(LogLevel::Error).empty());
  EXPECT_EQ(auth->get_stored_auth(), std::nullopt);
  auto errors = logs->messages(LogLevel::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Failed to load stored auth data: Authentication error: Failed to deserialize auth data: ", 0),
            0u)
      << errors[0];
  EXPECT_FALSE(auth->load_user_token().has_value());
}

TEST_F(AuthStoreTest, RecordNestedTooDeepIsMovedAsideAndReadsAsSignedOut) {
  // A user record 100,000 arrays deep: reading it must neither crash nor keep failing at every start.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  write_auth_data(R"({"user_token":"u-1","user_data":)" + deep + "}");
  // Taken before the first read, since that read moves the file away.
  const std::string written = file_text();

  // This read finds the nesting too deep and renames the file. The next call then sees an empty
  // store, which is why a single warning is expected after two reads.
  EXPECT_FALSE(auth->is_authenticated());
  EXPECT_EQ(auth->get_stored_auth(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(file()));
  std::vector<std::filesystem::path> aside;
  for (const auto& e : std::filesystem::directory_iterator(data_dir())) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(aside[0].filename().string().starts_with("pexalo_auth.json.corrupt-")) << aside[0];
  EXPECT_EQ(read_file(aside[0]).value(), written) << "the refused content is kept";
  const auto warnings = logs->messages(LogLevel::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("JSON nested deeper than 256 levels"), std::string::npos) << warnings[0];

  // Signing in again writes a fresh record.
  ASSERT_TRUE(auth->store_auth_data(full()).has_value());
  EXPECT_TRUE(auth->is_authenticated());
}

TEST_F(AuthStoreTest, StoreWritesAllFourKeysInSortedOrderAndDropsUnknownKeys) {
  // "surplus" lies inside the record and disappears when the record is replaced as a whole;
  // "other", added by the helper, lies beside it and survives.
  write_auth_data(R"({"user_token":"old","surplus":true})");
  ASSERT_TRUE(auth->store_auth_data(StoredAuthData{"desk", std::nullopt, std::nullopt, std::nullopt}).has_value());
  const std::string text = file_text();
  const auto on_disk = json::parse(text);
  EXPECT_EQ(on_disk["auth_data"],
            json::parse(R"({"auth_token":"desk","autostart_enabled_for_user":null,"user_data":null,"user_token":null})"));
  EXPECT_EQ(on_disk["other"], 1);  // other keys of the store are kept
  // Offsets in the raw text are compared because the parsed object no longer shows the order in
  // the file.
  const auto a = text.find("\"auth_token\""), b = text.find("\"autostart_enabled_for_user\""),
             c = text.find("\"user_data\""), d = text.find("\"user_token\"");
  // Checking the last offset is enough. A missing key gives npos, the largest value, and the
  // strictly rising chain below leaves no room for it before a `d` that was found.
  ASSERT_NE(d, std::string::npos);
  EXPECT_TRUE(a < b && b < c && c < d) << text;
  EXPECT_EQ(text.find("surplus"), std::string::npos);
  EXPECT_EQ(std::filesystem::status(file()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(AuthStoreTest, MarkingWithoutRecordWritesOnlyTheMarker) {
  // Marking loads the record, sets one field and saves it, so starting from no record leaves the
  // other three absent.
  ASSERT_TRUE(auth->mark_autostart_enabled_for_user().has_value());
  EXPECT_EQ(auth->load_auth_data().value(), (StoredAuthData{std::nullopt, std::nullopt, std::nullopt, true}));
  EXPECT_TRUE(auth->has_autostart_been_enabled_for_user());
  EXPECT_FALSE(auth->is_authenticated());

  // Marking keeps the other fields.
  ASSERT_TRUE(auth->store_auth_data({"desk", "u", json{{"id", 1}}, std::nullopt}).has_value());
  ASSERT_TRUE(auth->mark_autostart_enabled_for_user().has_value());
  EXPECT_EQ(auth->load_auth_data().value(), (StoredAuthData{"desk", "u", json{{"id", 1}}, true}));
}

TEST_F(AuthStoreTest, MarkingAnUndecodableRecordFailsAndLeavesIt) {
  write_auth_data(R"("garbage")");
  auto marked = auth->mark_autostart_enabled_for_user();
  ASSERT_FALSE(marked.has_value());
  EXPECT_NE(marked.error().display().find("Failed to deserialize auth data: "), std::string::npos);
  // The marker needs a decoded record to add to. When decoding fails, nothing may be saved, or the
  // unreadable content would be replaced by a nearly empty record.
  EXPECT_EQ(json::parse(file_text())["auth_data"], "garbage");
}

TEST_F(AuthStoreTest, ClearWithoutRecordStillSavesTheFile) {
  ASSERT_TRUE(auth->clear_auth_data().has_value());
  // Clearing saves even when there was nothing to delete, so a file holding an empty object
  // appears where none existed.
  EXPECT_EQ(json::parse(file_text()), json::object());
  ASSERT_TRUE(auth->store_auth_data(full()).has_value());
  ASSERT_TRUE(auth->clear_auth_data().has_value());
  EXPECT_FALSE(json::parse(file_text()).contains("auth_data"));
  EXPECT_EQ(auth->load_auth_data().value(), StoredAuthData{});
}

TEST_F(AuthStoreTest, FailedSaveKeepsTheNewRecordInMemoryAndReports) {
  ASSERT_TRUE(auth->store_auth_data({"old", std::nullopt, std::nullopt, std::nullopt}).has_value());
  // Comes after a first successful save, so the store is already open in the registry and only the
  // later saves fail. Breaking the folder before first use gives a different error, "Failed to get
  // store".
  break_data_dir();

  auto stored = auth->store_auth_data(full());
  ASSERT_FALSE(stored.has_value());
  EXPECT_EQ(stored.error().display().rfind("Authentication error: Failed to save store: ", 0), 0u)
      << stored.error().display();
  EXPECT_EQ(auth->load_auth_data().value(), full());  // every later read in this process sees it
  EXPECT_TRUE(auth->is_authenticated());
  // The copy in the folder moved aside still has the old token: memory and disk differ after a
  // failed save.
  EXPECT_EQ(json::parse(read_file(aside() / "pexalo_auth.json").value())["auth_data"]["auth_token"], "old");

  auto cleared = auth->clear_auth_data();
  ASSERT_FALSE(cleared.has_value());
  EXPECT_EQ(cleared.error().display().rfind("Authentication error: Failed to save store after clear: ", 0), 0u)
      << cleared.error().display();
  EXPECT_EQ(auth->load_auth_data().value(), StoredAuthData{});  // the key stays deleted in memory
  EXPECT_TRUE(logs->messages(LogLevel::Error).empty());         // the write operations log nothing
}

TEST_F(AuthStoreTest, StoreThatCannotBeOpenedFailsEveryOperationAndReadsAsSignedOut) {
  // Done before any operation, so opening the store is what fails. The service itself was built
  // earlier without an error, because opening waits for the first use.
  break_data_dir();
  auto loaded = auth->load_auth_data();
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().display().rfind("Authentication error: Failed to get store: ", 0), 0u)
      << loaded.error().display();
  // All three operations run while the list is built, before the first check. Each must report the
  // failed opening itself, not a failed save.
  for (auto r : {auth->store_auth_data(full()), auth->clear_auth_data(), auth->mark_autostart_enabled_for_user()}) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display().rfind("Authentication error: Failed to get store: ", 0), 0u) << r.error().display();
  }
  EXPECT_FALSE(auth->is_authenticated());
  EXPECT_FALSE(auth->has_autostart_been_enabled_for_user());
  EXPECT_EQ(auth->get_stored_auth(), std::nullopt);
}

TEST_F(AuthStoreTest, ServicesOfOneRegistryShareTheRecord) {
  auto other = make_service();
  ASSERT_TRUE(auth->store_auth_data(full()).has_value());
  EXPECT_EQ(other->load_auth_data().value(), full());
  // A write to the file behind the process's back is not seen: the store lives in memory.
  write_auth_data("{}");
  // The earlier store_auth_data() filled the shared store, and reads are answered from it. The
  // emptied record on disk would show up only with a new registry.
  EXPECT_EQ(other->load_auth_data().value(), full());
}

}  // namespace
}  // namespace pexalo
