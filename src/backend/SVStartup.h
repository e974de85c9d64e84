#pragma once
// Wiring of the backend classes into a program: the per-frame delivery of the cloud client's completions
// and a reset of every static piece (tests).
namespace SVStartup {

// Runs the cloud client's finished callbacks once per frame in the engine's delivery phase, before any
// object updates, so they only ever run on the main thread between simulation steps. The World forgets
// hooks on reset: install it again after World::Reset. Returns the hook's id.
int InstallCloudPump();

// Forgets the account, game info, version check and overlay (tests; the World is reset by the caller).
void Reset();

}  // namespace SVStartup
