#pragma once

// Shared set-up of the export tests: a folder of their own, an exporter with United States locale
// settings, grids as the window has them, and workbooks read back through the adapter.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/stream.h"
#include "common/utf.h"
#include "grid/data_grid.h"
#include "gridexport/grid_xls_export.h"
#include "xls/adapter/locale_settings.h"
#include "xls/adapter/xls_file.h"

namespace quarvel::testing {

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "grid_export_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ApplyWindowGridSettings(grid_);
    exporter_.SetGrid(&grid_);
    exporter_.Locale = UnitedStatesLocale();
  }
  void TearDown() override {
    KeepWorkbooks();
    std::filesystem::remove_all(dir_);
  }

  // With QUARVEL_KEEP_WORKBOOKS=<folder>, every workbook a test leaves in its folder is copied
  // there as <suite>.<test>.<file> (bench/same_bytes.sh compares them between two builds).
  void KeepWorkbooks() const {
    const char* keep = std::getenv("QUARVEL_KEEP_WORKBOOKS");
    if (keep == nullptr || *keep == '\0') return;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string prefix = std::string(info->test_suite_name()) + "." + info->name() + ".";
    for (char& c : prefix) {
      if (c == '/') c = '_';
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".xls") continue;
      std::filesystem::copy_file(entry.path(),
                                 std::filesystem::path(keep) / (prefix + entry.path().filename().string()),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  /// Cell (col, row) of the grid holds "c<col>r<row>", a text that stays text.
  static std::u16string TextAt(int col, int row) {
    return Utf8ToUtf16("c" + std::to_string(col) + "r" + std::to_string(row));
  }
  void FillGrid(TDataGrid& grid) {
    for (int row = 0; row < grid.RowCount(); ++row) {
      for (int col = 0; col < grid.ColCount(); ++col) grid.SetCells(col, row, TextAt(col, row));
    }
  }

  /// Exports the grid into a new file and opens it; sheet 1 active.
  std::unique_ptr<TXLSFile> ExportAndOpen(const std::string& name = "out.xls") {
    const std::string path = PathOf(name);
    std::filesystem::remove(path);
    EXPECT_TRUE(exporter_.XLSExport(path));
    return Open(path);
  }

  static std::unique_ptr<TXLSFile> Open(const std::string& path) {
    auto file = std::make_unique<TXLSFile>();
    file->OpenFile(path);
    return file;
  }

  /// A workbook file with sheets of these names, each holding its name in Z100.
  void WriteWorkbook(const std::string& path, const std::vector<std::u16string>& names) {
    std::filesystem::remove(path);
    TXLSFile file;
    file.NewFile(static_cast<int>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
      file.SetActiveSheet(static_cast<int>(i) + 1);
      file.SetActiveSheetName(u"_" + names[i]);  // no clash with the sheets not yet renamed
    }
    for (size_t i = 0; i < names.size(); ++i) {
      file.SetActiveSheet(static_cast<int>(i) + 1);
      file.SetActiveSheetName(names[i]);
      file.SetCellValue(100, 26, names[i]);
    }
    file.SelectSheet(1);
    file.Save(path);
  }

  static std::vector<std::u16string> SheetNames(TXLSFile& file) {
    std::vector<std::u16string> names;
    const int active = file.GetActiveSheet();
    for (int i = 1; i <= file.SheetCount(); ++i) {
      file.SetActiveSheet(i);
      names.push_back(file.GetActiveSheetName());
    }
    file.SetActiveSheet(active);
    return names;
  }

  static std::u16string StringAt(const TXLSFile& file, int row, int col) {
    const TXlsValue value = file.GetCellValue(row, col);
    const auto* text = std::get_if<std::u16string>(&value);
    return text != nullptr ? *text : u"<not a string>";
  }

  /// The format of a sheet cell as the adapter reads it back.
  static TXlsFormat FormatOf(const TXLSFile& file, int row, int col) {
    return file.GetFormatList(file.GetCellFormat(row, col));
  }

  std::filesystem::path dir_;
  TDataGrid grid_;
  TGridXlsExport exporter_;
};

}  // namespace quarvel::testing
