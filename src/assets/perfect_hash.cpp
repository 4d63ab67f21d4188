/*
 * Builds and evaluates perfect-hash layouts. build_perfect_hash draws hash keys from a seeded
 * generator and hands each to try_layout, which searches a displacement pair per bucket until each
 * key owns a slot. Lookups repeat the same arithmetic through phf_hash and phf_slot, so a change
 * to the bucket choice, to displace or to the final modulo must reach both sides and makes tables
 * generated earlier unusable.
 */
#include "assets/perfect_hash.hpp"

#include <algorithm>
#include <numeric>

#include "assets/siphash.hpp"

namespace pexalo {

PhfHashes phf_hash(std::string_view key, uint64_t hash_key) {
  const Hash128 h = siphash13_128(0, hash_key, key);
  return PhfHashes{static_cast<uint32_t>(h.h1 >> 32), static_cast<uint32_t>(h.h1), static_cast<uint32_t>(h.h2)};
}

namespace {

uint32_t displace(uint32_t f1, uint32_t f2, uint32_t d1, uint32_t d2) {
  // Modulo 2^32 by unsigned arithmetic.
  return d2 + f1 * d1 + f2;
}

uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::optional<PhfLayout> try_layout(std::span<const std::string> keys, uint64_t hash_key) {
  const size_t n = keys.size();
  // Rounds up: 11 keys give (11 + 4) / 5 = 3 buckets.
  const size_t bucket_count = (n + kPhfBucketSize - 1) / kPhfBucketSize;
  std::vector<PhfHashes> hashes(n);
  std::vector<std::vector<size_t>> buckets(bucket_count);
  for (size_t i = 0; i < n; ++i) {
    hashes[i] = phf_hash(keys[i], hash_key);
    buckets[hashes[i].g % bucket_count].push_back(i);
  }
  std::vector<size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0);
  // Large buckets are the hardest to fit, so they go first while most slots are free. The stable
  // sort keeps ties in index order, which keeps the layout repeatable.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return buckets[a].size() > buckets[b].size(); });

  PhfLayout layout;
  layout.hash_key = hash_key;
  layout.disps.assign(bucket_count, {});
  constexpr size_t kFree = static_cast<size_t>(-1);
  std::vector<size_t> slot_of(n, kFree);
  // Holds the number of the trial that last claimed a slot. Two keys of one bucket thus cannot
  // share a slot, and a failed trial needs no clean-up.
  std::vector<uint64_t> trial_mark(n, 0);
  uint64_t trial = 0;
  std::vector<size_t> placed;

  for (size_t b : order) {
    const auto& bucket = buckets[b];
    if (bucket.empty()) continue;
    bool done = false;
    for (uint32_t d1 = 0; d1 < n && !done; ++d1) {
      for (uint32_t d2 = 0; d2 < n && !done; ++d2) {
        ++trial;
        placed.clear();
        bool ok = true;
        for (size_t k : bucket) {
          const size_t slot = displace(hashes[k].f1, hashes[k].f2, d1, d2) % n;
          if (slot_of[slot] != kFree || trial_mark[slot] == trial) {
            ok = false;
            break;
          }
          trial_mark[slot] = trial;
          placed.push_back(slot);
        }
        if (!ok) continue;
        // Slots are taken for good only after the whole bucket has fitted.
        for (size_t i = 0; i < bucket.size(); ++i) slot_of[placed[i]] = bucket[i];
        layout.disps[b] = {d1, d2};
        done = true;
      }
    }
    if (!done) return std::nullopt;
  }
  layout.slots = std::move(slot_of);
  return layout;
}

}  // namespace

size_t phf_slot(const PhfHashes& h, std::span<const PhfDisplacement> disps, size_t entry_count) {
  const PhfDisplacement& d = disps[h.g % disps.size()];
  return displace(h.f1, h.f2, d.d1, d.d2) % entry_count;
}

std::optional<PhfLayout> build_perfect_hash(std::span<const std::string> keys, uint64_t seed) {
  if (keys.empty()) return PhfLayout{splitmix64(seed), {}, {}};
  std::vector<std::string_view> sorted(keys.begin(), keys.end());
  std::sort(sorted.begin(), sorted.end());
  // Equal keys hash alike under every hash key, so no attempt could separate them.
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return std::nullopt;
  for (int attempt = 0; attempt < 256; ++attempt) {
    // splitmix64 advances seed, so each attempt hashes the keys differently.
    if (auto layout = try_layout(keys, splitmix64(seed))) return layout;
  }
  return std::nullopt;
}

}  // namespace pexalo
