// Benchmarks of the image code: decoding a 256 x 256 RGBA PNG and building the mip chain of 512 x 512 RGBA.
// The PNG is written once to a scratch file with libpng's simplified writer.
#include "image/Image.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Fills width x height x 4 bytes from each byte's index alone, so every call with the same size
// returns the same bytes and every run encodes and decodes the same image.
std::vector<unsigned char> pattern(unsigned int width, unsigned int height) {
    std::vector<unsigned char> rgba(size_t(width) * height * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = (unsigned char)((i * 2654435761u) >> 13);
    return rgba;
}

void BM_LoadPNG256Rgba(benchmark::State& state) {
    const std::string path = (std::filesystem::temp_directory_path() / "ef_bench_256.png").string();
    std::vector<unsigned char> rgba = pattern(256, 256);
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = 256;
    image.height = 256;
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 lets libpng work the stride out from the width and the RGBA format, here
    // 256 x 4 = 1024 bytes per row.
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
        state.SkipWithError("cannot write the PNG");
        return;
    }
    {
        // A file the decoder refuses would time nothing but the refusal.
        unsigned short width = 0, height = 0;
        unsigned int channels = 0;
        // loadPNG returns an array the caller frees with delete[], or null when it fails; the
        // sizes come back through the pointers and the channel count by reference.
        unsigned char* pixels = Image::loadPNG(path.c_str(), &width, &height, channels);
        bool decoded = pixels != nullptr && width == 256 && height == 256;
        delete[] pixels;
        if (!decoded) {
            std::remove(path.c_str());
            state.SkipWithError("the PNG written for the benchmark did not decode");
            return;
        }
    }
    for (auto _ : state) {
        unsigned short width = 0, height = 0;
        unsigned int channels = 0;
        unsigned char* pixels = Image::loadPNG(path.c_str(), &width, &height, channels);
        benchmark::DoNotOptimize(pixels);
        delete[] pixels;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 256 * 256 * 4);
    std::remove(path.c_str());
}
BENCHMARK(BM_LoadPNG256Rgba);

void BM_SoftwareMips512Rgba(benchmark::State& state) {
    std::vector<unsigned char> data = pattern(512, 512);
    // Doubling the 512 x 512 x 4 bytes leaves room past the base level for the smaller levels
    // written after it.
    data.resize(data.size() * 2);
    for (auto _ : state) {
        unsigned int levels = 0;
        Image::GenerateMipsSoftware8bitsPerChannel(data.data(), 512, 512, levels, 4, true);
        benchmark::DoNotOptimize(data.data());
    }
    // Counts only the base level's 1,048,576 bytes per pass, not the levels made from it.
    state.SetBytesProcessed(int64_t(state.iterations()) * 512 * 512 * 4);
}
BENCHMARK(BM_SoftwareMips512Rgba);

}  // namespace
