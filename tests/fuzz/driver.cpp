// The entry of every fuzz target built as a plain program. A target defines only
// LLVMFuzzerTestOneInput; this main feeds it:
//   target            one input read from standard input (what afl-fuzz runs under its fork server)
//   target PATH...    every file named, and every regular file of every folder named (sorted), one
//                     input each: the corpus replay. Prints "replayed N inputs" and exits 0; a
//                     finding aborts (or is reported by a sanitizer) on the input that shows it.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Linked into the AFL++ builds only (tests/fuzz/afl_fork_server.cpp).
extern "C" __attribute__((weak)) void pexalo_fuzz_start_fork_server();
extern "C" __attribute__((weak)) bool pexalo_fuzz_next_input(std::vector<uint8_t>& input);

namespace {

bool run_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A copy of exactly the input's size, so that reading past its end is caught by the sanitizers.
  std::vector<uint8_t> input(bytes.begin(), bytes.end());
  LLVMFuzzerTestOneInput(input.data(), input.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    if (pexalo_fuzz_start_fork_server) {
      // Under the fork server: many inputs per child, then an end without the exit handlers
      // (freeing the whole program's state copies most of its pages, which costs more than inputs).
      pexalo_fuzz_start_fork_server();
      std::vector<uint8_t> input;
      while (pexalo_fuzz_next_input(input)) LLVMFuzzerTestOneInput(input.data(), input.size());
      std::_Exit(0);
    }
    const std::string bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> input(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(input.data(), input.size());
    return 0;
  }
  size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path arg = argv[i];
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(arg)) {
      for (const auto& e : std::filesystem::directory_iterator(arg)) {
        if (e.is_regular_file()) files.push_back(e.path());
      }
      std::sort(files.begin(), files.end());
    } else {
      files.push_back(arg);
    }
    for (const auto& f : files) {
      if (!run_file(f)) return 1;
      ++count;
    }
  }
  std::printf("replayed %zu inputs\n", count);
  return count > 0 ? 0 : 1;
}
