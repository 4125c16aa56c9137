/*
 * Reads the link file by decoding its bytes, cutting the text into lines and dropping comment
 * lines. ExtractField then picks single fields out of a line.
 */
#include "app/link_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/error.h"
#include "common/messages.h"
#include "common/stream.h"
#include "common/text_decode.h"

namespace quarvel {
std::u16string ExtractField(std::u16string_view Text, uint8_t Index, char16_t Delimiter) {
  int counter = 1;
  std::u16string result;
  for (const char16_t c : Text) {
    if (c == Delimiter) {
      if (counter == Index) break;
      ++counter;
      result.clear();
    } else {
      result.push_back(c);
    }
  }
  // Asking past the last field ends the loop with the last field still in `result`. For "a|b|c"
  // and Index 5, counter ends at 3, so the result is cleared to empty.
  if (Index > counter) result.clear();
  return result;
}

std::vector<std::u16string> SplitLines(std::u16string_view text) {
  std::u16string without_nul;
  // NULs are erased in a copy and `text` is repointed at it, so `without_nul` must outlive the
  // loop below.
  if (text.find(u'\0') != std::u16string_view::npos) {
    without_nul.assign(text);
    std::erase(without_nul, u'\0');
    text = without_nul;
  }
  std::vector<std::u16string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      lines.emplace_back(text.substr(start, i - start));
      // CR LF counts as one break. "a\r\n\r\nb" gives the lines "a", "", "b".
      i += (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  // After a trailing break `start` equals the size, so no empty last line is added.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::vector<std::u16string> LoadLinkList(const std::string& path) {
  // Far more than any list of links; a file past it is not one.
  constexpr uint64_t kMaxLinkFileSize = uint64_t{16} << 20;
  // ReadFileBytes hands the file's size to the lambda when the file is past the limit, and the
  // lambda raises.
  const TFileBytes file = ReadFileBytes(path, kMaxLinkFileSize, [&](uint64_t size) {
    RaiseError(msg::kLinkFileTooLarge, FullPath(path).c_str(), static_cast<long long>(size),
               static_cast<long long>(kMaxLinkFileSize));
  });
  return LoadLinkListFromBytes(file.Bytes());
}

bool IsLinkComment(std::u16string_view line) {
  return !line.empty() && (line.front() == u'#' || line.front() == u';');
}

std::vector<std::u16string> LoadLinkListFromBytes(std::span<const uint8_t> bytes) {
  // A NUL is left out, as the CSV reader leaves it out of data.tmp, rather than dropping every
  // later link.
  std::vector<std::u16string> lines = SplitLines(DecodeText(bytes, TNulRule::LeftOut));
  // Comments are dropped after splitting, so blank lines stay in the list.
  std::erase_if(lines, [](const std::u16string& line) { return IsLinkComment(line); });
  return lines;
}

}  // namespace quarvel
