#pragma once
// Builds the embedded asset table's content from the web build's output folder: every regular
// file, keyed by its path with a leading "/", compressed with brotli; the digest of every ".js"
// file in walk order (paths in byte order); the inline-script digests of every ".html" page; and
// the perfect-hash layouts of both maps. Used by the build's generator and by tests; the program
// itself only reads the generated table.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "assets/asset_table.hpp"
#include "assets/perfect_hash.hpp"

namespace pexalo {

struct BuiltAssetFile {
  std::string key;
  std::vector<uint8_t> compressed;
  size_t plain_size = 0;
};

struct BuiltPageHashes {
  std::string key;
  std::vector<std::string> hashes;
};

struct BuiltAssetTable {
  uint64_t files_hash_key = 0;
  std::vector<PhfDisplacement> files_disps;
  std::vector<BuiltAssetFile> files;  // in slot order
  std::vector<std::string> script_file_hashes;
  uint64_t pages_hash_key = 0;
  std::vector<PhfDisplacement> pages_disps;
  std::vector<BuiltPageHashes> pages;  // in slot order
  bool fallback = false;
};

// The page embedded when the web interface has not been built.
extern const std::string_view kFallbackIndexHtml;

// Reads `dist` (a missing folder gives the fallback table with only "/index.html"). Fails when the
// folder exists but has no "index.html", when a file cannot be read or compressed, or when no
// perfect-hash layout is found.
std::expected<BuiltAssetTable, std::string> build_asset_table(const std::filesystem::path& dist, int quality = 9);

// An EmbeddedAssetTable over a built table's data (owned copies), for checks and tests.
class OwnedAssetTable {
 public:
  explicit OwnedAssetTable(BuiltAssetTable built);
  OwnedAssetTable(const OwnedAssetTable&) = delete;
  OwnedAssetTable& operator=(const OwnedAssetTable&) = delete;
  const EmbeddedAssetTable& table() const { return table_; }
  const BuiltAssetTable& built() const { return built_; }

 private:
  BuiltAssetTable built_;
  std::vector<AssetFile> files_;
  std::vector<std::string_view> script_hashes_;
  std::vector<std::vector<std::string_view>> page_hash_views_;
  std::vector<PageScriptHashes> pages_;
  EmbeddedAssetTable table_;
};

}  // namespace pexalo
