// Whole-file reads for the image decoders.
#include "image/ImageFile.h"

#include <cstdio>
#include <filesystem>

bool Image::readImageFile(const char* path, std::vector<unsigned char>& bytes) {
    bytes.clear();
    std::error_code ec;
    if (path == nullptr || !std::filesystem::is_regular_file(path, ec) || ec) return false;
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    // The size is only a first guess (the file may change meanwhile): reading goes on to the end.
    uintmax_t guess = std::filesystem::file_size(path, ec);
    if (ec || guess > (uintmax_t(1) << 30)) guess = 0;
    bytes.resize(size_t(guess) + 1);
    size_t used = 0;
    for (;;) {
        if (used == bytes.size()) bytes.resize(bytes.size() * 2);
        const size_t got = std::fread(bytes.data() + used, 1, bytes.size() - used, file);
        used += got;
        if (got == 0) break;
    }
    const bool ok = !std::ferror(file);
    std::fclose(file);
    bytes.resize(ok ? used : 0);
    return ok;
}
