// Fixture helpers for the image tests: scratch folders, raw files and PNGs written with libpng.
#include "tests/image/TestFiles.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

// mkdtemp replaces the six trailing X characters with a unique suffix and creates the folder; if
// it fails, dir stays empty, so the destructor removes nothing.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ef_image_XXXXXX").string();
    // mkdtemp edits its argument in place, so the template is copied into a writable,
    // NUL-terminated buffer instead of being passed as c_str().
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) dir = buf.data();
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

bool writeBytes(const std::string& path, const Bytes& bytes) {
    // Truncating means that rewriting one path with a shorter buffer leaves none of the earlier
    // bytes behind, as the truncation loops need.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file unchanged; a file that cannot be opened yields an empty buffer.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

unsigned int PngSpec::channels() const {
    if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) return 2;
    if (colorType == PNG_COLOR_TYPE_RGB) return 3;
    if (colorType == PNG_COLOR_TYPE_RGB_ALPHA) return 4;
    // Palette and grey images fall through to one sample per pixel.
    return 1;
}

// Bits per row are rounded up to whole bytes. For example, 13 one-bit grey samples are 13 bits, so
// (13 + 7) / 8 = 2 bytes, and 5 grey-alpha pixels at 16 bits are 160 bits, or 20 bytes.
size_t PngSpec::rowBytes() const { return (size_t(width) * channels() * bitDepth + 7) / 8; }

static bool writeWithLibpng(FILE* file, const PngSpec& spec, png_bytep* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng reports errors, such as IHDR values it refuses, by jumping back here; both structs
    // are released, and the caller still owns and closes the file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (spec.colorType == PNG_COLOR_TYPE_PALETTE) {
        // The flat palette is read as RGB triples; trailing bytes that do not make a whole triple
        // are dropped by the integer division.
        std::vector<png_color> colors(spec.palette.size() / 3);
        for (size_t i = 0; i < colors.size(); ++i)
            colors[i] = {spec.palette[i * 3], spec.palette[i * 3 + 1], spec.palette[i * 3 + 2]};
        png_set_PLTE(png, info, colors.data(), int(colors.size()));
    }
    png_write_info(png, info);
    // png_write_image writes every row from the pointer array, including the Adam7 passes when the
    // header asks for interlacing.
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool writePNG(const std::string& path, const PngSpec& spec) {
    // The sample buffer must match the header exactly, and this is checked before any file is
    // created: a 2 x 2 RGBA 8-bit image needs 8 * 2 = 16 bytes.
    if (spec.rows.size() != spec.rowBytes() * spec.height) return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    Bytes copy = spec.rows;  // libpng's write API takes non-const rows
    std::vector<png_bytep> rows(spec.height);
    for (uint32_t i = 0; i < spec.height; ++i) rows[i] = copy.data() + i * spec.rowBytes();
    const bool ok = writeWithLibpng(file, spec, rows.data());
    std::fclose(file);
    return ok;
}

Bytes encodePNG(const PngSpec& spec) {
    // The scratch folder lives until return, after its file has been read back; a failed write
    // gives an empty buffer.
    TempDir dir;
    const std::string path = dir.path("encoded.png");
    return writePNG(path, spec) ? readBytes(path) : Bytes();
}

size_t findChunk(const Bytes& png, const char* type) {
    // Skips the 8-byte signature. Each chunk is a 4-byte length, a 4-byte type, its data and a
    // 4-byte CRC, so the next chunk starts 12 + length further on: after IHDR at 8 with length 13,
    // that is 33.
    size_t at = 8;
    // The loop stops at the first frame that does not fit, so a cut file or an oversized length
    // ends the search with npos.
    while (at + 12 <= png.size()) {
        const uint32_t length = uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 |
                                uint32_t(png[at + 2]) << 8 | png[at + 3];
        if (std::memcmp(&png[at + 4], type, 4) == 0) return at;
        at += 12 + size_t(length);
    }
    return std::string::npos;
}

// PNG stores integers big-endian, most significant byte first; the caller keeps offset + 4 within
// the buffer.
void putBE32(Bytes& b, size_t offset, uint32_t v) {
    b[offset] = (unsigned char)(v >> 24);
    b[offset + 1] = (unsigned char)(v >> 16);
    b[offset + 2] = (unsigned char)(v >> 8);
    b[offset + 3] = (unsigned char)v;
}

void fixChunkCRC(Bytes& png, size_t chunkOffset) {
    const uint32_t length = uint32_t(png[chunkOffset]) << 24 | uint32_t(png[chunkOffset + 1]) << 16 |
                            uint32_t(png[chunkOffset + 2]) << 8 | png[chunkOffset + 3];
    // The CRC covers the type and the data, length + 4 bytes from the type field, and is stored
    // right after the data. For IHDR at 8 with length 13, it covers bytes 12 to 28 and lands at
    // 29.
    const uLong crc = crc32(0L, &png[chunkOffset + 4], uInt(length + 4));
    putBE32(png, chunkOffset + 8 + length, uint32_t(crc));
}
