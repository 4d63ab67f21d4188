/*
 * Wraps the brotli library for whole in-memory buffers: decompression streams into a vector that
 * doubles until the stream ends, while compression makes one call into a buffer sized for the
 * worst case. Both trim the vector to the bytes written.
 */
#include "assets/brotli_codec.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <memory>
#include <algorithm>

namespace pexalo {

std::optional<std::vector<uint8_t>> brotli_decompress(std::span<const uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::vector<uint8_t> out;
  // The minimum of 64 gives the doubling below a nonzero start even for empty input.
  out.resize(std::max<size_t>(compressed.size(), 64));
  size_t avail_in = compressed.size();
  const uint8_t* next_in = compressed.data();
  size_t produced = 0;
  for (;;) {
    // Recomputed on each pass because resizing can move the buffer; avail_in and next_in carry on
    // where the decoder stopped.
    size_t avail_out = out.size() - produced;
    uint8_t* next_out = out.data() + produced;
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    produced = out.size() - avail_out;
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (avail_in != 0) return std::nullopt;  // trailing bytes after the stream
        out.resize(produced);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // For 100 compressed bytes that expand to 350, the buffer goes through 100, 200 and 400.
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated: the whole stream was given
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

std::optional<std::vector<uint8_t>> brotli_compress(std::span<const uint8_t> plain, int quality) {
  std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()) + 16);
  size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(), plain.data(), &size,
                             out.data())) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

}  // namespace pexalo
