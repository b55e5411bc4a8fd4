// The back-end-independent part of Texture::load: which decoder a file goes through, chosen by the
// last four characters of its path, and the widening of grey-and-alpha PNG pixels to RGBA.
#pragma once

enum TextureFileKind {
  TEXTURE_FILE_BMP,   // ".bmp": 24-bit BMP, B G R
  TEXTURE_FILE_PNG,   // ".png": PNG, by its channel count
  TEXTURE_FILE_FONT,  // anything else: 24-bit BMP read as B G R A with alpha from red
};

// Case-sensitive. A path shorter than four characters has no ending and goes to the font decoder.
TextureFileKind textureFileKind(const char* path);

// Grey-and-alpha pixels (2 bytes each, tightly packed) as RGBA (grey, grey, grey, alpha) in a new[]
// buffer; frees `pixels`.
unsigned char* expandGreyAlphaToRGBA(unsigned char* pixels, unsigned width, unsigned height);
