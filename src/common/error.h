#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quarvel {

/// The one exception type of the engine; carries a text from the message table.
class EQuarvelError : public std::runtime_error {
 public:
  explicit EQuarvelError(const std::string& message) : std::runtime_error(message) {}
};

/// Why the engine refuses to read a file as a workbook.
enum class TRefusal {
  NotCompoundDocument,  // no compound document signature at its start
  NoWorkbookStream,     // a compound document without a workbook stream
  OldVersion,           // records of another Excel version than 97-2003 (BIFF8)
  PasswordProtected,    // a FILEPASS record: encrypted or obfuscated
};

/// An engine error that says the input is no workbook the engine can read, and why. Its text is
/// the engine's message as it was before files were named; NameFileInErrors (workbook_file.h)
/// turns it into the message for a file.
class ERefusedFile : public EQuarvelError {
 public:
  ERefusedFile(TRefusal reason, const std::string& message, uint16_t bof_id = 0,
               uint16_t bof_version = 0)
      : EQuarvelError(message), Reason(reason), BofId(bof_id), BofVersion(bof_version) {}

  TRefusal Reason;
  /// OldVersion: the BOF record that gave the version away (its record id and version word).
  uint16_t BofId;
  uint16_t BofVersion;
};

/// Formats a message-table text printf-style and throws it.
[[noreturn]] void RaiseError(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// printf-style formatting into a std::string.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// A count with its thousands grouped by commas, as the messages write numbers: "65,537".
std::string GroupedNumber(long long value);

}  // namespace quarvel
