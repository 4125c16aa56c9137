#pragma once

// The first stage of a sheet's export: the walk over the grid that decides, for every cell, where
// it goes, what its text is typed as and which complete format it gets (borders, merged blocks
// and links included). It reads the workbook only through the start formats taken before it
// begins, so it may run beside the second stage (cell_writer.h), which stores what it decided.

#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "grid/data_grid.h"
#include "gridexport/cell_appearance.h"
#include "gridexport/grid_xls_export.h"
#include "gridexport/sheet_rows.h"
#include "xls/adapter/text_typing.h"
#include "xls/adapter/xls_file.h"

namespace quarvel {

/// Where a cell is: in the grid (real column and row indexes) and in the sheet (from 1).
struct TCellPos {
  int GridCol = 0;
  int GridRow = 0;
  int Col = 0;
  int Row = 0;
};

/// How the writer stores a cell's value.
enum class TCellValueKind : uint8_t {
  Typed,    // the text as the typing found it (number, date, boolean or text)
  Text,     // the text as it stands
  Formula,  // the text parsed as a formula
};

/// What the walk decided for one cell: 40 bytes, written by the walk and read by the writer for
/// every cell, so kept small.
struct TCellPlan {
  double Number = 0;                   // Typed numbers and dates; a boolean as 1 (true) or 0
  const char16_t* TextData = nullptr;  // the text or the formula: the grid's own or the chunk's
  int Row = 0;                         // in the sheet, from 1
  int Extra = -1;                      // index into the chunk's extras, -1 none
  /// The cell's format, by its number in the sheet's format table; -1: the cell keeps the
  /// format its value gives it.
  int Format = -1;
  /// The number format a typed number or date asks for, by its number; -1: none.
  int NumberFormat = -1;
  uint32_t TextSize = 0;
  uint16_t Col = 0;  // in the sheet, from 1
  TCellValueKind Value = TCellValueKind::Typed;
  uint8_t TypedKind = static_cast<uint8_t>(TTypedText::TKind::String);  // Typed only

  std::u16string_view Text() const { return {TextData, TextSize}; }
  void SetText(std::u16string_view text) {
    TextData = text.data();
    TextSize = static_cast<uint32_t>(text.size());
  }
  TTypedText::TKind Kind() const { return static_cast<TTypedText::TKind>(TypedKind); }
};
static_assert(sizeof(TCellPlan) == 40);

/// The rarer parts of a cell's plan.
struct TCellExtra {
  bool Merge = false;
  /// The merged block starting here gets the cell's format once it is stored.
  bool FormatsBlock = false;
  TXlsCellRange Block;  // the merged block, when Merge
  std::optional<THyperLink> Link;
  /// The date and time formats a handler chose for the cell (used when a number is typed again).
  std::optional<std::pair<std::u16string, std::u16string>> DateTime;
};

/// The size of the memory blocks two processor cores cannot both write without waiting on each
/// other: the planner, the writer and the chunks between them each start on their own.
inline constexpr size_t kCacheLineBytes = 64;

/// A run of planned cells in the order of the walk, handed from the first stage to the second.
struct alignas(kCacheLineBytes) TPlanChunk {
  static constexpr size_t kCells = 8192;
  // The first chunk is smaller, so that the writer beside the walk starts soon.
  static constexpr size_t kFirstCells = 1024;

  std::vector<TCellPlan> Cells;
  std::vector<TCellExtra> Extras;
  std::deque<std::u16string> Texts;                      // texts made by the walk, in place
  std::vector<std::pair<int, uint32_t>> PaletteChanges;  // palette position, colour
  // The formats and number formats the walk numbered first in this chunk, in the order of their
  // numbers; they stay in place for the whole sheet.
  std::vector<const TXlsFormat*> NewFormats;
  std::vector<const std::u16string*> NewNumberFormats;
  std::exception_ptr Failure;  // the walk failed after the cells above
  bool Last = false;           // nothing follows

  void Clear();
};

/// The formats the cells start from, read from the workbook before the walk: the cells' own
/// (only when the sheet is not empty), the rows' and the columns', and the XFs they name.
class TStartFormats {
 public:
  /// `first` and `last` are the sheet cells of the exported area (from 1).
  TStartFormats(const TXLSFile& file, bool empty_sheet, int first_row, int first_col, int last_row,
                int last_col);

  /// The XF index a cell starts with: its own, else its row's, else its column's, else the
  /// default.
  int IndexAt(int row, int col) const;
  /// XF `xf` read back; an index outside the list reads XF 0.
  const TXlsFormat& Format(int xf) const;

 private:
  void Keep(const TXLSFile& file, int xf);

  int first_row_;
  int first_col_;
  int default_xf_;
  std::vector<int> row_xf_;                         // by sheet row from first_row_
  std::vector<int> column_xf_;                      // by sheet column from first_col_
  std::unordered_map<uint32_t, int> cell_xf_;       // by row << 8 | column - 1 (model numbers)
  std::vector<std::optional<TXlsFormat>> formats_;  // by XF index
};

/// The distinct formats of a sheet's cells, numbered in the order the walk met them.
class TFormatTable {
 public:
  /// The number of the kept format equal to `format`; a new one is kept and also added to
  /// `added`.
  int Intern(const TXlsFormat& format, std::vector<const TXlsFormat*>& added);

 private:
  static constexpr size_t kRecent = 4;  // cells mostly repeat the formats of a few columns

  std::deque<TXlsFormat> formats_;  // in place for the whole sheet
  std::unordered_multimap<uint64_t, int> by_digest_;
  int recent_[kRecent] = {};
  size_t recent_count_ = 0;
};

/// The walk: plans a sheet's cells a chunk at a time, in rows from the top.
class alignas(kCacheLineBytes) TCellPlanner {
 public:
  /// `empty_sheet`: the sheet holds no cells yet. Messages name the sheet `sheet_name` and the
  /// workbook `file_name` (or the grid's source file).
  /// `rows`: the grid rows of the sheet, from its first exported row on.
  TCellPlanner(TGridXlsExport& owner, TDataGrid& grid, const TSheetRows& rows,
               const TStartFormats& starts, std::unique_ptr<TPaletteMatcher> palette,
               const TLocaleSettings& typing_locale, int sheet_num, int sheet_tot,
               const std::u16string& sheet_name, const std::string& file_name);

  /// Plans the next cells, at most `cells` of them, into `chunk` (cleared first). A failure
  /// ends the chunk: the cells before it are kept, and it is in `chunk.Failure`.
  void Plan(TPlanChunk& chunk, size_t cells = TPlanChunk::kCells);
  /// The grid's texts stay in place until the sheet is written: no handler can change the grid,
  /// so the plans may refer to them, and the walk may run beside the writing.
  bool TextsStayInPlace() const { return texts_in_place_; }

 private:
  // Fixed kinds of a column: among the fixed ones at the left (header) or at the right (footer).
  enum : uint8_t { kHeader = 1, kFooter = 2 };
  // The bottom border of the cell above and the right border of the cell to the left, carried
  // into the next cells because the workbook keeps each edge on each cell.
  struct TBorderTrack {
    bool HasBottom = false;
    bool HasRight = false;
    int BottomColor = 0;
    int RightColor = 0;
  };
  // A cell without display or cell properties of its own looks like every such cell of its start
  // format and kind (fixed or not): that look is worked out once per kind and kept.
  struct TPlainKind {
    int Xf = -1;
    bool FixedCell = false;
    bool Fixed = false;
    bool operator==(const TPlainKind&) const = default;
  };

  // False for a cell inside a merged block, which is not written.
  bool PlanCell(const TCellPos& pos, TPlanChunk& chunk);
  // The cell's format as the grid shows it; `span_x` columns to the right are merged with it.
  void CellLook(const TCellPos& pos, const TCellProperties* props, int span_x);
  void PlainLook(const TCellPos& pos, int start_xf, int span_x);
  void Appearance(const TCellPos& pos, const TCellProperties* props, TXlsFormat& format);
  void Borders(const TCellPos& pos, int span_x, TCellBorders sides, TXlsFormat& format);
  // The border track entry of a sheet column.
  TBorderTrack& Track(int col) { return borders_[static_cast<size_t>(col - xls_start_col_)]; }
  // The cell's text after cleaning, links and handlers; a link goes into `extra`.
  struct TCellText {
    std::u16string_view Text;
    std::u16string_view Formula;
    bool Own = false;  // in the walk's buffers, not the grid's
  };
  TCellText CleanText(const TCellPos& pos, std::u16string_view raw, TCellPlan& plan,
                      TPlanChunk& chunk);
  // The format table's entry for format_.
  int InternLook(TPlanChunk& chunk);
  // The cell's extras, added to the chunk when first asked for.
  static TCellExtra& ExtraOf(TCellPlan& plan, TPlanChunk& chunk);
  void TypeText(std::u16string_view text, const TCellPos& pos, TCellPlan& plan, TPlanChunk& chunk);
  // A text of the walk's buffers, or any text when the grid may change, copied into the chunk.
  std::u16string_view Keep(std::u16string_view text, bool own, TPlanChunk& chunk);
  int KeepNumberFormat(std::u16string_view format, TPlanChunk& chunk);
  [[noreturn]] void RefuseLongText(const TCellPos& pos, size_t length) const;

  TGridXlsExport& owner_;
  const TGridXlsOptions& options_;
  TDataGrid& grid_;
  const TStartFormats& starts_;
  std::unique_ptr<TPaletteMatcher> palette_;
  // A copy of its own: read for every cell, it must not share memory with the workbook the
  // writer changes meanwhile.
  const TLocaleSettings typing_locale_;
  int sheet_num_;
  int sheet_tot_;
  std::u16string sheet_name_;
  std::string file_name_;

  // The exported area: displayed rows and columns (or real ones when hidden ones are exported)
  // from the start to the end (exclusive), and the walk's place in it.
  int start_row_;
  int start_col_;
  int row_end_;
  int col_end_;
  int xls_start_row_;
  int xls_start_col_;
  int next_row_;
  int next_col_;
  // The spans of rows the sheet gets, the one walked, and the sheet row of next_row_.
  std::vector<TGridRowSpan> spans_;
  size_t span_ = 0;
  int next_sheet_row_;
  int grid_row_ = 0;
  bool header_row_ = false;
  bool footer_row_ = false;
  std::vector<int> grid_cols_;         // by exported column
  std::vector<uint8_t> column_kinds_;  // by exported column

  // Handlers that receive the grid may change it while it is written: with one attached, every
  // cell's look is asked of the grid anew, and its text is copied.
  bool grid_handlers_;
  bool texts_in_place_;
  bool hard_borders_;
  std::vector<TBorderTrack> borders_;  // by sheet column from the first exported one, and 2 more
  TFormatTable formats_;
  std::deque<std::u16string> number_formats_;  // KeepNumberFormat's, in place for the sheet
  int last_number_format_ = -1;

  TXlsFormat format_;  // the format of the cell being planned, reused for its strings' capacity
  TPlainKind plain_kind_;
  TXlsFormat plain_format_;
  int plain_version_ = 0;  // counts the times plain_format_ was worked out
  // What sets a plain cell's format apart from plain_format_; the format table's entry for the
  // last such format is kept with it, so that a run of alike cells is not looked up.
  struct TPlainKey {
    int PlainVersion = -1;
    TXlsBorders Borders;
    bool WrapText = false;
    TXlsUnderline Underline{};
    int ColorIndex = 0;
    bool operator==(const TPlainKey&) const = default;
  };
  TPlainKey plain_key_;
  int plain_entry_ = -1;
  // format_ equals plain_format_ apart from the fields that a plain cell's own text and borders
  // change (borders, wrap, the link's font colour and underline).
  bool format_is_plain_ = false;
  std::u16string raw_;  // per-cell working copies
  std::u16string text_;
  std::u16string formula_;
  std::u16string date_format_;  // the date and time formats a handler may change
  std::u16string time_format_;
};

}  // namespace quarvel
