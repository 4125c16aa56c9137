/*
 * Exposes the embedded empty workbook's bytes as a read-only span, or as a new memory stream that
 * holds its own copy of them.
 */
#include "ole2/empty_workbook.h"

#include <cstddef>
#include <vector>

namespace quarvel {

extern const unsigned char kEmptyWorkbookData[];
extern const std::size_t kEmptyWorkbookDataSize;

std::span<const uint8_t> EmptyWorkbookTemplate() {
  return {kEmptyWorkbookData, kEmptyWorkbookDataSize};
}

std::unique_ptr<TMemoryStream> OpenEmptyWorkbookTemplate() {
  const auto bytes = EmptyWorkbookTemplate();
  // The bytes are copied into a vector, so each call gets a separate buffer and the shared
  // template is left as it was.
  return std::make_unique<TMemoryStream>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace quarvel
