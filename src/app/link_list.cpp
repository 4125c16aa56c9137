#include "app/link_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/error.h"
#include "common/messages.h"
#include "csvimport/text_decode.h"

namespace quarvel {
namespace {

std::string FullPath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  return ec ? path : full.lexically_normal().string();
}

[[noreturn]] void RaiseOpenError(const std::string& path, int error) {
  RaiseError(msg::kCannotOpenFile, FullPath(path).c_str(), std::strerror(error));
}

std::vector<uint8_t> ReadLinkFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseOpenError(path, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) RaiseOpenError(path, errno);
  if (S_ISDIR(info.st_mode)) RaiseOpenError(path, EISDIR);
  std::vector<uint8_t> bytes;
  uint8_t chunk[8192];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseError(msg::kCannotReadFile, FullPath(path).c_str(), std::strerror(errno));
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

}  // namespace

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
  if (Index > counter) result.clear();
  return result;
}

std::vector<std::u16string> SplitLines(std::u16string_view text) {
  if (const size_t nul = text.find(u'\0'); nul != std::u16string_view::npos) {
    text = text.substr(0, nul);
  }
  std::vector<std::u16string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      lines.emplace_back(text.substr(start, i - start));
      i += (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::vector<std::u16string> LoadLinkList(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadLinkFile(path);
  return SplitLines(DecodeText(bytes));
}

}  // namespace quarvel
