// Entry point of emberfold-gl: the frame loop around the one Emberfold game, drawn with OpenGL.
#include "app/FrameLoop.h"
#include "game/Emberfold.h"

int main() { return frame::run<Emberfold>(); }
