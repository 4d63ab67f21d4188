// Fuzz target: the Fluent resource reader and message formatting.

#include "app/fluent.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pexalo;
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  auto resource = FluentResource::parse(source);
  if (!resource) return 0;
  // Format every identifier-looking word of the input, with and without arguments.
  const FluentArgs args = {{"name", "Ada"}, {"count", "3"}, {"app", "{ $name }"}};
  size_t start = 0;
  // The index goes one past the end so that a word touching the last byte is also tried: for "ab",
  // i = 2 closes the word.
  for (size_t i = 0; i <= source.size(); ++i) {
    // The cast matters because std::isalnum is undefined for negative char values, which bytes
    // above 127 can be.
    const bool word = i < source.size() && (std::isalnum(static_cast<unsigned char>(source[i])) || source[i] == '-' ||
                                            source[i] == '_');
    if (word) continue;
    // Adjacent separators leave start equal to i, and no empty identifier is looked up.
    if (i > start) {
      const std::string_view id = source.substr(start, i - start);
      if (resource->has_message(id)) {
        (void)resource->format(id);
        (void)resource->format(id, args);
      } else {
        FUZZ_CHECK(!resource->format(id, args).has_value());
      }
    }
    start = i + 1;
  }
  return 0;
}
