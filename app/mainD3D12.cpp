// Entry point of emberfold-d3d12: the frame loop around the one Emberfold game, drawn with Direct3D 12 (90
// frames per second, 3 ms sleeps while waiting, its own rounding of the frame time: see app/FrameLoop.h).
#include "app/FrameLoop.h"
#include "game/Emberfold.h"

int main() { return frame::run<Emberfold>(); }
