// The GPU side of FontInfo: addMissingGlyphs rasterises on the CPU, then uploads every page through the
// back end's Texture as one 8-bit red channel without mipmaps. Compiled into each back end's engine library;
// what differs between the back ends stays behind Texture.
#include "render/Renderer.h"
#include "render/Texture.h"
#include "text/FontInfo.h"

namespace {

void releaseFontPages(FontInfo& font) {
  delete[] font.pages;
  font.pages = nullptr;
  font.pageTextureCount = 0;
}

}  // namespace

bool FontInfo::addMissingGlyphs(FT_Face face) {
  if (!rasteriseMissingGlyphs(face, Renderer::renderer.maxTextureSize)) return false;
  if (pageTextureCount < pageCount) {
    // The pages are all uploaded again below, so appended pages take a fresh array of textures; the old
    // ones give their GPU textures back first.
    for (uint32_t k = 0; k < pageTextureCount; ++k) pages[k].unloadFromGPU();
    delete[] pages;
    pages = new Texture[pageCount];
    pageTextureCount = pageCount;
    releasePages = releaseFontPages;
  }
  for (uint32_t k = 0; k < pageCount; ++k) {
    Texture& page = pages[k];
    page.width = pageImages[k].width;
    page.height = pageImages[k].height;
    page.setOneChannelFormat();
    page.sendToGPU(pageImages[k].pixels, Texture::COLOR, Texture::MIRRORED_REPEAT);
  }
  return true;
}
