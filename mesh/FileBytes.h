// Whole files into memory for the mesh loaders, which then read from the bytes.
#pragma once
#include <string>

// The whole regular file at path into *bytes; null on success, else why it could not be read
// ("cannot open file" for a missing path, a directory or a device; "read error").
const char* readWholeFile(const char* path, std::string* bytes);
