#pragma once

#include <string>

#include "common/error.h"

namespace quarvel::testing {

/// Runs `f` and returns the message of the engine error it raised, or "" when it raised none.
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const EQuarvelError& e) {
    return e.what();
  }
  return "";
}

}  // namespace quarvel::testing
