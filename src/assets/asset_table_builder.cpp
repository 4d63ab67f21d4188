/*
 * Turns a folder of web output into table data in three steps: load the files in key order, derive
 * script digests from the plain bytes, then compress the files into the slot order the perfect
 * hash chose. The first failure ends the build and travels back as text. OwnedAssetTable then
 * wraps the finished data in the view types of the runtime lookup, so the same find code runs over
 * it.
 */
#include "assets/asset_table_builder.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "assets/brotli_codec.hpp"
#include "assets/script_hashes.hpp"

namespace pexalo {

const std::string_view kFallbackIndexHtml =
    "<!doctype html>\n<html lang=\"en\">\n  <head>\n    <meta charset=\"utf-8\" />\n    <title>Pexalo</title>\n"
    "  </head>\n  <body>\n    <p>The web interface was not built into this program. Run \"npm run build\" in web/, "
    "then build the program again.</p>\n  </body>\n</html>\n";

namespace {

std::expected<std::vector<uint8_t>, std::string> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::unexpected("cannot open " + p.string());
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected("cannot read " + p.string());
  return bytes;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::expected<BuiltAssetTable, std::string> build_asset_table(const std::filesystem::path& dist, int quality) {
  struct Plain {
    std::string key;
    std::vector<uint8_t> bytes;
  };
  std::vector<Plain> plain;
  BuiltAssetTable out;

  std::error_code ec;
  // The error-code overload does not throw: a path that cannot be examined counts as no directory
  // and also gets the fallback page.
  if (!std::filesystem::is_directory(dist, ec)) {
    out.fallback = true;
    plain.push_back({"/index.html", std::vector<uint8_t>(kFallbackIndexHtml.begin(), kFallbackIndexHtml.end())});
  } else {
    std::vector<std::filesystem::path> paths;
    for (auto it = std::filesystem::recursive_directory_iterator(dist, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec)) paths.push_back(it->path());
    }
    if (ec) return std::unexpected("cannot list " + dist.string() + ": " + ec.message());
    for (const auto& p : paths) {
      auto bytes = read_file(p);
      if (!bytes) return std::unexpected(bytes.error());
      // generic_string uses forward slashes on every platform, so a nested file gets a key such as
      // "/assets/app.js" on Windows too.
      plain.push_back({"/" + std::filesystem::relative(p, dist).generic_string(), std::move(*bytes)});
    }
    // Directory iteration order is unspecified. Sorting makes the digest order and the input of
    // the hash layouts repeatable.
    std::sort(plain.begin(), plain.end(), [](const Plain& a, const Plain& b) { return a.key < b.key; });
    if (std::none_of(plain.begin(), plain.end(), [](const Plain& f) { return f.key == "/index.html"; })) {
      return std::unexpected("the web build in " + dist.string() + " has no index.html");
    }
  }

  std::vector<std::string> file_keys;
  std::vector<std::string> page_keys;
  std::vector<BuiltPageHashes> pages;
  for (const Plain& f : plain) {
    file_keys.push_back(f.key);
    // Digests cover the uncompressed bytes, because a read from the table hands out the
    // decompressed body.
    if (ends_with(f.key, ".js")) out.script_file_hashes.push_back(csp_sha256_source(f.bytes));
    if (ends_with(f.key, ".html")) {
      BuiltPageHashes page{f.key, {}};
      const std::string_view html(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size());
      for (const std::string& script : inline_scripts(html)) page.hashes.push_back(csp_sha256_source(script));
      page_keys.push_back(f.key);
      pages.push_back(std::move(page));
    }
  }

  auto file_layout = build_perfect_hash(file_keys);
  if (!file_layout) return std::unexpected("no perfect-hash layout found for the files");
  auto page_layout = build_perfect_hash(page_keys);
  if (!page_layout) return std::unexpected("no perfect-hash layout found for the pages");

  out.files_hash_key = file_layout->hash_key;
  out.files_disps = file_layout->disps;
  // Slot i names the input whose key hashes to i, so appending in this order puts each file where
  // a lookup expects it. With slots {2, 0, 1} the third sorted file is stored first.
  for (size_t index : file_layout->slots) {
    const Plain& f = plain[index];
    auto compressed = brotli_compress(f.bytes, quality);
    if (!compressed) return std::unexpected("cannot compress " + f.key);
    out.files.push_back({f.key, std::move(*compressed), f.bytes.size()});
  }
  out.pages_hash_key = page_layout->hash_key;
  out.pages_disps = page_layout->disps;
  // Moving is fine here because each index occurs in exactly one slot.
  for (size_t index : page_layout->slots) out.pages.push_back(std::move(pages[index]));
  return out;
}

// The views made here refer to built_ and its sibling vectors, so none of those may change after
// construction. A copied object's views would still refer to the source object, hence the deleted
// copy operations.
OwnedAssetTable::OwnedAssetTable(BuiltAssetTable built) : built_(std::move(built)) {
  for (const auto& f : built_.files) files_.push_back({f.key, f.compressed});
  for (const auto& h : built_.script_file_hashes) script_hashes_.emplace_back(h);
  page_hash_views_.reserve(built_.pages.size());
  for (const auto& p : built_.pages) {
    page_hash_views_.emplace_back(p.hashes.begin(), p.hashes.end());
    pages_.push_back({p.key, page_hash_views_.back()});
  }
  // Set last, once the vectors have stopped growing: a span taken earlier would dangle after a
  // reallocation.
  table_.files = {built_.files_hash_key, built_.files_disps, files_};
  table_.script_file_hashes = script_hashes_;
  table_.page_script_hashes = {built_.pages_hash_key, built_.pages_disps, pages_};
  table_.fallback = built_.fallback;
}

}  // namespace pexalo
