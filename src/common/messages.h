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

// Records.
inline constexpr const char* kPasswordProtected = "File is password protected";
inline constexpr const char* kInvalidExcelVersion =
    "Template file is saved with an invalid Excel version";
inline constexpr const char* kErrorReadingRecord = "Error reading record";
inline constexpr const char* kMoreThanOneContinue =
    "Trying to add more than one CONTINUE record to the same record";
inline constexpr const char* kInvalidRecordId = "Record with ID 0x%x is invalid";
inline constexpr const char* kTooManyEntries =
    "Too many entries for this kind of record (%d out of a maximum of %d)";
inline constexpr const char* kSectionNotLoaded = "A section of the workbook is not loaded";
inline constexpr const char* kRecordTooLong =
    "Record with ID 0x%x would hold %lld bytes of data, more than the 8224 a record can hold";

// Strings.
inline constexpr const char* kInvalidStringRecord = "Invalid String record";
inline constexpr const char* kStrLenLength = "StrLenLength should be 1 or 2";
inline constexpr const char* kTextTooLong =
    "A text of %lld characters is longer than the 65535 characters a workbook string can hold";

// Workbook, sheet list and references.
inline constexpr const char* kSheetNameExists = "Sheet name already exists: %s";
inline constexpr const char* kSheetNumberInvalid =
    "Sheet number \"%d\" invalid. Must be between %d and %d";
inline constexpr const char* kCantDeleteSheetWithMacros =
    "Can't delete a sheet on a file containing macros";
inline constexpr const char* kCantDeleteSheetWithNames =
    "Can't delete a sheet whose own defined names are followed by other defined names";
inline constexpr const char* kNoVisibleSheets = "There are not visible sheets on the file";
inline constexpr const char* kSelectVisibleSheet =
    "To save this file, you must select a visible sheet";
inline constexpr const char* kEmptySheetName = "A sheet name cannot be empty";
inline constexpr const char* kNotAWorksheet = "Sheet number \"%d\" is not a worksheet";

// Cells, rows and column entries.
inline constexpr const char* kInvalidRow = "Invalid Row (%d)";
inline constexpr const char* kInvalidColumn = "Invalid Column (%d)";
inline constexpr const char* kMissingRowRecord = "Missing ROW Record for row %d";
inline constexpr const char* kInvalidCellValue = "Invalid cell value: \"%s\"";
inline constexpr const char* kInvalidCellErrorCode = "Invalid cell error code: \"%s\"";

// Page setup.
inline constexpr const char* kErrorInMarginRecord = "Error in Margin Record";

// Properties.
inline constexpr const char* kIndexOutOfRange =
    "The index \"%d\" of the property \"%s\" is not in the range %d-%d";

// Lists and byte access.
inline constexpr const char* kArgumentOutOfRange = "Argument out of range";

// Files.
inline constexpr const char* kCannotOpenFile = "Cannot open file \"%s\": %s";
inline constexpr const char* kCannotCreateFile = "Cannot create file \"%s\": %s";
inline constexpr const char* kCannotWriteFile = "Cannot write file \"%s\": %s";
inline constexpr const char* kCannotReadFile = "Cannot read file \"%s\": %s";

}  // namespace quarvel::msg
