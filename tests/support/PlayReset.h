#pragma once
// Puts every piece of static play state back as a fresh process has it: the world (objects, hooks, clock),
// pause, input, texts, the session state, the shared and the engine random generators, the runner
// registry and hooks, camera, pads, map and environment, attack registry and the tutorial controller.
// Registered templates and scenes stay; the hooks are wired again as tests wire a play (PlayWiring.h).
// Tests that play several times in one process call it first.
void ResetPlay();
