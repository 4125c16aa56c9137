#pragma once

// Helpers for the string and shared string table tests: record chains in memory and runs of
// letters. The byte helpers (FromHex, ToHex, HexText, SplitRecords) come from test_util.h.

#include <memory>
#include <string>
#include <vector>

#include "test_util.h"
#include "xls/records/base_record.h"

namespace quarvel::testing {

/// A record of class T whose data is `pieces[0]`, continued by one CONTINUE per further piece.
template <class T>
std::unique_ptr<T> Chain(uint16_t id, const std::vector<std::vector<uint8_t>>& pieces) {
  auto record = std::make_unique<T>(id, pieces.at(0));
  TBaseRecord* last = record.get();
  for (size_t i = 1; i < pieces.size(); ++i) {
    last->AddContinue(std::make_unique<TContinueRecord>(rid::kContinue, pieces[i]));
    last = last->Continue.get();
  }
  return record;
}

/// `count` characters cycling through the lower-case letters, from `first`.
inline std::u16string Letters(size_t count, size_t first = 0) {
  std::u16string s(count, u'\0');
  for (size_t i = 0; i < count; ++i) s[i] = static_cast<char16_t>(u'a' + (first + i) % 26);
  return s;
}

}  // namespace quarvel::testing
