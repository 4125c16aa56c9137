#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "common/stream.h"

namespace quarvel {

/// The bytes of the embedded empty workbook (a compound document with a "Workbook" stream).
std::span<const uint8_t> EmptyWorkbookTemplate();

/// A fresh memory stream holding a copy of the template, positioned at 0.
std::unique_ptr<TMemoryStream> OpenEmptyWorkbookTemplate();

}  // namespace quarvel
