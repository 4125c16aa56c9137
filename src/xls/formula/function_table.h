#pragma once

// The built-in worksheet functions a formula can call, by their BIFF8 function number.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quarvel {

/// Operand classes of formula tokens and of function results.
enum TOperandClass : uint8_t {
  ocValue = 0,
  ocReference = 1,
  ocArray = 2,
};

/// One built-in function: number, name and the arguments it takes.
struct TFunctionEntry {
  uint16_t Index = 0;
  /// Upper case; numbers that are no worksheet function carry "NotAFunction<n>" in mixed case,
  /// which no upper-cased name matches.
  std::string_view Name;
  uint8_t MinArgCount = 0;
  uint8_t MaxArgCount = 0;
  bool Volatile = false;
  TOperandClass ReturnClass = ocValue;
  /// One letter per argument: "V" value, "R" reference, "A" array; "-" for no arguments. An
  /// argument past the end takes the last letter.
  std::string_view ArgClasses;

  /// The class letter of argument `index` (from 0).
  char ArgClass(size_t index) const {
    return index < ArgClasses.size() ? ArgClasses[index] : ArgClasses.back();
  }
};

inline constexpr size_t kFunctionCount = 368;  // BIFF8 built-in functions 0 to 367

/// The table, indexed by function number.
const std::array<TFunctionEntry, kFunctionCount>& FunctionTable();

/// The entry whose name is exactly `upper_name`, or null.
const TFunctionEntry* FindFunction(std::u16string_view upper_name);

}  // namespace quarvel
