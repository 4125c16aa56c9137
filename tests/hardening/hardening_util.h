#pragma once

// Shared pieces of the hardening tests: what counts as one of the engine's own failures, a
// clock for the time limit, and a workbook stream taken apart into records and put back into a
// compound document.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quarvel::testing {

/// Every damaged input is handled within this time (ten times as long under AddressSanitizer,
/// which slows the engine down by about that much).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::chrono::milliseconds kTimeLimit{10000};
#else
inline constexpr std::chrono::milliseconds kTimeLimit{1000};
#endif

/// True when `text` is one of the engine's messages, with its blanks filled in.
bool IsEngineMessage(const std::string& text);

/// What running an operation on damaged input came to.
struct Outcome {
  bool failed = false;  // raised an engine error
  std::string message;  // the error's text
  std::chrono::milliseconds elapsed{0};
};

/// Runs `f`, timing it; engine errors are caught, any other exception fails the test.
Outcome RunTimed(const std::function<void()>& f);

/// Loads a whole workbook from the bytes of a compound document.
void LoadWorkbookBytes(const std::vector<uint8_t>& document);

/// The bytes of the "Workbook" stream of a compound document.
std::vector<uint8_t> WorkbookStreamOf(const std::vector<uint8_t>& document);

/// A compound document holding `workbook` as its "Workbook" stream.
std::vector<uint8_t> DocumentWith(const std::vector<uint8_t>& workbook);

/// Where each record of a workbook stream starts; the stream's size closes the list.
std::vector<size_t> RecordStarts(const std::vector<uint8_t>& workbook);

/// The offset of the first record of type `id`, or the stream's size when there is none.
size_t FindRecord(const std::vector<uint8_t>& workbook, uint16_t id);

std::filesystem::path CorpusDir();
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);

}  // namespace quarvel::testing
