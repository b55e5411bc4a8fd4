#!/usr/bin/env python3
# Writes game/PseudoRandom.cpp, the game's fixed table of 1024 pseudo-random values.
# Entries 0-3 and 963-982 are fixed by the game's design (963-982 place the start map's edge fires);
# every other entry comes from splitmix64 with a fixed seed, so the table never changes.
# Usage: python3 tools/gen_pseudo_random_table.py > game/PseudoRandom.cpp

FIXED = {
    0: 771387560, 1: 901847442, 2: 128290984, 3: 600243932,
}
EDGE_FIRES = [4130655283, 745678864, 3980318183, 822044172, 984182920, 1266919202, 299765608,
              3149501987, 4127986579, 201296854, 1213993842, 994965282, 3581640843, 1792256432,
              3843063087, 3270978093, 3985634849, 2897651651, 3033042599, 167027628]
for i, v in enumerate(EDGE_FIRES):
    FIXED[963 + i] = v

MASK64 = (1 << 64) - 1
state = 0x456D626572666F6C  # fixed seed


def splitmix64():
    global state
    state = (state + 0x9E3779B97F4A7C15) & MASK64
    z = state
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
    return z ^ (z >> 31)


values = []
for i in range(1024):
    generated = splitmix64() >> 32  # every entry consumes one draw, fixed ones included
    values.append(FIXED.get(i, generated))

print("// The game's fixed table of 1024 pseudo-random values, read through three cursors.")
print("// Written by tools/gen_pseudo_random_table.py; entries 963 to 982 place the start map's edge fires.")
print('#include "game/Emberfold.h"')
print()
print("const uint32_t Emberfold::pseudoRandomSet[Emberfold::PSEUDO_RANDOM_COUNT] = {")
for row in range(0, 1024, 6):
    print("    " + " ".join("%uu," % v for v in values[row:row + 6]))
print("};")
