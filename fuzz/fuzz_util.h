#pragma once

// Helpers shared by the fuzz targets. A target runs the engine on one input; the engine's own
// error (EQuarvelError) is the expected answer to a bad input, anything else surfaces as a
// finding: another exception escapes to libFuzzer (which reports it as a crash), and
// FuzzFinding aborts with a message for outcomes that are wrong without crashing.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "common/error.h"

namespace quarvel::fuzz {

/// Runs `body`; an EQuarvelError counts as a refused input and returns false.
template <class F>
bool RunRefusingQuietly(F&& body) {
  try {
    body();
    return true;
  } catch (const EQuarvelError&) {
    return false;
  }
}

/// A wrong outcome that does not crash by itself.
[[noreturn]] inline void FuzzFinding(const char* what, const char* detail) {
  std::fprintf(stderr, "fuzz finding: %s: %s\n", what, detail);
  std::abort();
}

inline std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace quarvel::fuzz
