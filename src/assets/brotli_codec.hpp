#pragma once
// Brotli compression of whole buffers.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pexalo {

// Decompresses a whole brotli stream into a buffer reserved at the compressed size and grown as
// needed. nullopt when the stream is corrupt or truncated.
std::optional<std::vector<uint8_t>> brotli_decompress(std::span<const uint8_t> compressed);

// Compresses a whole buffer (quality 0..11); nullopt when the encoder fails.
std::optional<std::vector<uint8_t>> brotli_compress(std::span<const uint8_t> plain, int quality = 9);

}  // namespace pexalo
