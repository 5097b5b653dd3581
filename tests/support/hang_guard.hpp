#pragma once
// The longest a test waits for something that must happen.
#include <chrono>

namespace testsupport {

// Only a guard against a hang, never a verdict: every wait of a test ends on its condition (an
// answer, an event, a file, a peer that says so). It stands far above any single wait's time on a
// machine many times slower or busier than the one at hand, and below the whole test's time-out
// of ctest (tests/CMakeLists.txt), so that a hang fails with the test's own message.
inline constexpr std::chrono::seconds kHangGuard{300};

}  // namespace testsupport
