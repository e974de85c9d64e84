#pragma once
// The game's one place for the hooks of a play: every seam where a lower layer calls into a higher one is
// filled here, before the first frame, and what has no part in an offline game is filled with an explicit
// nothing. `kestrova` calls it once at launch, windowed or --headless (the headless driver is the same
// program); the online match replaces the offline ones when it starts. Tests wire their plays in
// tests/support/PlayWiring.
void WireGame();
