// The GPU side of FontInfo: addMissingGlyphs rasterises on the CPU, then uploads every page through the
// back end's Texture as one 8-bit red channel without mipmaps. Compiled into each back end's engine library.
#include <cstdio>

#include "render/Renderer.h"
#include "render/Texture.h"
#include "text/FontInfo.h"

namespace {

void releaseFontPages(FontInfo& font) {
  delete[] font.pages;
  font.pages = nullptr;
  font.pageTextureCount = 0;
}

// One 8-bit channel, read as red, in the back end's terms.
void setOneChannel(Texture& page) {
#if defined(EF_BACKEND_GL)
  // GL_R8 and GL_RED, by value: only render/gl includes the GL headers.
  page.internalFormat = 0x8229;
  page.format = 0x1903;
#elif defined(EF_BACKEND_D3D12)
  page.bytesPerPixel = 1;
  page.format = DXGI_FORMAT_R8_UNORM;
#else
#error "FontInfoUpload.cpp: no one-channel texture format for this back end"
#endif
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
    setOneChannel(page);
    page.sendToGPU(pageImages[k].pixels, Texture::COLOR, Texture::MIRRORED_REPEAT);
  }
  return true;
}
