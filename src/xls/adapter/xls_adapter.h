#pragma once

// The adapter component: makes workbook objects (TXLSFile) that share its settings, the formats a
// save writes, and an optional store that supplies files by name instead of the file system.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quarvel {

class TXLSFile;

/// Supplies the bytes of a file by name, instead of the file system.
class TTemplateStore {
 public:
  virtual ~TTemplateStore() = default;
  /// The bytes of the file `name`; fails when the store holds no such file.
  virtual std::vector<uint8_t> GetFile(const std::string& name) = 0;
};

/// The kinds of file a save can write.
enum TExcelSaveFormatNative : uint8_t { snXLS, snCSVComma, snCSVSemiColon, snTabDelimited };

using TExcelSaveFormatNativeSet = std::set<TExcelSaveFormatNative>;

/// Makes TXLSFile objects that use its template store, save formats and overwrite setting.
class TXLSAdapter {
 public:
  /// Folder that OpenFileAndSearch tries first for a relative file name.
  std::string FBasePathToOpen;
  /// Optional; not owned.
  TTemplateStore* FTemplateStore = nullptr;
  TExcelSaveFormatNativeSet FSaveFormat{snXLS};
  bool FAllowOverwritingFiles = false;

  /// A new workbook object bound to this adapter, not yet connected.
  std::unique_ptr<TXLSFile> GetWorkbook();
};

}  // namespace quarvel
