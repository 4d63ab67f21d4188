// Fuzz target: a stored chunk file (header and samples) as the chunk store reads it back.

#include <cstring>

#include "fuzz_check.hpp"
#include "services/upload/chunk_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pexalo;
  const auto& dir = fuzz::fresh_scratch();
  auto store = ChunkStore::open(dir, "fuzz-session");
  FUZZ_CHECK(store.has_value());
  const auto path = store->dir() / "0b7e2b8a-6f3d-4c1e-9a52-3d1f0c6b8e47.bin";
  fuzz::write_bytes(path, data, size);

  auto loaded = store->load(path);
  auto headers = store->scan_headers();
  auto scanned = store->scan();
  // The header and the samples are read only when the file holds every sample it claims.
  FUZZ_CHECK(loaded.has_value() == (headers.size() == 1));
  FUZZ_CHECK(scanned.size() == headers.size());
  if (loaded) {
    uint32_t retry = 0;
    uint64_t captured = 0, count = 0;
    std::memcpy(&retry, data, 4);
    std::memcpy(&captured, data + 4, 8);
    std::memcpy(&count, data + 12, 8);
    FUZZ_CHECK(loaded->retry_count == retry && loaded->captured_at_unix_ms == captured);
    FUZZ_CHECK(loaded->samples.size() == count && 20 + 4 * count <= size);
    FUZZ_CHECK(headers[0].sample_count == count);
    // Samples are compared as bits: a stored NaN comes back as the same NaN, which == never equals.
    const auto& again = scanned[0].second;
    FUZZ_CHECK(again.retry_count == loaded->retry_count && again.captured_at_unix_ms == loaded->captured_at_unix_ms);
    FUZZ_CHECK(again.samples.size() == count);
    FUZZ_CHECK(count == 0 || std::memcmp(loaded->samples.data(), data + 20, 4 * count) == 0);
    FUZZ_CHECK(count == 0 || std::memcmp(again.samples.data(), data + 20, 4 * count) == 0);
  }
  return 0;
}
