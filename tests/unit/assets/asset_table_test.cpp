/*
 * Checks the path from a directory of web files to a served response. FixtureBuild writes a small
 * site to a temporary directory and builds a compressed table from it; the tests then read entries
 * back, resolve URLs through serve_asset and compare the result with the source files still on
 * disk. Script digests collected while building are followed into the content security policy of
 * each page. Separate tests cover path decoding, content types and the Brotli codec. The last test
 * compares the table compiled into the program with the web build directory, or with the fallback
 * page when there is no build.
 */
#include "assets/asset_table.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "assets/asset_server.hpp"
#include "assets/asset_table_builder.hpp"
#include "assets/brotli_codec.hpp"
#include "assets/script_hashes.hpp"
#include "support/temp_dir.hpp"

namespace pexalo {
namespace {

constexpr std::string_view kOrigin = "pexalo://localhost";

// Binary mode keeps line endings untouched, so the comparison is byte for byte. A file that can't
// be opened yields an empty string, not an error.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates missing parent directories first, since opening a stream doesn't. The stream is a
// temporary, so the file is flushed and closed when the statement ends, before the table builder
// reads it.
void write(const std::filesystem::path& p, std::string_view content) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

std::string text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Has no script-src on purpose: one that appears in a served policy was added by serve_asset.
ContentSecurityPolicy base_policy() {
  ContentSecurityPolicy p;
  p.directives = {{"default-src", "'self'"}, {"style-src", "'self' 'unsafe-inline'"}};
  return p;
}

// A small web build: pages with inline scripts, a payload file, scripts, an image, not-found pages.
class FixtureBuild : public testing::Test {
 protected:
  void SetUp() override {
    const auto& d = dir_.path();
    // Only two of the scripts here count as inline: the first has a src attribute and the second
    // sits in a comment. The last one uses an upper-case tag and holds "</div>" in a string, so
    // the scan must ignore case and end only at the closing script tag.
    write(d / "index.html",
          "<!doctype html><html><head><script type=\"module\" src=\"/assets/main.js\"></script>"
          "<!-- <script>not a script</script> --></head>"
          "<body><script>window.a=1;</script><SCRIPT type='text/javascript'>window.b = \"</div>\";</SCRIPT>"
          "<div id=\"root\"></div></body></html>");
    write(d / "overlay/index.html", "<html><body><script>(function(){})();</script></body></html>");
    write(d / "settings/index.txt", "0:[\"settings\"]");
    // Together with the nested page below, this gives "/404" two possible matches, which lets a
    // test pin down the one that wins.
    write(d / "404.html", "<html><body>not found</body></html>");
    write(d / "404/index.html", "<html><body>not found, nested</body></html>");
    write(d / "assets/main.js", "console.log('main')");
    write(d / "assets/chunk.js", "export const x = 1;");
    write(d / "assets/main.css", "body{margin:0}");
    write(d / "docs/a b.txt", "blank in the name");
    write(d / "logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    // The length is passed because the bytes contain zeros, at which a plain literal would end.
    // The name has no extension, so the image type can only come from the content.
    write(d / "media/pic", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    auto built = build_asset_table(d);
    // A failed build stops here, before the result is dereferenced, and GoogleTest then skips the
    // test body.
    ASSERT_TRUE(built) << built.error();
    owned_ = std::make_unique<OwnedAssetTable>(std::move(*built));
  }

  const EmbeddedAssetTable& table() const { return owned_->table(); }

  // Has to outlive SetUp, because tests read the source files again to compare them with the
  // table.
  TempDir dir_;
  // Null until SetUp has built the table, so table() may only be called after that.
  std::unique_ptr<OwnedAssetTable> owned_;
};

TEST_F(FixtureBuild, EveryFileIsFoundAndDecompressesToItsBytes) {
  size_t count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
    if (!entry.is_regular_file()) continue;
    ++count;
    // Keys are the path relative to the build root, with forward slashes on every platform and a
    // leading slash, such as "/assets/main.js".
    const std::string key = "/" + std::filesystem::relative(entry.path(), dir_.path()).generic_string();
    auto body = table().read(key);
    ASSERT_TRUE(body) << key;
    EXPECT_EQ(text(*body), slurp(entry.path())) << key;
  }
  // The loop proves that no file is missing; equal counts prove that the table holds nothing
  // extra.
  EXPECT_EQ(table().files.entries.size(), count);
  EXPECT_FALSE(table().fallback);
}

TEST_F(FixtureBuild, ScriptDigestsCoverScriptFilesAndEachPagesInlineScripts) {
  // Script files, in path order.
  EXPECT_EQ(std::vector<std::string_view>(table().script_file_hashes.begin(), table().script_file_hashes.end()),
            (std::vector<std::string_view>{csp_sha256_source("export const x = 1;"),
                                           csp_sha256_source("console.log('main')")}));
  // Inline scripts only (no src attribute, not inside a comment), in document order.
  const auto* index = table().page_script_hashes.find("/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(std::vector<std::string_view>(index->hashes.begin(), index->hashes.end()),
            (std::vector<std::string_view>{csp_sha256_source("window.a=1;"),
                                           csp_sha256_source("window.b = \"</div>\";")}));
  const auto* not_found = table().page_script_hashes.find("/404.html");
  ASSERT_NE(not_found, nullptr);
  // A page without inline scripts still has an entry, with an empty list, while a file that isn't
  // a page has none and find returns null.
  EXPECT_TRUE(not_found->hashes.empty());
  EXPECT_EQ(table().page_script_hashes.find("/settings/index.txt"), nullptr);
}

// Pins the lookup order. A trailing slash is ignored, "/404" prefers "/404.html" over
// "/404/index.html", and "/overlay" reaches its nested index page. A path that matches nothing
// gets the root page, not an error.
TEST_F(FixtureBuild, RequestsResolveByThePathRules) {
  struct Row {
    std::string url;
    std::string served;
    std::string type;
  };
  const Row rows[] = {
      {"pexalo://localhost", "/index.html", "text/html"},
      {"pexalo://localhost/", "/index.html", "text/html"},
      {"pexalo://localhost/index.html?x=1", "/index.html", "text/html"},
      {"pexalo://localhost/overlay", "/overlay/index.html", "text/html"},
      {"pexalo://localhost/overlay/", "/overlay/index.html", "text/html"},
      {"pexalo://localhost/overlay/?lang=de#top", "/overlay/index.html", "text/html"},
      {"pexalo://localhost/settings/index.txt?_rsc=abc", "/settings/index.txt", "text/plain"},
      {"pexalo://localhost/made/up/path", "/index.html", "text/html"},
      {"pexalo://localhost/404", "/404.html", "text/html"},
      {"pexalo://localhost/404/", "/404.html", "text/html"},
      {"pexalo://localhost/404/index.html", "/404/index.html", "text/html"},
      {"pexalo://localhost/docs/a%20b.txt", "/docs/a b.txt", "text/plain"},
      {"pexalo://localhost/assets/main.js", "/assets/main.js", "text/javascript"},
      {"pexalo://localhost/assets/main.css", "/assets/main.css", "text/css"},
      {"pexalo://localhost/logo.svg", "/logo.svg", "image/svg+xml"},
      {"pexalo://localhost/media/pic", "/media/pic", "image/png"},
      {"pexalo://localhost/assets/main.js/", "/assets/main.js", "text/javascript"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    auto r = serve_asset(table(), row.url, kOrigin, base_policy());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->key, row.served);
    EXPECT_EQ(r->content_type, row.type);
    // Only HTML responses carry a policy; for other types it must be absent, not empty.
    EXPECT_EQ(r->content_security_policy.has_value(), row.type == "text/html");
    // The leading slash is cut off because joining a path with an absolute one would discard the
    // temporary directory.
    EXPECT_EQ(text(r->body), slurp(dir_.path() / row.served.substr(1)));
  }
}

TEST_F(FixtureBuild, APagesPolicyAddsSelfTheScriptFileDigestsAndItsOwnInlineDigests) {
  // Joined in table order, which is path order: chunk.js, then main.js. The policy strings below
  // depend on that order.
  const std::string files = fmt::format("{} {}", table().script_file_hashes[0], table().script_file_hashes[1]);
  const std::string overlay_inline = csp_sha256_source("(function(){})();");
  auto overlay = serve_asset(table(), "pexalo://localhost/overlay/?q=1", kOrigin, base_policy());
  ASSERT_TRUE(overlay && overlay->content_security_policy);
  // The whole string is compared, so order matters too: directives appear sorted by name, and
  // inside script-src come 'self', the file digests and then the page's own digests.
  EXPECT_EQ(*overlay->content_security_policy,
            "default-src 'self'; script-src 'self' " + files + " " + overlay_inline +
                "; style-src 'self' 'unsafe-inline'");

  // A path that names no file gets the root page with the root page's digests.
  auto unknown = serve_asset(table(), "pexalo://localhost/x/y/z", kOrigin, base_policy());
  ASSERT_TRUE(unknown && unknown->content_security_policy);
  // The digests must follow the page that is served, not the path that was requested, or the root
  // page's inline scripts would be blocked.
  EXPECT_NE(unknown->content_security_policy->find(csp_sha256_source("window.a=1;")), std::string::npos);
  EXPECT_EQ(unknown->content_security_policy->find(overlay_inline), std::string::npos);

  // An existing script-src keeps its sources and gains 'self' only once.
  ContentSecurityPolicy with_self = base_policy();
  with_self.directives["script-src"] = "'self' https://cdn.example";
  auto page = serve_asset(table(), "pexalo://localhost/404", kOrigin, with_self);
  ASSERT_TRUE(page && page->content_security_policy);
  // The 404 page has no inline scripts, so the semicolon comes straight after the file digests.
  EXPECT_NE(page->content_security_policy->find("script-src 'self' https://cdn.example " + files + ";"),
            std::string::npos);
}

TEST_F(FixtureBuild, ABodyThatDoesNotDecompressCountsAsMissing) {
  // Works on a copy, so the fixture's own table stays intact.
  BuiltAssetTable built = owned_->built();
  for (auto& f : built.files) {
    // Cuts the compressed body in half but keeps the key, so the lookup still finds the entry and
    // only decompression fails.
    if (f.key == "/overlay/index.html") f.compressed.resize(f.compressed.size() / 2);
  }
  const OwnedAssetTable damaged(std::move(built));
  EXPECT_FALSE(damaged.table().read("/overlay/index.html"));
  auto r = serve_asset(damaged.table(), "pexalo://localhost/overlay", kOrigin, base_policy());
  ASSERT_TRUE(r);
  // The request falls through to the root page, just as for a path with no entry.
  EXPECT_EQ(r->key, "/index.html");
}

TEST(AssetPaths, KeysArePercentDecodedWithInvalidUtf8Replaced) {
  EXPECT_EQ(asset_key_for_path(""), "/index.html");
  EXPECT_EQ(asset_key_for_path("/"), "/index.html");
  // An encoded slash is decoded like any other character and becomes a separator in the key.
  EXPECT_EQ(asset_key_for_path("/a%2Fb"), "/a/b");
  EXPECT_EQ(asset_key_for_path("/caf%C3%A9"), "/caf\xC3\xA9");
  EXPECT_EQ(asset_key_for_path("/x%FFy"), "/x\xEF\xBF\xBDy");
  // E2 82 is the start of a three-byte character that never ends; both bytes together become one
  // replacement character, EF BF BD.
  EXPECT_EQ(asset_key_for_path("/x%E2%82"), "/x\xEF\xBF\xBD");
  // A percent sign without two hex digits after it is kept as it is.
  EXPECT_EQ(asset_key_for_path("/100%"), "/100%");
  EXPECT_EQ(asset_request_path("pexalo://localhost/a/b?c#d", kOrigin), "/a/b");
}

TEST(AssetFiles, ContentTypeOfFontsAndImagesFollowsTheirBytes) {
  auto bytes = [](std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  EXPECT_EQ(asset_content_type("/m/inter.woff2", bytes("wOF2....")), "font/woff2");
  EXPECT_EQ(asset_content_type("/m/inter.woff", bytes("wOFF....")), "font/woff");
  EXPECT_EQ(asset_content_type("/guide.webp", bytes("RIFF\x10\0\0\0WEBPVP8 ")), "image/webp");
  // The data begins with a zero byte, so without the explicit length the view would be empty.
  EXPECT_EQ(asset_content_type("/favicon.ico", bytes(std::string_view("\0\0\1\0\1\0", 6))), "image/x-icon");
  EXPECT_EQ(asset_content_type("/unknown.bin", bytes("??")), "application/octet-stream");
}

TEST(Brotli, TruncatedOrTrailingBytesFailWholeBuffersRoundTrip) {
  std::string plain(300000, 'x');
  // Changes every seventh byte (index 0 gives 'a', 7 gives 'h', 14 gives 'o'), so the input isn't
  // one single run of the same byte.
  for (size_t i = 0; i < plain.size(); i += 7) plain[i] = static_cast<char>('a' + i % 26);
  auto packed = brotli_compress(std::vector<uint8_t>(plain.begin(), plain.end()));
  ASSERT_TRUE(packed);
  auto unpacked = brotli_decompress(*packed);
  ASSERT_TRUE(unpacked);
  EXPECT_EQ(text(*unpacked), plain);
  EXPECT_FALSE(brotli_decompress(std::span(packed->data(), packed->size() - 3)));
  auto trailing = *packed;
  trailing.push_back(0);
  // One extra byte is enough to fail: the compressed stream must end exactly where the input ends.
  EXPECT_FALSE(brotli_decompress(trailing));
}

// The table compiled into the program holds exactly the web build it was generated from.
TEST(EmbeddedAssets, HoldTheWebBuildByteForByte) {
  const EmbeddedAssetTable& t = embedded_asset_table();
  const std::filesystem::path dist = PEXALO_WEB_DIST;
  // Without a web build, the program must contain the fallback table, whose root page is the
  // built-in HTML. The remaining checks need real files, so the test ends there.
  if (!std::filesystem::exists(dist / "index.html")) {
    ASSERT_TRUE(t.fallback);
    auto page = t.read("/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(text(*page), kFallbackIndexHtml);
    return;
  }
  EXPECT_FALSE(t.fallback);
  std::vector<std::string> js_hashes;
  // Directory iteration has no fixed order. The map sorts by key, so js_hashes is filled in path
  // order and can be compared directly with the table's list.
  std::map<std::string, std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (entry.is_regular_file()) files["/" + std::filesystem::relative(entry.path(), dist).generic_string()] = entry.path();
  }
  size_t pages = 0;
  for (const auto& [key, path] : files) {
    const std::string plain = slurp(path);
    auto body = t.read(key);
    ASSERT_TRUE(body) << key;
    ASSERT_EQ(text(*body), plain) << key;
    if (key.ends_with(".js")) js_hashes.push_back(csp_sha256_source(plain));
    if (key.ends_with(".html")) {
      ++pages;
      const auto* entry = t.page_script_hashes.find(key);
      ASSERT_NE(entry, nullptr) << key;
      std::vector<std::string> expected;
      // Digests are recomputed from the page on disk in document order, so a missing, extra or
      // reordered digest in the table fails the comparison.
      for (const auto& s : inline_scripts(plain)) expected.push_back(csp_sha256_source(s));
      EXPECT_EQ(std::vector<std::string>(entry->hashes.begin(), entry->hashes.end()), expected) << key;
    }
  }
  // Every file on disk was found above; equal sizes rule out leftover entries for files that are
  // no longer in the build.
  EXPECT_EQ(t.files.entries.size(), files.size());
  EXPECT_EQ(t.page_script_hashes.entries.size(), pages);
  EXPECT_EQ(std::vector<std::string>(t.script_file_hashes.begin(), t.script_file_hashes.end()), js_hashes);
}

}  // namespace
}  // namespace pexalo
