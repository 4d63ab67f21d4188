/*
 * Checks the chunk store against real files in a temporary directory: the byte layout of a record,
 * which file and folder names count, and what becomes of damaged or missing ones. The fixture
 * tests open a store below failed_chunks, put records or plant raw bytes next to them, and compare
 * what the scans return with what is on disk. Captured log lines are part of the expected result,
 * since some cases must stay silent and others must warn or report an error. One test scans while
 * a second thread writes, to show that a chunk appears only once it is complete.
 */
#include "services/upload/chunk_store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "base/log.hpp"
#include "support/temp_dir.hpp"

namespace pexalo {
namespace {

namespace fs = std::filesystem;

// retry_count 2, captured_at_unix_ms 1000, samples [0.5, -1.0].
const std::string kFixture = std::string(
    "\x02\x00\x00\x00"
    "\xE8\x03\x00\x00\x00\x00\x00\x00"
    "\x02\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x3F"
    "\x00\x00\x80\xBF",
    28);
// The decoded form of kFixture, whose layout is a 4-byte retry count, an 8-byte time, an 8-byte
// sample count and 4 bytes per sample: 4 + 8 + 8 + 2 * 4 = 28 bytes. Both samples are exact in
// binary floating point, so comparing with == is reliable.
const PersistedChunk kFixtureChunk{2, 1000, {0.5f, -1.0f}};

// A file that cannot be opened reads as an empty string, so a missing file shows up as a content
// mismatch.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes straight to the final name, bypassing the store, and truncates whatever was there. That
// is how tests plant damaged or foreign files.
void write_bytes(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A set makes the comparison independent of directory order, which is unspecified.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

class ChunkStoreTest : public ::testing::Test {
 protected:
  ChunkStore open(std::string_view id) {
    auto store = ChunkStore::open(data.path(), id);
    if (!store) ADD_FAILURE() << store.error().message;
    return *store;
  }

  TempDir data;
  ScopedLogCapture logs;
};

TEST_F(ChunkStoreTest, FixtureRoundTripsByteForByte) {
  ChunkStore store = open("abc-123");
  EXPECT_EQ(store.dir(), data.path() / "failed_chunks" / "abc-123");
  const std::string id = random_uuid_v4();

  auto path = store.put(id, kFixtureChunk);

  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, store.dir() / (id + ".bin"));
  EXPECT_EQ(read_bytes(*path), kFixture);
  EXPECT_EQ(names_in(store.dir()), (std::set<std::string>{id + ".bin"}));  // no temporary file left

  // The other way: a file holding the fixture (plus 4 trailing bytes) reads back as the record.
  ASSERT_TRUE(fs::remove(*path));
  const fs::path written = store.dir() / "0f8fad5b-d9cb-469f-a165-70867728950e.bin";
  write_bytes(written, kFixture + std::string("\x01\x02\x03\x04", 4));
  auto scanned = store.scan();
  ASSERT_EQ(scanned.size(), 1u);
  EXPECT_EQ(scanned[0].first, written);
  EXPECT_EQ(scanned[0].second, kFixtureChunk);
  auto headers = store.scan_headers();
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0].path, written);
  EXPECT_EQ(headers[0].retry_count, 2u);
  EXPECT_EQ(headers[0].captured_at_unix_ms, 1000u);
  EXPECT_EQ(headers[0].sample_count, 2u);
  // The empty default turns a failed load into an ordinary mismatch instead of a dereference of an
  // error.
  EXPECT_EQ(store.load(written).value_or(PersistedChunk{}), kFixtureChunk);
  EXPECT_TRUE(logs->records().empty());
}

TEST_F(ChunkStoreTest, UndecodableFilesAreSkippedWithAWarningAndLeftOnDisk) {
  ChunkStore store = open("abc");
  const fs::path good = *store.put(random_uuid_v4(), PersistedChunk{0, 5, {0.25f}});

  std::string huge_count = kFixture;
  // Offset 12 is the sample count, after the 4-byte retry count and the 8-byte time.
  huge_count.replace(12, 8, std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x0F", 8));  // ~2^60 samples
  std::string one_short = kFixture;
  // Three samples would need 20 + 3 * 4 = 32 bytes, but the file has 28.
  one_short.replace(12, 8, std::string("\x03\x00\x00\x00\x00\x00\x00\x00", 8));  // 3 claimed, 2 present
  // The names are all well-formed UUIDs, so only the content can be the reason for skipping a
  // file.
  const struct {
    const char* name;
    std::string bytes;
  } bad[] = {
      {"11111111-1111-4111-8111-111111111111.bin", kFixture.substr(0, 10)},  // shorter than the header
      {"22222222-2222-4222-8222-222222222222.bin", kFixture.substr(0, 26)},  // second sample cut
      {"33333333-3333-4333-8333-333333333333.bin", huge_count},
      {"44444444-4444-4444-8444-444444444444.bin", one_short},
      {"55555555-5555-4555-8555-555555555555.bin", ""},
  };
  for (const auto& b : bad) write_bytes(store.dir() / b.name, b.bytes);

  auto scanned = store.scan();  // must not try to allocate for the claimed counts
  // Several of the bad files have a complete 20-byte header, yet none may be listed here either,
  // so the claimed count has to be checked against the file's size.
  auto headers = store.scan_headers();

  ASSERT_EQ(scanned.size(), 1u);
  EXPECT_EQ(scanned[0].first, good);
  EXPECT_EQ(scanned[0].second, (PersistedChunk{0, 5, {0.25f}}));
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0].path, good);
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    const fs::path p = store.dir() / b.name;
    EXPECT_TRUE(fs::exists(p));
    EXPECT_FALSE(store.load(p));
    const std::string prefix = "chunk_persistence: skipping unreadable " + p.string() + ": ";
    int lines = 0;
    // Counted after the load above, so a failed load must not add a line with this prefix.
    for (const auto& m : logs->messages(LogLevel::Warn)) lines += m.starts_with(prefix) ? 1 : 0;
    EXPECT_EQ(lines, 2);  // one per scan
  }
}

TEST_F(ChunkStoreTest, ScanReadsOnlyUuidBinFiles) {
  ChunkStore store = open("abc");
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  write_bytes(store.dir() / (id + ".bin"), kFixture);
  // Each file holds a valid record, so the name alone decides: the extension is case-sensitive and
  // the stem must be a UUID.
  for (const std::string& name : {id + ".BIN", id + ".bin.tmp", std::string("owner.json"), std::string("notes.bin"),
                                 std::string(".bin"), id}) {
    write_bytes(store.dir() / name, kFixture);
  }
  fs::create_directory(store.dir() / "7c9e6679-7425-40de-944b-e07fc1f90ae7.bin.d");

  auto scanned = store.scan();

  ASSERT_EQ(scanned.size(), 1u);
  EXPECT_EQ(scanned[0].first.filename(), id + ".bin");
  // Files with foreign names are passed over silently, unlike undecodable chunks, which draw a
  // warning.
  EXPECT_TRUE(logs->records().empty());
}

TEST_F(ChunkStoreTest, RefusedFolderNamesCreateNothing) {
  // The explicit length 3 keeps the embedded NUL; built from the literal alone, the view would end
  // at "a".
  for (std::string_view name : {std::string_view(""), std::string_view("."), std::string_view(".."),
                                std::string_view("a/b"), std::string_view("../x"), std::string_view("a\0b", 3)}) {
    SCOPED_TRACE(std::string(name));
    auto store = ChunkStore::open(data.path(), name);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().code, std::errc::invalid_argument);
  }
  // Refusal has to come before any directory is made, including the failed_chunks parent.
  EXPECT_TRUE(fs::is_empty(data.path()));
}

TEST_F(ChunkStoreTest, PutReplacesRemoveAndClearAreIdempotent) {
  ChunkStore store = open("abc");
  EXPECT_TRUE(ChunkStore::open(data.path(), "abc"));  // an existing folder is fine
  const std::string id = random_uuid_v4();
  ASSERT_TRUE(store.put(id, PersistedChunk{0, 1, {0.1f}}));
  // Same id as the put before, so the second record takes over the file and the scan finds one
  // chunk, not two.
  const fs::path path = *store.put(id, PersistedChunk{1, 2, {0.2f, 0.3f}});

  auto scanned = store.scan();
  ASSERT_EQ(scanned.size(), 1u);
  EXPECT_EQ(scanned[0].second, (PersistedChunk{1, 2, {0.2f, 0.3f}}));

  store.remove(path);
  store.remove(path);
  EXPECT_FALSE(fs::exists(path));
  // A file the store did not write must not keep clear_all from removing the folder.
  write_bytes(store.dir() / "owner.json", "{}");
  store.clear_all();
  store.clear_all();
  EXPECT_FALSE(fs::exists(store.dir()));
  EXPECT_TRUE(store.scan().empty());  // a missing folder scans empty, silently
  EXPECT_TRUE(logs->records().empty());
}

TEST_F(ChunkStoreTest, FailedPutIsAnErrorLoggedAndLeavesNoChunkFile) {
  ChunkStore store = open("abc");

  // Used as a file name, this id would lead out of the store's folder, so it is refused before
  // anything is written.
  auto bad_id = store.put("../escape", kFixtureChunk);
  ASSERT_FALSE(bad_id);
  EXPECT_EQ(bad_id.error().code, std::errc::invalid_argument);
  EXPECT_TRUE(fs::is_empty(store.dir()));

  store.clear_all();  // the folder is gone: the write cannot happen
  const std::string id = random_uuid_v4();
  auto missing = store.put(id, kFixtureChunk);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
  // A failed put does not bring the cleared folder back.
  EXPECT_FALSE(fs::exists(store.dir()));
  auto errors = logs->messages(LogLevel::Error);
  // The refused id logged the first error and the missing folder the second, hence index 1 below.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(errors[1].starts_with("chunk_persistence: failed to store " + (store.dir() / (id + ".bin")).string()))
      << errors[1];
}

TEST_F(ChunkStoreTest, PendingAndSessionFoldersAreListed) {
  auto pending = ChunkStore::open_pending(data.path());
  ASSERT_TRUE(pending) << pending.error().message;
  EXPECT_TRUE(pending->is_pending());
  EXPECT_TRUE(pending->folder_name().starts_with("pending-"));
  // 8 is the length of "pending-"; the rest of the name must be a UUID.
  EXPECT_TRUE(is_canonical_uuid(pending->folder_name().substr(8)));
  ChunkStore session = open("abc-123");
  EXPECT_FALSE(session.is_pending());
  // Neither of these two entries may be listed: one is a plain file, the other has the pending
  // prefix without a UUID. A session name such as "abc-123" needs no UUID.
  write_bytes(data.path() / "failed_chunks" / "stray-file", "x");
  fs::create_directory(data.path() / "failed_chunks" / "pending-not-a-uuid");

  auto folders = ChunkStore::list_session_folders(data.path());

  std::set<std::pair<std::string, bool>> seen;
  for (const auto& f : folders) {
    EXPECT_EQ(f.path, data.path() / "failed_chunks" / f.name);
    seen.insert({f.name, f.pending});
  }
  EXPECT_EQ(seen, (std::set<std::pair<std::string, bool>>{{pending->folder_name(), true}, {"abc-123", false}}));
  EXPECT_TRUE(ChunkStore::list_session_folders(data.path() / "nowhere").empty());
}

TEST_F(ChunkStoreTest, ConcurrentScanNeverSeesAPartialChunk) {
  ChunkStore store = open("abc");
  // 200,000 floats make a file of about 800 kB, which gives the scans a chance to overlap a write.
  const PersistedChunk big{0, 7, std::vector<float>(200'000, 0.5f)};
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(store.put(random_uuid_v4(), big));
    done = true;
  });
  size_t last = 0;
  while (!done) {
    auto headers = store.scan_headers();
    // Nothing is removed during the run, so a falling count would mean that a finished chunk was
    // missed.
    EXPECT_GE(headers.size(), last);
    last = headers.size();
  }
  writer.join();
  EXPECT_EQ(store.scan().size(), 20u);
  // A half-written file under a chunk name would have been skipped with a warning, so having none
  // shows that no scan met one.
  EXPECT_TRUE(logs->messages(LogLevel::Warn).empty());
}

TEST(Uuid, RandomV4IsCanonical) {
  const std::string a = random_uuid_v4();
  EXPECT_TRUE(is_canonical_uuid(a)) << a;
  // In the 8-4-4-4-12 form, index 14 (8 + 1 + 4 + 1) is the version digit and index 19 carries the
  // variant, which is 8, 9, a or b.
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos) << a;
  // Comparing with a lowercased copy shows that the generator emits no uppercase hex digits.
  EXPECT_EQ(a, [&] {
    std::string lower = a;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
  }());
  EXPECT_NE(a, random_uuid_v4());
}

}  // namespace
}  // namespace pexalo
