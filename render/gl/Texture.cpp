// Texture on OpenGL: decoding through image/, uploads with mipmaps built by the GPU, units and samplers.
// PNG rows come tightly packed and are handed over with a row alignment of 1; BMP rows keep their
// stored 4-byte padding and go with the GL default of 4.
#include "render/gl/Texture.h"

#include <cstdio>
#include <string>

#include "image/Image.h"
#include "render/TextureFile.h"
#include "render/gl/Renderer.h"
#include "render/gl/Shader.h"
#include "render/gl/gli.h"

// Ordered by WrapMode value, so a mode indexes its GL constant directly.
const int32_t Texture::glTextureWrapModes[4] = {GL_MIRRORED_REPEAT, GL_REPEAT, GL_CLAMP_TO_EDGE,
                                                GL_CLAMP_TO_BORDER};
// Indexed by Type; sendToGPU reads only the DEPTH entries.
const int32_t Texture::glTextureInternalFormats[3] = {GL_RGBA, GL_RGBA, GL_DEPTH_COMPONENT16};
const int32_t Texture::glTextureFormats[3] = {GL_RGBA, GL_RGBA, GL_DEPTH_COMPONENT};
Texture* Texture::bound[Texture::UNIT_COUNT] = {};

Texture::Texture(const char* path) { load(path); }

// Clearing the bound slots keeps Texture::bound from pointing at a destroyed texture.
Texture::~Texture() {
  if (id != NONE) {
    GLuint name = id;
    glDeleteTextures(1, &name);
  }
  for (Texture*& t : bound)
    if (t == this) t = nullptr;
}

// Any other file kind leaves pixels null, so nothing is uploaded.
void Texture::load(const char* path) {
  unsigned char* pixels = nullptr;
  int32_t rowAlignment = 4;
  switch (textureFileKind(path)) {
    case TEXTURE_FILE_BMP:
      // Three-channel pictures are kept with an alpha of one: the driver then has one texture format for
      // every picture, and so one variant of each shader and of its mipmap filter to build.
      pixels = Image::loadBMP24(path, &width, &height);
      internalFormat = GL_RGBA;
      // BMP stores its channels blue, green, red, so GL_BGR reads them in that order.
      format = GL_BGR;
      break;
    case TEXTURE_FILE_PNG: {
      unsigned channels = 0;
      pixels = Image::loadPNG(path, &width, &height, channels);
      rowAlignment = 1;
      if (channels == 4) {
        internalFormat = GL_RGBA;
        format = GL_RGBA;
      } else if (channels == 3) {
        internalFormat = GL_RGBA;
        format = GL_RGB;
      } else if (channels == 1) {
        // A one-channel PNG is stored as red only.
        internalFormat = GL_RED;
        format = GL_RED;
      } else if (channels == 2 && pixels != nullptr) {
        // Grey and alpha: shown as grey with its transparency.
        pixels = expandGreyAlphaToRGBA(pixels, width, height);
        internalFormat = GL_RGBA;
        format = GL_RGBA;
      }
      break;
    }
    case TEXTURE_FILE_FONT:
      // The font loader yields four bytes per pixel in blue, green, red, alpha order.
      pixels = Image::loadBMP24Font(path, &width, &height);
      internalFormat = GL_RGBA;
      format = GL_BGRA;
      break;
  }
  // The decoder has said why; the texture keeps what it held.
  if (pixels == nullptr) return;
  // The alignment is set only for this upload and reset to GL's default of 4, so later uploads
  // from elsewhere read rows as usual.
  glPixelStorei(GL_UNPACK_ALIGNMENT, rowAlignment);
  sendToGPU(pixels, COLOR_MIPMAPPED, MIRRORED_REPEAT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // glTexImage2D has already copied the pixels, so the CPU copy can go.
  delete[] pixels;
}

void Texture::sendToGPU(unsigned char* pixels, Type type, WrapMode wrap) {
  // The type is checked before a texture name is taken, so a refused upload creates nothing.
  if (type < COLOR_MIPMAPPED || type > DEPTH) {
    std::fprintf(stderr, "texture: type %d does not exist; nothing uploaded\n", int(type));
    return;
  }
  // The name is taken on the first upload and reused by later ones.
  if (id == NONE) id = Renderer::getTextureID();
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  if (wrap >= MIRRORED_REPEAT && wrap <= CLAMP_TO_BORDER) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, glTextureWrapModes[wrap]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, glTextureWrapModes[wrap]);
  } else {
    std::fprintf(stderr, "texture: wrap mode %d does not exist; wrap left as it was\n", int(wrap));
  }
  if (type == DEPTH) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // Depth storage uses the table formats and ignores the internalFormat and format fields.
    glTexImage2D(GL_TEXTURE_2D, 0, glTextureInternalFormats[DEPTH], width, height, 0, GLenum(glTextureFormats[DEPTH]),
                 GL_UNSIGNED_BYTE, pixels);
    return;
  }
  glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, GLenum(format), GL_UNSIGNED_BYTE, pixels);
  // With no mipmap levels a mipmap min filter would make the texture incomplete, so plain linear
  // is used.
  if (type == COLOR || pixels == nullptr) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  } else {
    gli::glGenerateMipmap(GL_TEXTURE_2D);
  }
}

void Texture::setOneChannelFormat() {
  internalFormat = GL_R8;
  format = GL_RED;
}

void Texture::bind(int unit) {
  if (unit < 0 || unit >= int(UNIT_COUNT)) {
    std::fprintf(stderr, "texture: unit %d outside 0..%u; refused\n", unit, UNIT_COUNT - 1);
    return;
  }
  // Unit 0 needs no glActiveTexture, because the other branch always makes unit 0 active again.
  if (unit == 0) {
    glBindTexture(GL_TEXTURE_2D, id);
  } else {
    gli::glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, id);
    if (Shader::bound != nullptr) {
      // Unit 3, for example, sets the uniform "texture3". A location of -1 from a program without
      // that sampler makes glUniform1i do nothing.
      std::string sampler = "texture" + std::to_string(unit);
      GLint location = gli::glGetUniformLocation(Shader::bound->programId(), sampler.c_str());
      gli::glUniform1i(location, unit);
    } else {
      std::fprintf(stderr, "texture: no shader bound to take sampler unit %d\n", unit);
    }
    gli::glActiveTexture(GL_TEXTURE0);
  }
  bound[unit] = this;
}

void Texture::smooth(bool on) {
  // Binding first makes the filter calls below act on this texture.
  bind(0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, on ? GL_LINEAR : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, on ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST);
}

void Texture::setWrapMode(WrapMode mode) {
  // The bind happens even when the mode is refused.
  bind(0);
  if (mode < MIRRORED_REPEAT || mode > CLAMP_TO_BORDER) return;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, glTextureWrapModes[mode]);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, glTextureWrapModes[mode]);
}

// Takes a name without uploading anything.
void Texture::acquireID() {
  if (id == NONE) id = Renderer::getTextureID();
}

void Texture::unloadFromGPU() {
  if (id == NONE) return;
  GLuint name = id;
  glDeleteTextures(1, &name);
  // Going back to NONE makes the next upload take a fresh name.
  id = NONE;
}
