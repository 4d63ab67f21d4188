#pragma once
// Perfect-hash maps (compress, hash and displace): a 64-bit hash key, one displacement pair per
// bucket (one bucket per five entries, rounded up) and the entries, with no empty slot. A key is
// hashed with SipHash-1-3 (key 0 and the map's hash key); the bucket gives the displacement pair,
// which gives the one slot the key can occupy. A lookup is one hash, one pair and one key
// comparison, and allocates nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pexalo {

struct PhfDisplacement {
  uint32_t d1 = 0;
  uint32_t d2 = 0;
};

struct PhfHashes {
  uint32_t g = 0;   // selects the bucket
  uint32_t f1 = 0;  // multiplied by d1
  uint32_t f2 = 0;  // added to the displacement
};

inline constexpr size_t kPhfBucketSize = 5;

PhfHashes phf_hash(std::string_view key, uint64_t hash_key);

// The slot of a key in a table of `entry_count` entries; entry_count must be > 0 and disps non-empty.
size_t phf_slot(const PhfHashes& h, std::span<const PhfDisplacement> disps, size_t entry_count);

// A constant map whose entries have a `key` member convertible to std::string_view.
template <class Entry>
struct PerfectHashMap {
  uint64_t hash_key = 0;
  std::span<const PhfDisplacement> disps;
  std::span<const Entry> entries;

  const Entry* find(std::string_view key) const {
    if (entries.empty() || disps.empty()) return nullptr;
    const Entry& e = entries[phf_slot(phf_hash(key, hash_key), disps, entries.size())];
    return std::string_view(e.key) == key ? &e : nullptr;
  }
};

// What the build lays out: the hash key, the displacements, and for each slot the index of the
// input key that occupies it.
struct PhfLayout {
  uint64_t hash_key = 0;
  std::vector<PhfDisplacement> disps;
  std::vector<size_t> slots;  // slots[i] = index into the input keys
};

// Searches a hash key and displacements that place every key on its own slot. Keys must be
// distinct. Deterministic for the same keys and seed. Fails only when no layout is found within
// the attempt budget.
std::optional<PhfLayout> build_perfect_hash(std::span<const std::string> keys, uint64_t seed = 0x5045584c4f414153ULL);

}  // namespace pexalo
