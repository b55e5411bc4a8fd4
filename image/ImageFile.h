// Reads a whole image file into memory for the decoders, which all work on bytes in memory.
#pragma once

#include <vector>

namespace Image {

// False, with bytes left empty, when path names no readable regular file.
bool readImageFile(const char* path, std::vector<unsigned char>& bytes);

}  // namespace Image
