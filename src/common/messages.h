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

// Formulas.
inline constexpr const char* kFormulaMustStartWithEquals = "Formula must start with \"=\": \"%s\"";
inline constexpr const char* kFormulaUnexpectedChar =
    "Unexpected char \"%s\" at pos %d on formula: \"%s\"";
inline constexpr const char* kFormulaCantBeEvaluated = "Formula can't be evaluated: \"%s\"";
inline constexpr const char* kFormulaTooLong = "Formula too long: \"%s\"";
inline constexpr const char* kWhiteSpaceStackEmpty = "WhiteSpace Stack is empty";
inline constexpr const char* kFormulaUnexpectedEnd = "Unexpected end of formula: \"%s\"";
inline constexpr const char* kFormulaMissingParentheses =
    "Missing closing parentheses on formula: \"%s\"";
inline constexpr const char* kFormulaUnterminatedString = "Unterminated string on formula: \"%s\"";
inline constexpr const char* kArrayFormulasNotSupported =
    "Writing array formulas is not yet supported";
inline constexpr const char* kFormulaUnexpectedIdentifier =
    "Unexpected Identifier: \"%s\" on formula \"%s\"";
inline constexpr const char* kFormulaInvalidSheet = "Invalid sheet: %s";
inline constexpr const char* kExternalNamesNotSupported = "External names are not supported: %s";
inline constexpr const char* kFunctionNotFound = "Function not found: \"%s\" on formula \"%s\"";
inline constexpr const char* kInvalidNumberOfParameters =
    "Invalid number of parameters to function \"%s\": Expected %d and found %d";
inline constexpr const char* kInvalidFloatingPointValue =
    "'%s' is not a valid floating point value";
inline constexpr const char* kFormulaInternalError = "Internal error on formula: \"%s\"";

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
inline constexpr const char* kWorkbookInUse =
    "The workbook \"%s\" is in use: another save to it did not end within %lld seconds";
inline constexpr const char* kNotARegularFile =
    "The file \"%s\" is not a regular file (a pipe, a device or a socket) and is not read or "
    "written";
// A save replaces the file by a rename, which would leave its other hard links with the old
// content; writing it in place would give up the all-or-nothing replacement.
inline constexpr const char* kTargetHasOtherNames =
    "The file \"%s\" is not written: it has %lld names (hard links), and a save would replace it "
    "under this name only, leaving the old content under the others; save to a file of its own";

// Workbook files the engine refuses or fails to read, named (NameFileInErrors).
inline constexpr const char* kFileNotCompoundDocument =
    "The file \"%s\" is not a workbook: it is not a compound document";
inline constexpr const char* kFileNoWorkbookStream =
    "The file \"%s\" is not a workbook: it is a compound document without a \"Workbook\" stream";
inline constexpr const char* kFileIsBiff2 =
    "The file \"%s\" is an Excel 2.x file (BIFF2); only Excel 97-2003 (BIFF8) workbooks "
    "can be read";
inline constexpr const char* kFileIsBiff3 =
    "The file \"%s\" is an Excel 3.0 file (BIFF3); only Excel 97-2003 (BIFF8) workbooks "
    "can be read";
inline constexpr const char* kFileIsBiff4 =
    "The file \"%s\" is an Excel 4.0 file (BIFF4); only Excel 97-2003 (BIFF8) "
    "workbooks can be read";
inline constexpr const char* kFileIsBiff5 =
    "The file \"%s\" is an Excel 5.0/95 workbook (BIFF5); only Excel 97-2003 (BIFF8) workbooks "
    "can be read";
inline constexpr const char* kFileOtherVersion =
    "The file \"%s\" is not an Excel 97-2003 (BIFF8) workbook: its BOF record gives version "
    "0x%04X";
inline constexpr const char* kFilePasswordProtected =
    "The file \"%s\" is password protected; only workbooks without a password can be read";
inline constexpr const char* kFileCannotBeRead = "The file \"%s\" cannot be read: %s";

// Workbook adapter.
inline constexpr const char* kCantWriteToFile =
    "Can't write to file \"%s\". Check it is not in use by another user";
inline constexpr const char* kCantFindFile = "Can't find the file \"%s\"";
// A save asked for a text format (CSV, tab-delimited), which the adapter cannot write.
inline constexpr const char* kTextSaveFormatNotSupported =
    "Saving as CSV or tab-delimited text is not supported";
inline constexpr const char* kInvalidRangeFormula = "Invalid range formula \"%s\"";
inline constexpr const char* kInvalidDefinedName = "Invalid defined name \"%s\"";

// quarvel-cli set.
inline constexpr const char* kNoSheetNamed = "There is no sheet named \"%s\"";
inline constexpr const char* kInvalidCellReference =
    "Invalid cell reference \"%s\": expected a column A to IV and a row 1 to 65536, as in B12";
inline constexpr const char* kInvalidCellAssignment =
    "Invalid cell assignment \"%s\": expected REF=TEXT";

// CSV reader (and the delimiter option of quarvel-cli load-csv).
inline constexpr const char* kFileIsEmpty = "File is empty";
inline constexpr const char* kCsvFileTooLarge =
    "The file \"%s\" is too large: %lld bytes, more than the %lld bytes a CSV file may have";
inline constexpr const char* kInvalidDelimiter =
    "Invalid delimiter \"%s\": give one character or \"auto\"";
// A line with more fields than a sheet has columns, refused when its first field too many is
// read: the file (or, for a text without a name, none) and the line, counted from 1.
inline constexpr const char* kCsvLineTooManyFields =
    "Line %s of \"%s\" has more than 256 fields; an .xls sheet holds at most 256 columns";
inline constexpr const char* kCsvTextLineTooManyFields =
    "Line %s of the table has more than 256 fields; an .xls sheet holds at most 256 columns";
// A text with more lines than an export takes (128 sheets of 65,536 rows), refused while it is
// cut into lines: the file (or none) and the limit.
inline constexpr const char* kCsvTooManyLines =
    "The file \"%s\" has more than %s lines; a table may have at most %s lines (128 sheets of "
    "65,536 rows)";
inline constexpr const char* kCsvTextTooManyLines =
    "The table has more than %s lines; a table may have at most %s lines (128 sheets of 65,536 "
    "rows)";

// Grid export.
inline constexpr const char* kNoGridAssigned = "There is no grid assigned to this component";
// The sheet limits: the table of a known CSV file, or the table exported to a workbook file.
inline constexpr const char* kTableTooManyRows =
    "The table of \"%s\" has %s rows; an .xls sheet holds at most 65,536";
inline constexpr const char* kTableTooManyColumns =
    "The table of \"%s\" has %s columns; an .xls sheet holds at most 256";
inline constexpr const char* kExportTooManyRows =
    "The table exported to \"%s\" has %s rows; an .xls sheet holds at most 65,536";
inline constexpr const char* kExportTooManyColumns =
    "The table exported to \"%s\" has %s columns; an .xls sheet holds at most 256";
// A table that continues on further sheets cannot be cut before a merged block reaching into
// the next sheet's first row when that block does not fit on one sheet with the header rows.
inline constexpr const char* kMergedBlockTooTall =
    "The table of \"%s\" cannot continue on a further sheet at its row %s: a merged block there "
    "does not fit on one .xls sheet";
// A formula refused at a cell ("Sheet1!B3") of the workbook file, or of the table of a CSV file;
// then the parser's message.
inline constexpr const char* kCellFormulaRefused = "%s of \"%s\": %s";
inline constexpr const char* kCsvCellFormulaRefused = "%s (from \"%s\"): %s";
// A cell text over the 32,767 characters a cell of the desktop spreadsheet holds.
inline constexpr const char* kCellTextTooLong =
    "%s of \"%s\": a text of %s characters is longer than the 32,767 a cell can hold";
inline constexpr const char* kCsvCellTextTooLong =
    "%s (from \"%s\"): a text of %s characters is longer than the 32,767 a cell can hold";
inline constexpr const char* kExportOverwriteMessage = "File %s already exists\rOk to overwrite ?";
inline constexpr const char* kInsertInSheetNotSupported =
    "Inserting rows or columns into an existing sheet is not supported";
inline constexpr const char* kNoFileOpener =
    "The export is to open the saved file, but it was given no way to open files";

// Download (the Go command's HTTP client).
// The client's reasons follow the link's name in the Go command's message ("Station A: ...").
inline constexpr const char* kHttpClientError = "the download failed: %s";  // libcurl's text
inline constexpr const char* kHttpResponseTimeout =
    "Operation timed out after %d milliseconds with no data received";
inline constexpr const char* kDownloadCancelled = "the download was cancelled";
inline constexpr const char* kDownloadTooLarge =
    "the download was stopped: it passed %llu bytes, the most a CSV file may have";

// Link list and quarvel-cli go / serve-demo.
inline constexpr const char* kLinkFileTooLarge =
    "The link file \"%s\" is too large: %lld bytes, more than the %lld bytes a link file may have";
inline constexpr const char* kLinkNotFound = "There is no link named \"%s\" in \"%s\"";
inline constexpr const char* kInvalidGoDate =
    "Invalid date \"%s\": expected a calendar date as YYYY-MM-DD";
inline constexpr const char* kInvalidGoTerm =
    "Invalid term \"%s\": expected 15m, 30m, 1h, 2h, 6h, 8h or 24h";
inline constexpr const char* kGoDaysReversed = "The first day %s is after the last day %s";
inline constexpr const char* kCannotListen = "Cannot listen on 127.0.0.1 port %d";
inline constexpr const char* kInvalidMaxTime =
    "Invalid --max-time %.15g: expected seconds from %.15g to %.15g";

// Why a Go wrote no workbook.
inline constexpr const char* kGoFailed = "%s: %s";  // link name, reason
inline constexpr const char* kNoLinkSelected = "No link is selected";
inline constexpr const char* kLinkHasNoUrl = "the link has no URL";
inline constexpr const char* kServerAnswered = "the server answered %ld %s";
inline constexpr const char* kServerSentNothing = "the server sent no data";
inline constexpr const char* kLinkNameIsAPath =
    "The link name \"%s\" cannot name a workbook: it holds a \"/\", so the workbook would be "
    "written outside the working folder";
inline constexpr const char* kLinkNameIsADot =
    "The link name \"%s\" cannot name a workbook: \".\" and \"..\" name folders, and the "
    "workbook named after it would be a hidden file";
inline constexpr const char* kServerSentWebPage = "the server sent a web page instead of a table";
inline constexpr const char* kServerSentTitledWebPage =
    "the server sent a web page instead of a table: \"%s\"";  // the page's title
inline constexpr const char* kGoCancelled = "the Go was cancelled";

// Locale of the data (the export's data locale, quarvel-cli export --data-locale).
inline constexpr const char* kUnknownLocale =
    "Unknown locale \"%s\": expected a locale the system has, such as en-US or de_DE.UTF-8";
// A Go read the download with the decimal separator its numbers show, not the user's.
inline constexpr const char* kNumbersReadWith = "numbers read with '%s' as the decimal separator";

// Chart sheets.
inline constexpr const char* kChartSourceInvalid =
    "A chart cannot show these cells: it needs 1 to %d series inside one sheet (%d given)";

// The main window.
inline constexpr const char* kApplicationTitle = "Quarvel";
inline constexpr const char* kDownloadingCaption = "Downloading";
inline constexpr const char* kBytesReceived = "%lld bytes received";
inline constexpr const char* kWorkbookWritten = "Workbook written: %s";
inline constexpr const char* kSheetAppended = "Sheet \"%s\" appended to %s";
inline constexpr const char* kNoWorkbookWritten = "No workbook was written: %s";
// The folder a start from the desktop menu works in (quarvel --home-folder).
inline constexpr const char* kCannotCreateWorkFolder =
    "Cannot make the working folder \"%s\": %s";
inline constexpr const char* kWorkFolderTip = "Working folder: %s";
inline constexpr const char* kWorkFolderMade =
    "Working folder: %s (made, with an example links.ini)";
inline constexpr const char* kCannotOpenWithDefaultProgram =
    "Cannot open \"%s\" with the desktop's default program";
// A table that took more than one sheet: the workbook's file name, sheets, rows.
inline constexpr const char* kSheetsAndRows = "%s: %d sheets, %s rows";
inline constexpr const char* kWorkbookWrittenSheets = "Workbook written: %s: %d sheets, %s rows";
inline constexpr const char* kSheetsAppended =
    "Sheets \"%s\" to \"%s\" appended to %s: %d sheets, %s rows";
// --sheet named a chart sheet: the name asked for, the sheet the table went to.
inline constexpr const char* kTableBesideChartSheet =
    "\"%s\" is a chart sheet: the table went to the sheet \"%s\"";

// The main window's progress dialog.
inline constexpr const char* kDownloadingLink = "Downloading %s";  // link name

}  // namespace quarvel::msg
