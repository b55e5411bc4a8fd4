// The six interleaved vertex layouts shared by MeshBuilder arrays and both renderers' vertex buffers.
// A slot is 4 bytes; attributes follow each other in the order position, uv, colour, normal, joints, weights.
#pragma once
#include <cstdint>

namespace Mesh {

enum VertexInputDesc : int32_t {
  POS_UV_COLOR_NORMAL = 0,
  POS_UV_NORMAL = 1,
  POS_UV = 2,
  POS = 3,
  POS_UV_COLOR_NORMAL_SKIN = 4,
  POS_UV_NORMAL_SKIN = 5,
};

// Number of layouts; a valid VertexInputDesc lies in 0 .. layoutCount - 1.
inline constexpr unsigned layoutCount = 6;

// Slots per vertex (the byte stride is four times this).
inline constexpr unsigned vertexLayoutSizes[layoutCount] = {11, 8, 5, 3, 19, 16};
// Number of attributes a vertex of the layout carries.
inline constexpr unsigned vertexLayoutFieldCount[layoutCount] = {4, 3, 2, 1, 6, 5};

// Slot at which each attribute starts inside a vertex; -1 when the layout lacks it.
// Widths: position 3 floats, uv 2, colour 3 (no alpha), normal 3, joints 4 int32 bit patterns, weights 4.
inline constexpr int positionPositionInLayout[layoutCount] = {0, 0, 0, 0, 0, 0};
inline constexpr int uvPositionInLayout[layoutCount] = {3, 3, 3, -1, 3, 3};
inline constexpr int colorPositionInLayout[layoutCount] = {5, -1, -1, -1, 5, -1};
inline constexpr int normalPositionInLayout[layoutCount] = {8, 5, -1, -1, 8, 5};
inline constexpr int jointPositionInLayout[layoutCount] = {-1, -1, -1, -1, 11, 8};
inline constexpr int weightPositionInLayout[layoutCount] = {-1, -1, -1, -1, 15, 12};

inline bool isValidLayout(int layout) { return layout >= 0 && layout < (int)layoutCount; }

}  // namespace Mesh
