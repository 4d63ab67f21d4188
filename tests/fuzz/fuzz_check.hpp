#pragma once
// What a fuzz target asserts: a broken property aborts, so the fuzzer records a crash and the
// replay fails on the input that broke it.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#define FUZZ_CHECK(cond)                                                                  \
  do {                                                                                    \
    if (!(cond)) {                                                                        \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #cond);  \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)

namespace pexalo::fuzz {

// A private scratch folder for the process: $PEXALO_FUZZ_SCRATCH when set (scripts/fuzz gives each
// fuzzer its own, so a killed input leaves nothing behind elsewhere), otherwise a fresh folder,
// in memory where /dev/shm exists, removed at exit. Emptied before every input by fresh_scratch().
// The path is never destroyed: the exit handler is registered while the path is being made, so it runs
// after the destructor of a static path object and would find it gone.
inline const std::filesystem::path& scratch_dir() {
  static const std::filesystem::path* const dir = [] {
    if (const char* fixed = std::getenv("PEXALO_FUZZ_SCRATCH"); fixed && *fixed) {
      std::filesystem::create_directories(fixed);
      return new std::filesystem::path(fixed);
    }
    std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
    std::string tmpl = (base / "pexalo-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratch_dir(), ec);
    });
    return new std::filesystem::path(tmpl);
  }();
  return *dir;
}

// The scratch folder, emptied.
inline const std::filesystem::path& fresh_scratch() {
  const auto& dir = scratch_dir();
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove_all(e.path(), ec);
  return dir;
}

// Writes `size` bytes to `path` (replacing it).
inline void write_bytes(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

}  // namespace pexalo::fuzz
