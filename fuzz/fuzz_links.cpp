// links.ini bytes: decoded by their byte-order mark (else UTF-8 or Windows-1252), cut into
// lines, each line split into its fields as the link list and the Go command do.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/link_list.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quarvel::fuzz::RunRefusingQuietly([&] {
    const std::vector<std::u16string> lines =
        quarvel::LoadLinkListFromBytes(std::span<const uint8_t>(data, size));
    for (const std::u16string& line : lines) {
      const std::u16string name = quarvel::ExtractField(line, 1, quarvel::kLinkSeparator);
      const std::u16string url = quarvel::ExtractField(line, 2, quarvel::kLinkSeparator);
      if (name.size() + url.size() > line.size()) {
        quarvel::fuzz::FuzzFinding("fields longer than their line", "");
      }
      (void)quarvel::ExtractField(line, 0, quarvel::kLinkSeparator);
      (void)quarvel::ExtractField(line, 255, quarvel::kLinkSeparator);
    }
  });
  return 0;
}
