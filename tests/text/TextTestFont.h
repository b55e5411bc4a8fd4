// The game's font for the text tests: the copy the build puts in data/Emberfold, else Debian's Roboto Slab
// Bold; a FreeType face on it, sized like a FontInfo.
#pragma once
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <sys/stat.h>

inline std::string textTestFontPath() {
  struct stat st;
  const std::string built = EF_DATA_DIR "/PatuaOne-Regular.ttf";
  if (stat(built.c_str(), &st) == 0) return built;
  const std::string debian = "/usr/share/fonts/opentype/roboto/slab/RobotoSlab-Bold.otf";
  if (stat(debian.c_str(), &st) == 0) return debian;
  return "";
}

// Owns a FreeType library and one face of the test font.
struct TestFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;

  // False when the font is missing or FreeType refuses it.
  bool open(unsigned pixelSize) {
    const std::string path = textTestFontPath();
    if (path.empty() || FT_Init_FreeType(&library) != 0) return false;
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0) return false;
    return FT_Set_Pixel_Sizes(face, pixelSize, 0) == 0;
  }
  ~TestFace() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};
