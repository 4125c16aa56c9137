#pragma once

// Every text the engine shows or raises. Texts with %s / %d are printf formats.

namespace quarvel::msg {

// Compound documents.
inline constexpr const char* kFileInvalid = "The file \"%s\" is invalid";
inline constexpr const char* kExcelFileInvalid = "Error reading Excel records. File invalid";
inline constexpr const char* kEndOfStream = "End of stream reached with %lld bytes left to read";
inline constexpr const char* kInvalidStreamOperation =
    "Invalid OLE Stream operation on stream: \"%s\"";
inline constexpr const char* kNewStreamIoError = "New Stream IO Error";
inline constexpr const char* kCantDeleteRoot = "Can't delete root";

// Lists and byte access.
inline constexpr const char* kArgumentOutOfRange = "Argument out of range";

// Files.
inline constexpr const char* kCannotOpenFile = "Cannot open file \"%s\": %s";
inline constexpr const char* kCannotCreateFile = "Cannot create file \"%s\": %s";
inline constexpr const char* kCannotWriteFile = "Cannot write file \"%s\": %s";
inline constexpr const char* kCannotReadFile = "Cannot read file \"%s\": %s";

}  // namespace quarvel::msg
