// Build tool: writes whitepixel.png, a 1x1 opaque white RGBA PNG, with libpng.
// Used for the water gauges (a white quad tinted by the colour shader).
#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace {

// Returns false on any libpng failure. The caller opened the file and closes it in every case.
bool writeWhitePixel(std::FILE* file) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // libpng reports errors by jumping back here. The structs are then destroyed and false is
  // returned, so this must be set before init_io, IHDR or any write.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  // One pixel at 8 bits per channel in RGBA, so the single row is four bytes.
  png_set_IHDR(png, info, 1, 1, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_byte row[4] = {255, 255, 255, 255};
  png_write_row(png, row);
  // Writes the closing chunk; a PNG without it is incomplete.
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "make_white_pixel_png: usage: make_white_pixel_png <output.png>\n");
    return 2;
  }
  const char* path = argv[1];
  std::FILE* file = std::fopen(path, "wb");
  if (!file) {
    std::fprintf(stderr, "make_white_pixel_png: %s: cannot open for writing\n", path);
    return 1;
  }
  const bool ok = writeWhitePixel(file);
  // fclose is checked because buffered bytes may fail to flush. On any failure the partial file is
  // removed and the tool exits 1, while a wrong argument count exits 2.
  const bool closed = std::fclose(file) == 0;
  if (!ok || !closed) {
    std::fprintf(stderr, "make_white_pixel_png: %s: write failed\n", path);
    std::remove(path);
    return 1;
  }
  return 0;
}
