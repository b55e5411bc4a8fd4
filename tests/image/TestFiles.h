// Test fixtures for the image tests: a scratch folder removed afterwards, byte-level file helpers and a
// PNG writer on libpng's write API, so every fixture is made by the test itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// A fresh folder under the system's temporary directory, removed with everything in it.
struct TempDir {
    TempDir();
    ~TempDir();
    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string dir;
};

bool writeBytes(const std::string& path, const Bytes& bytes);
Bytes readBytes(const std::string& path);

// A PNG image as libpng's writer takes it: rows top-down, packed as the file stores them.
struct PngSpec {
    uint32_t width = 1;
    uint32_t height = 1;
    int colorType = 0;  // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    Bytes rows;     // height rows of rowBytes() each, top row first
    Bytes palette;  // RGB triples for palette images
    unsigned int channels() const;
    size_t rowBytes() const;
};

bool writePNG(const std::string& path, const PngSpec& spec);
Bytes encodePNG(const PngSpec& spec);  // the same file's bytes, via a scratch file

// Helpers to corrupt a PNG held in memory: find a chunk, recompute its CRC after an edit.
size_t findChunk(const Bytes& png, const char* type);  // offset of the length field, or npos
void fixChunkCRC(Bytes& png, size_t chunkOffset);
void putBE32(Bytes& b, size_t offset, uint32_t v);
