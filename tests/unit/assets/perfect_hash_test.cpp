/*
 * Tests the builder of a perfect hash and the map that looks keys up in its result. Keys go
 * through build_perfect_hash, the entries are laid out in the order of the returned slots, and
 * PerfectHashMap then needs the same hash key and displacements to find them again.
 */
#include "assets/perfect_hash.hpp"

#include <gtest/gtest.h>

#include <set>

namespace pexalo {
namespace {

struct Entry {
  std::string key;
};

std::vector<std::string> paths(size_t n) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < n; ++i) keys.push_back("/static/chunks/app/page-" + std::to_string(i * 7919) + ".js");
  return keys;
}

TEST(PerfectHash, EveryKeyLandsOnItsOwnEntryWithOneBucketPerFiveEntries) {
  for (size_t n : {1u, 4u, 5u, 6u, 37u, 349u}) {
    SCOPED_TRACE(n);
    const auto keys = paths(n);
    auto layout = build_perfect_hash(keys);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->disps.size(), (n + 4) / 5);
    ASSERT_EQ(layout->slots.size(), n);
    // As many distinct values as slots: no key is placed twice.
    EXPECT_EQ(std::set<size_t>(layout->slots.begin(), layout->slots.end()).size(), n);

    std::vector<Entry> entries;
    // Position s must hold the key numbered slots[s]. Entries pushed in plain key order would not
    // sit where find() looks.
    for (size_t index : layout->slots) entries.push_back({keys[index]});
    const PerfectHashMap<Entry> map{layout->hash_key, layout->disps, entries};
    for (const auto& k : keys) {
      const Entry* e = map.find(k);
      ASSERT_NE(e, nullptr) << k;
      EXPECT_EQ(e->key, k);
    }
  }
}

TEST(PerfectHash, AKeyThatHashesOntoAnOccupiedEntryIsAbsent) {
  const auto keys = paths(37);
  auto layout = build_perfect_hash(keys);
  ASSERT_TRUE(layout);
  std::vector<Entry> entries;
  for (size_t index : layout->slots) entries.push_back({keys[index]});
  const PerfectHashMap<Entry> map{layout->hash_key, layout->disps, entries};
  // Every foreign key lands on some entry (the table has no empty slot); none may be answered.
  for (const std::string foreign : {"/overlay", "/index.htm", "/static/chunks/app/page-0.js ", "", "/a/b/c"}) {
    // Computing the slot by hand shows that a real entry is reached, so the null result must come
    // from comparing keys.
    const size_t slot = phf_slot(phf_hash(foreign, map.hash_key), map.disps, entries.size());
    ASSERT_LT(slot, entries.size());
    EXPECT_EQ(map.find(foreign), nullptr) << foreign;
  }
}

TEST(PerfectHash, RefusesDuplicateKeysAndHandlesAnEmptyMap) {
  const std::vector<std::string> dup{"/a", "/b", "/a"};
  EXPECT_FALSE(build_perfect_hash(dup));
  const PerfectHashMap<Entry> empty{};
  EXPECT_EQ(empty.find("/index.html"), nullptr);
}

}  // namespace
}  // namespace pexalo
