// Writes the application's mark as PNG files for the hicolor icon theme:
//   icon_gen OUTPUT_DIR NAME SIZE...
// gives OUTPUT_DIR/<SIZE>x<SIZE>/apps/NAME.png for each size.

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_icon.hpp"

namespace {

// Expects size * size * 4 bytes of RGBA, rows from top to bottom. Returns false if the file cannot
// be opened, encoded or closed.
bool write_png(const std::filesystem::path& path, uint32_t size, const std::vector<uint8_t>& rgba) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports later errors by jumping back here, so one branch cleans up for all of them. The
  // null checks come first because png_jmpbuf needs a valid struct. Keep objects with destructors
  // out of the code below, as a jump would skip them.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (uint32_t y = 0; y < size; ++y) {
    // Each row takes size * 4 bytes: at size 16, row 2 starts at byte 128.
    png_write_row(png, const_cast<png_bytep>(&rgba[static_cast<size_t>(y) * size * 4]));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes buffered data, so a full disk may show only here.
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR NAME SIZE...\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const std::string name = argv[2];
  for (int i = 3; i < argc; ++i) {
    const long size = std::strtol(argv[i], nullptr, 10);
    // Text without a leading number parses as 0 and is refused here. Files already written for
    // earlier sizes stay.
    if (size <= 0 || size > 4096) {
      std::fprintf(stderr, "icon_gen: bad size %s\n", argv[i]);
      return 2;
    }
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    const std::filesystem::path dir = root / folder / "apps";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const auto file = dir / (name + ".png");
    // The directory error is tested first, so nothing is drawn or opened when the folder could not
    // be made.
    if (ec || !write_png(file, static_cast<uint32_t>(size), pexalo::draw_app_icon_rgba(static_cast<uint32_t>(size)))) {
      std::fprintf(stderr, "icon_gen: cannot write %s\n", file.c_str());
      return 1;
    }
  }
  return 0;
}
