// make-template OUT: writes the empty-workbook template to OUT.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "common/stream.h"
#include "template/template_builder.h"

// Writes the template from BuildEmptyWorkbookTemplate to the single path argument through
// WriteFileAtomically. "--help" or "-h" prints usage and returns 0, a missing, extra or empty
// argument returns 2, and any std::exception from building or writing is printed and returns 1.
int main(int argc, char** argv) {
  constexpr const char* kUsage = "usage: make-template OUT\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '\0') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    quarvel::WriteFileAtomically(argv[1], quarvel::tools::BuildEmptyWorkbookTemplate());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-template: %s\n", e.what());
    return 1;
  }
  return 0;
}
