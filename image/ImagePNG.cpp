// PNG decoder on libpng: raw samples read from the file's bytes in memory through our own stream
// callback, rows bottom-up. libpng reports errors by longjmp; every allocation lives in a record outside
// the setjmp frame and is freed on both paths.
#include "image/Image.h"
#include "image/ImageFile.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <new>
#include <streambuf>
#include <vector>

namespace {

// Largest decoded image we accept (8192 x 8192 RGBA); the game's largest is about 2.7 MB.
const uint64_t kMaxPixelBytes = uint64_t(256) << 20;
// Largest single block libpng may take for itself (chunk buffers, rows, zlib state). Its own cap on
// chunk sizes is only a warning, so a chunk claiming 2 GB would otherwise be allocated for.
const size_t kMaxLibpngAlloc = size_t(16) << 20;
// Deflate cannot expand data more than 1032 times, so a file of n bytes holds at most 1032 n bytes of
// rows; a header claiming more is refused before anything is allocated.
const uint64_t kMaxDeflateRatio = 1032;

// A read-only stream over bytes in memory, for the stream callback. Only reading moves through it, so
// the bytes are never written although std::streambuf wants them non-const.
struct MemoryBuffer : std::streambuf {
    MemoryBuffer(const unsigned char* bytes, size_t size) {
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(bytes));
        setg(begin, begin, begin + size);
    }
};

struct PngDecode {
    png_structp png = nullptr;
    png_infop info = nullptr;
    unsigned char* pixels = nullptr;
    png_bytep* rows = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    unsigned int channels = 0;
    const char* refusal = nullptr;  // our own reason when libpng had none
    char message[160] = {};         // libpng's last error
};

void onPngError(png_structp png, png_const_charp message) {
    PngDecode* d = static_cast<PngDecode*>(png_get_error_ptr(png));
    std::snprintf(d->message, sizeof d->message, "%s", message ? message : "error");
    png_longjmp(png, 1);
}

// A refused block reads as out of memory to libpng, which then skips the chunk or stops with an error.
png_voidp pngMalloc(png_structp, png_alloc_size_t size) {
    return size > kMaxLibpngAlloc ? nullptr : std::malloc(size);
}

void pngFree(png_structp, png_voidp block) { std::free(block); }

// Warnings (ancillary chunk trouble, unusual profiles) do not stop the decode and are not worth a line.
void onPngWarning(png_structp, png_const_charp) {}

// Runs libpng from the header to the end of the file. Holds no object with a destructor, since a libpng
// error jumps straight back to the setjmp below.
bool decode(PngDecode* d, std::istream* stream, uint64_t fileLength) {
    if (setjmp(png_jmpbuf(d->png))) return false;

    png_set_read_fn(d->png, stream, Image::userReadData);
    png_set_sig_bytes(d->png, 8);
    png_set_user_limits(d->png, 65535, 65535);
    png_read_info(d->png, d->info);

    const uint32_t width = png_get_image_width(d->png, d->info);
    const uint32_t height = png_get_image_height(d->png, d->info);
    const unsigned int bitDepth = png_get_bit_depth(d->png, d->info);
    const unsigned int channels = png_get_channels(d->png, d->info);
    if (width == 0 || height == 0 || width > 65535 || height > 65535) {
        d->refusal = "PNG size outside 1..65535";
        return false;
    }
    const uint64_t rowBytes = (uint64_t(width) * bitDepth * channels + 7) / 8;
    const uint64_t total = rowBytes * height;
    if (rowBytes != png_get_rowbytes(d->png, d->info)) {
        d->refusal = "PNG row size not understood";
        return false;
    }
    // The texture upload reads one byte per sample at a 4-byte row stride; the buffer is never smaller
    // than that, even for packed sub-byte samples, so such a reader cannot run off its end.
    const uint64_t alignedRow = (uint64_t(width) * channels + 3) & ~uint64_t(3);
    const uint64_t capacity = total > alignedRow * height ? total : alignedRow * height;
    if (capacity > kMaxPixelBytes || total > kMaxDeflateRatio * fileLength) {
        d->refusal = "PNG image too large";
        return false;
    }
    d->width = width;
    d->height = height;
    d->channels = channels;

    // Zeroed: libpng leaves the unused low bits of a packed row's last byte as it finds them.
    d->pixels = new (std::nothrow) unsigned char[capacity]();
    d->rows = new (std::nothrow) png_bytep[height];
    if (!d->pixels || !d->rows) {
        d->refusal = "out of memory";
        return false;
    }
    for (uint32_t i = 0; i < height; ++i) d->rows[i] = d->pixels + uint64_t(height - 1 - i) * rowBytes;
    png_read_image(d->png, d->rows);
    // Reading on to IEND checks the last chunks, so a truncated file is refused.
    png_read_end(d->png, nullptr);

    if (channels == 4) {
        // Fully transparent pixels are black; with 16-bit samples a pixel is 8 bytes, alpha the last 2.
        const unsigned int sampleBytes = bitDepth / 8;
        const unsigned int pixelBytes = 4 * sampleBytes;
        const uint64_t count = uint64_t(width) * height;
        for (uint64_t p = 0; p < count; ++p) {
            unsigned char* px = d->pixels + p * pixelBytes;
            bool transparent = true;
            for (unsigned int b = 3 * sampleBytes; b < pixelBytes; ++b) transparent = transparent && px[b] == 0;
            if (transparent) std::memset(px, 0, 3 * sampleBytes);
        }
    }
    return true;
}

}  // namespace

void Image::userReadData(png_struct_def* png, unsigned char* out, size_t length) {
    std::istream* stream = static_cast<std::istream*>(png_get_io_ptr(png));
    if (!stream->read(reinterpret_cast<char*>(out), std::streamsize(length))) png_error(png, "file truncated");
}

unsigned char* Image::loadPNGFromBytes(const unsigned char* bytes, size_t size, const char* name,
                                       unsigned short* width, unsigned short* height, unsigned int& channels) {
    if (!name) name = "(null)";
    if (size < 8 || png_sig_cmp(bytes, 0, 8) != 0) {
        std::fprintf(stderr, "image: %s: not a PNG file\n", name);
        return nullptr;
    }

    // libpng refuses a version string other than its own, so it is given the one it was built as.
    PngDecode d;
    d.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &d, onPngError, onPngWarning, nullptr, pngMalloc,
                                     pngFree);
    if (d.png) d.info = png_create_info_struct(d.png);
    if (!d.png || !d.info) {
        png_destroy_read_struct(d.png ? &d.png : nullptr, nullptr, nullptr);
        std::fprintf(stderr, "image: %s: libpng could not start\n", name);
        return nullptr;
    }

    // The signature was checked above; libpng goes on from the byte after it.
    MemoryBuffer buffer(bytes + 8, size - 8);
    std::istream stream(&buffer);
    const bool ok = decode(&d, &stream, uint64_t(size));
    delete[] d.rows;
    png_destroy_read_struct(&d.png, &d.info, nullptr);
    if (!ok) {
        delete[] d.pixels;
        std::fprintf(stderr, "image: %s: %s\n", name, d.refusal ? d.refusal : d.message);
        return nullptr;
    }
    *width = (unsigned short)d.width;
    *height = (unsigned short)d.height;
    channels = d.channels;
    return d.pixels;
}

unsigned char* Image::loadPNG(const char* path, unsigned short* width, unsigned short* height,
                              unsigned int& channels) {
    std::vector<unsigned char> file;
    if (!readImageFile(path, file)) {
        std::fprintf(stderr, "image: %s: cannot open file\n", path ? path : "(null)");
        return nullptr;
    }
    return loadPNGFromBytes(file.data(), file.size(), path, width, height, channels);
}

void Image::getPNGWidthAndHeightFromBytes(const char* bytes, unsigned int& width, unsigned int& height) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    if (std::memcmp(b + 12, "IHDR", 4) != 0) {
        width = 0;
        height = 0;
        return;
    }
    width = uint32_t(b[16]) << 24 | uint32_t(b[17]) << 16 | uint32_t(b[18]) << 8 | b[19];
    height = uint32_t(b[20]) << 24 | uint32_t(b[21]) << 16 | uint32_t(b[22]) << 8 | b[23];
}
