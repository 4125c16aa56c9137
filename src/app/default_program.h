#pragma once

// Opening a file with the desktop's default program for it.

#include <string>

namespace quarvel {

/// Opens `file_name` with the desktop's default program for it (xdg-open, found on PATH) and
/// returns without waiting for that program. The name is handed over as one argument, without
/// a shell; a name starting with "-" goes as "./-...". No child of the caller is left running:
/// the program runs as the child of a short-lived go-between that is waited for here, so that
/// the system, not this process, reaps it. An opener that cannot be started is ignored.
void OpenWithDefaultProgram(const std::string& file_name);

}  // namespace quarvel
