// The decoders read from paths, so each fuzz input is written to one scratch file per process first.
// The file is removed when the process exits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

inline const char* fuzzInputPath(const char* suffix) {
    static std::string path;
    if (path.empty()) {
        std::string pattern = std::string("/tmp/ef_fuzz_XXXXXX") + suffix;
        int fd = mkstemps(pattern.data(), int(std::string(suffix).size()));
        if (fd < 0) std::abort();
        close(fd);
        path = pattern;
        std::atexit([] { std::remove(path.c_str()); });
    }
    return path.c_str();
}

inline const char* writeFuzzInput(const uint8_t* data, size_t size, const char* suffix) {
    const char* path = fuzzInputPath(suffix);
    FILE* file = std::fopen(path, "wb");
    if (!file) std::abort();
    if (size) std::fwrite(data, 1, size, file);
    std::fclose(file);
    return path;
}
