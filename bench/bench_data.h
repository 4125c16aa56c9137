#pragma once

// The made-up measurement data the benchmarks share: station and state names and a fixed
// generator, so that every benchmark types and exports the same kinds of text.

#include <cstdint>

namespace quarvel::bench {

inline constexpr const char* kStations[] = {"north",   "south",   "east",   "west",
                                            "harbour", "airport", "centre", "hill"};
inline constexpr const char* kStates[] = {"ok", "check", "missing", "estimated"};

/// Deterministic numbers without the standard library's unspecified generators.
inline uint32_t Next(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

}  // namespace quarvel::bench
