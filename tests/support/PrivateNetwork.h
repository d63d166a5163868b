#pragma once

namespace TestSupport {

// Moves the calling process into a network namespace of its own, with its loopback device up, so that it can
// use the programs' fixed ports without meeting another run's. False where that is not permitted (not root);
// a namespace whose loopback cannot be brought up ends the test.
bool enterPrivateNetwork();

} // namespace TestSupport
