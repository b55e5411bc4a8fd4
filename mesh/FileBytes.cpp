// Reading whole files for the mesh loaders (see FileBytes.h).
#include "mesh/FileBytes.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

const char* readWholeFile(const char* path, std::string* bytes) {
  std::error_code ec;
  if (path == nullptr || !std::filesystem::is_regular_file(path, ec) || ec) return "cannot open file";
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return "cannot open file";
  // The size on disk is not trusted: read what the file really holds.
  bytes->clear();
  char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof(chunk), f)) > 0) bytes->append(chunk, got);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok ? nullptr : "read error";
}
