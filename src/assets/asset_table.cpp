/*
 * Looks a key up in the perfect-hash maps and returns either the decompressed file body or the
 * script hashes for a page, shared ones first.
 */
#include "assets/asset_table.hpp"

#include "assets/brotli_codec.hpp"

namespace pexalo {

std::optional<std::vector<uint8_t>> EmbeddedAssetTable::read(std::string_view key) const {
  const AssetFile* f = files.find(key);
  if (!f) return std::nullopt;
  return brotli_decompress(f->body);
}

std::vector<std::string_view> EmbeddedAssetTable::hashes_for_page(std::string_view page_key) const {
  std::vector<std::string_view> out(script_file_hashes.begin(), script_file_hashes.end());
  // An unknown page still gets the script-file hashes.
  if (const PageScriptHashes* p = page_script_hashes.find(page_key)) out.insert(out.end(), p->hashes.begin(), p->hashes.end());
  return out;
}

}  // namespace pexalo
