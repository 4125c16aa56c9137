/*
 * Recognises the engine's own failure messages, times operations, and takes workbook files apart
 * for the hardening tests. IsEngineMessage compiles each message format once into a regular
 * expression and also unwraps the file-naming message that can wrap another one. RunTimed catches
 * and times whatever an operation throws. The byte helpers read a compound document's "Workbook"
 * stream, wrap a changed stream into a new document, and step through the stream's records by
 * their four-byte headers so a test can find and damage one.
 */
#include "hardening/hardening_util.h"

#include <fstream>
#include <iterator>
#include <regex>

#include "common/bytes.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/stream.h"
#include "ole2/cfb_builder.h"
#include "ole2/ole2_file.h"
#include "xls/adapter/xls_file.h"

namespace quarvel::testing {
namespace {

// The messages a load or an export of a damaged file may end with; those that name the file too.
const char* const kEngineMessages[] = {
    msg::kFileInvalid,           msg::kExcelFileInvalid,
    msg::kEndOfStream,           msg::kInvalidStreamOperation,
    msg::kPasswordProtected,     msg::kInvalidExcelVersion,
    msg::kErrorReadingRecord,    msg::kMoreThanOneContinue,
    msg::kInvalidRecordId,       msg::kTooManyEntries,
    msg::kSectionNotLoaded,      msg::kRecordTooLong,
    msg::kInvalidStringRecord,   msg::kStrLenLength,
    msg::kTextTooLong,           msg::kSheetNameExists,
    msg::kSheetNumberInvalid,    msg::kNoVisibleSheets,
    msg::kSelectVisibleSheet,    msg::kEmptySheetName,
    msg::kNotAWorksheet,         msg::kInvalidRow,
    msg::kInvalidColumn,         msg::kMissingRowRecord,
    msg::kErrorInMarginRecord,   msg::kIndexOutOfRange,
    msg::kArgumentOutOfRange,    msg::kFileNotCompoundDocument,
    msg::kFileNoWorkbookStream,  msg::kFileIsBiff2,
    msg::kFileIsBiff3,           msg::kFileIsBiff4,
    msg::kFileIsBiff5,           msg::kFileOtherVersion,
    msg::kFilePasswordProtected,
};

// A printf format as a pattern: %s stands for any text, the number forms for a number.
std::string PatternText(const std::string& format) {
  std::string pattern;
  // Builds the pattern one character at a time; e.g. "%ld." becomes "-?[0-9a-fA-F]+\." because the
  // l is skipped, the d takes the number form and the dot is escaped.
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '%') {
      size_t j = i + 1;
      // Length modifiers and widths are skipped so that the letter at j picks the form; at the
      // string's end format[j] reads the terminating null, which gives the number form.
      while (j < format.size() && (format[j] == 'l' || (format[j] >= '0' && format[j] <= '9'))) {
        ++j;
      }
      // In ECMAScript [^]* matches any text, newlines included; every conversion other than s
      // becomes a signed hex-digit run, which also matches decimal numbers.
      pattern += format[j] == 's' ? "[^]*" : "-?[0-9a-fA-F]+";
      // i lands on the conversion letter and the loop's ++i steps past it.
      i = j;
    } else if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
      pattern += '\\';
      pattern += c;
    } else {
      pattern += c;
    }
  }
  return pattern;
}

std::regex PatternOf(const std::string& format) {
  return std::regex(PatternText(format), std::regex::ECMAScript);
}

}  // namespace

bool IsEngineMessage(const std::string& text) {
  // Compiled on the first call and reused by every later call.
  static const std::vector<std::regex> patterns = [] {
    std::vector<std::regex> out;
    for (const char* format : kEngineMessages) out.push_back(PatternOf(format));
    return out;
  }();
  // An engine message after the name of the file being read.
  static const std::regex named = [] {
    std::string prefix = msg::kFileCannotBeRead;
    // Only the part before the final %s is kept, because that %s stands for the wrapped message;
    // the test fails here if the format ends otherwise.
    EXPECT_TRUE(prefix.ends_with("%s"));
    prefix.resize(prefix.size() - 2);
    // Conversions inside the prefix, such as the file name, become patterns, and the group
    // captures the rest of the text.
    return std::regex(PatternText(prefix) + "([^]*)", std::regex::ECMAScript);
  }();
  std::smatch inner;
  // A wrapped text counts only if its tail is itself an engine message, checked again the same
  // way.
  if (std::regex_match(text, inner, named)) return IsEngineMessage(inner[1].str());
  for (const std::regex& p : patterns) {
    if (std::regex_match(text, p)) return true;
  }
  return false;
}

Outcome RunTimed(const std::function<void()>& f) {
  Outcome outcome;
  const auto start = std::chrono::steady_clock::now();
  try {
    f();
  } catch (const EQuarvelError& e) {
    outcome.failed = true;
    outcome.message = e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not an engine error: " << e.what();
    outcome.failed = true;
    outcome.message = e.what();
  }
  // Taken after the handlers, so a run that throws is timed up to its throw.
  outcome.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  return outcome;
}

void LoadWorkbookBytes(const std::vector<uint8_t>& document) {
  TMemoryStream stream(document);
  TXLSFile file;
  // The workbook is dropped at once; callers care only whether loading throws, and with what.
  file.LoadFromStream(stream);
}

std::vector<uint8_t> WorkbookStreamOf(const std::vector<uint8_t>& document) {
  TMemoryStream stream(document);
  TOle2File file(stream);
  file.SelectStream(u"Workbook");
  std::vector<uint8_t> bytes(static_cast<size_t>(file.Length()));
  file.ReadMem(bytes.data(), bytes.size());
  return bytes;
}

std::vector<uint8_t> DocumentWith(const std::vector<uint8_t>& workbook) {
  return BuildDocument({{u"Workbook", workbook}}).bytes;
}

std::vector<size_t> RecordStarts(const std::vector<uint8_t>& workbook) {
  std::vector<size_t> starts;
  size_t pos = 0;
  // Each header holds the type at pos and the data length at pos + 2; a record at 0 with length 16
  // puts the next at 20.
  while (pos + 4 <= workbook.size()) {
    starts.push_back(pos);
    // A length running past the end moves pos beyond the stream and ends the loop, so the last
    // start listed may head a cut record.
    pos += 4 + get_u16(workbook, pos + 2);
  }
  starts.push_back(workbook.size());
  return starts;
}

size_t FindRecord(const std::vector<uint8_t>& workbook, uint16_t id) {
  for (size_t start : RecordStarts(workbook)) {
    // This check skips the closing entry, which starts no record.
    if (start + 4 <= workbook.size() && get_u16(workbook, start) == id) return start;
  }
  return workbook.size();
}

std::filesystem::path CorpusDir() {
  // Resolved from this source file's compile-time path: two levels up, then data/xls-corpus.
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "xls-corpus";
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty vector, not an error.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace quarvel::testing
