// Build tool: writes quad.mesh, the unit square every sprite of the game is drawn with.
// Binary mesh file, little-endian: uint16 layout, uint32 vertex count, uint32 index count, floats, uint32 indices.
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

void putU16(unsigned char* out, uint16_t v) {
  out[0] = static_cast<unsigned char>(v & 0xFF);
  out[1] = static_cast<unsigned char>(v >> 8);
}

void putU32(unsigned char* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

void putF32(unsigned char* out, float f) {
  uint32_t bits = 0;
  static_assert(sizeof(bits) == sizeof(f), "float must be 32 bits");
  std::memcpy(&bits, &f, sizeof(bits));
  putU32(out, bits);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "make_quad_mesh: usage: make_quad_mesh <output.mesh>\n");
    return 2;
  }
  const char* path = argv[1];

  // Layout 0 (position, uv, colour, normal): 11 floats per vertex. The uv follows the position so
  // every picture shows upright over the whole square; white, facing +z.
  const uint16_t layout = 0;
  const int floatsPerVertex = 11;
  const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
  const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};  // counter-clockwise seen from +z

  unsigned char bytes[10 + 4 * 4 * 11 + 6 * 4];
  unsigned char* p = bytes;
  putU16(p, layout);
  putU32(p + 2, 4);
  putU32(p + 6, 6);
  p += 10;
  for (const auto& c : corners) {
    const float v[floatsPerVertex] = {c[0], c[1], 0.0f, c[0], c[1], 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f};
    for (float f : v) {
      putF32(p, f);
      p += 4;
    }
  }
  for (uint32_t i : indices) {
    putU32(p, i);
    p += 4;
  }

  std::FILE* file = std::fopen(path, "wb");
  if (!file) {
    std::fprintf(stderr, "make_quad_mesh: %s: cannot open for writing\n", path);
    return 1;
  }
  const size_t written = std::fwrite(bytes, 1, sizeof(bytes), file);
  const bool closed = std::fclose(file) == 0;
  if (written != sizeof(bytes) || !closed) {
    std::fprintf(stderr, "make_quad_mesh: %s: write failed\n", path);
    std::remove(path);
    return 1;
  }
  return 0;
}
