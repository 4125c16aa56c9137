#pragma once

// TDataGrid: the data and display facts of the grid that shows the downloaded table. No drawing:
// the window draws from it, the CSV reader fills it, the export reads it.
//
// Indexes: columns and rows count from 0. Cells, sizes, display properties and cell properties
// are addressed by the real index of a column or row. Hiding a column or row takes it out of the
// displayed grid: `ColCount` and `RowCount` count the displayed ones, so the real columns are
// 0 … ColCount + NumHiddenColumns − 1, and RealColIndex / DisplColIndex map between the two.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "grid/system_colors.h"

namespace quarvel {

/// A font as the grid draws with it.
struct TGridFont {
  std::u16string Name = u"Tahoma";
  int Height = -11;  // pixels; negative: the character height without internal leading
  int PixelsPerInch = 96;
  TColor Color = clWindowText;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  bool operator==(const TGridFont&) const = default;
};

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TVAlignment { vtaTop, vtaCenter, vtaBottom };

/// What a cell looks like on screen without selection.
struct TCellDisplay {
  TGridFont Font;
  TColor Color = clWindow;  // background
  TAlignment HAlign = taLeftJustify;
  TVAlignment VAlign = vtaTop;
};

struct TGridPen {
  TColor Color = clBlack;
  int Width = 1;
  bool operator==(const TGridPen&) const = default;
};

/// The sides of a cell that carry a border, all drawn with one pen.
struct TCellBorders {
  bool Top = false;
  bool Left = false;
  bool Right = false;
  bool Bottom = false;
  TGridPen Pen;
  bool operator==(const TCellBorders&) const = default;
};

/// Merge and protection state of one cell. A merged block has one base cell that spans
/// `CellSpanX` further columns and `CellSpanY` further rows; its other cells name the base.
struct TCellProperties {
  bool IsBaseCell = true;
  int BaseCol = -1;  // for the other cells of a merged block
  int BaseRow = -1;
  int CellSpanX = 0;
  int CellSpanY = 0;
  bool ReadOnly = false;
};

/// Column stretching: `Stretch` alone widens the last column to fill the client width;
/// with `StretchAll` all displayed columns share it.
struct TColumnSize {
  bool Stretch = false;
  bool StretchAll = false;
};

/// Inclusive rectangle of cells.
struct TGridRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  bool operator==(const TGridRect&) const = default;
};

/// Grid options (bit values).
enum TGridOption : uint32_t {
  goFixedVertLine = 1u << 0,
  goFixedHorzLine = 1u << 1,
  goVertLine = 1u << 2,
  goHorzLine = 1u << 3,
  goRangeSelect = 1u << 4,
  goDrawFocusSelected = 1u << 5,
  goRowSizing = 1u << 6,
  goColSizing = 1u << 7,
  goRowMoving = 1u << 8,
  goColMoving = 1u << 9,
  goEditing = 1u << 10,
  goTabs = 1u << 11,
  goRowSelect = 1u << 12,
};
/// Grid lines and range selection; no in-place editing.
inline constexpr uint32_t kDefaultGridOptions =
    goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;

enum TGridDrawingStyle { gdsClassic, gdsThemed, gdsGradient };
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
/// nfmSpreadsheet: numbers are shown, and exported, with `FloatFormat`.
enum TNumberFormatMode { nfmGrid = 0, nfmSpreadsheet = 1 };

enum TPrintPosition {
  ppNone,
  ppTopLeft,
  ppTopCenter,
  ppTopRight,
  ppBottomLeft,
  ppBottomCenter,
  ppBottomRight
};
enum TPrintOrientation { poPortrait, poLandscape };

/// What the grid prints around its pages.
struct TPrintSettings {
  TPrintOrientation Orientation = poPortrait;
  TPrintPosition Time = ppNone;
  TPrintPosition Date = ppNone;
  TPrintPosition PageNr = ppNone;
  TPrintPosition Title = ppNone;
  std::u16string TitleText;
  std::vector<std::u16string> TitleLines;
  std::u16string PagePrefix;
  std::u16string PageNumSep = u"/";
  std::u16string PageSuffix;
  TGridFont HeaderFont;
  TGridFont FooterFont;
  bool RepeatFixedRows = false;
  bool RepeatFixedCols = false;
};

/// A link found in a cell text: the address and, for an HTML anchor, its text.
struct TGridLink {
  std::u16string Address;      // empty: no link
  std::u16string Description;  // empty: none
};

/// Where each cell of a row ends in the row's text: the ends of up to kInline cells are kept in
/// place, more in a block of their own.
class TCellEnds {
 public:
  static constexpr size_t kInline = 16;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint32_t operator[](size_t i) const { return Data()[i]; }
  uint32_t& operator[](size_t i) { return Data()[i]; }
  uint32_t back() const { return Data()[size_ - 1]; }
  void push_back(uint32_t end) {
    if (size_ < kInline) {
      inline_[size_++] = end;
      return;
    }
    if (size_ == kInline) more_.assign(inline_, inline_ + kInline);
    more_.push_back(end);
    ++size_;
  }
  /// Drops the ends from `count` on, or adds `value` up to `count`.
  void resize(size_t count, uint32_t value = 0) {
    if (count <= kInline) {
      if (size_ > kInline) {
        std::copy(more_.begin(), more_.begin() + static_cast<ptrdiff_t>(count), inline_);
        more_.clear();
      } else {
        std::fill(inline_ + size_, inline_ + std::max<size_t>(count, size_), value);
      }
    } else {
      if (size_ <= kInline) more_.assign(inline_, inline_ + size_);
      more_.resize(count, value);
    }
    size_ = static_cast<uint32_t>(count);
  }
  void reserve(size_t count) {
    if (count > kInline) more_.reserve(count);
  }
  const uint32_t* data() const { return Data(); }

 private:
  const uint32_t* Data() const { return size_ <= kInline ? inline_ : more_.data(); }
  uint32_t* Data() { return size_ <= kInline ? inline_ : more_.data(); }

  uint32_t size_ = 0;
  uint32_t inline_[kInline] = {};
  std::vector<uint32_t> more_;  // all the ends, once there are more than kInline
};

/// The texts of a row's cells, back to back in one string with where each ends: a row of up to
/// TCellEnds::kInline cells costs one block of memory, where a string per cell cost one block
/// and 32 bytes each.
class TRowTexts {
 public:
  TRowTexts() = default;
  TRowTexts(std::initializer_list<std::u16string_view> texts) {
    for (std::u16string_view text : texts) Append(text);
  }
  explicit TRowTexts(const std::vector<std::u16string>& texts) {
    for (const std::u16string& text : texts) Append(text);
  }

  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::u16string_view operator[](size_t i) const {
    const uint32_t begin = i == 0 ? 0 : ends_[i - 1];
    return {text_.data() + begin, ends_[i] - begin};
  }

  /// Adds a cell at the end. `text` may lie inside this row.
  void Append(std::u16string_view text) {
    text_.append(text);
    ends_.push_back(static_cast<uint32_t>(text_.size()));
  }
  /// Adds a cell of `units` code units at the end and returns where they are to be written.
  char16_t* AppendUnwritten(size_t units) {
    const size_t begin = text_.size();
    text_.resize(begin + units);
    ends_.push_back(static_cast<uint32_t>(text_.size()));
    return text_.data() + begin;
  }
  /// Replaces the text of cell `i` (< size()). `text` may lie inside this row.
  void Set(size_t i, std::u16string_view text);
  /// Drops the cells from `count` on, or adds empty ones up to `count`.
  void Resize(size_t count) {
    if (count >= ends_.size()) {
      ends_.resize(count, EndOfAll());
    } else {
      ends_.resize(count);
      text_.resize(count == 0 ? 0 : ends_.back());
    }
  }
  void Reserve(size_t cells, size_t units) {
    ends_.reserve(cells);
    text_.reserve(units);
  }
  /// The texts back to back, and where each cell's ends in them.
  const char16_t* Units() const { return text_.data(); }
  const uint32_t* Ends() const { return ends_.data(); }

 private:
  uint32_t EndOfAll() const { return static_cast<uint32_t>(text_.size()); }

  std::u16string text_;
  TCellEnds ends_;  // ends_[i]: where the text of cell i ends in text_
};

/// The texts of a table's cells in compact form: every row one record in large shared blocks, no
/// allocation of its own. A record is a header word (the number of entries, and whether they are
/// dense), the entries and the row's texts back to back. Dense: where each cell's text ends, one
/// word per cell up to the last one that is not empty. Sparse, for rows mostly empty: a column
/// and an end for each cell that is not empty. So an empty row costs the pointer to it, an empty
/// cell at most one word, a short text two words plus its characters.
class TCellStore {
 public:
  TCellStore() = default;
  TCellStore(const TCellStore& other);
  TCellStore& operator=(const TCellStore& other);
  TCellStore(TCellStore&&) noexcept = default;
  TCellStore& operator=(TCellStore&&) noexcept = default;

  /// Rows that have a place: the last one stored + 1.
  size_t Rows() const { return rows_.size(); }
  /// The text of (col, row); empty for a cell never stored. Valid until the store next changes.
  std::u16string_view Get(size_t col, size_t row) const {
    if (row >= rows_.size() || rows_[row] == nullptr) return {};
    const uint32_t* record = rows_[row];
    const uint32_t count = record[0] >> 1;
    if ((record[0] & kSparse) == 0) {
      if (col >= count) return {};
      const uint32_t begin = col == 0 ? 0 : record[col];
      return {Units(record, count) + begin, record[col + 1] - begin};
    }
    return GetSparse(record, count, col);
  }
  /// The cells of `row` up to its last one that is not empty.
  size_t Width(size_t row) const;
  /// Appends the cells of `row` to `texts`, empty ones included, up to its last one that is
  /// not empty.
  void ReadRow(size_t row, TRowTexts& texts) const;
  /// Replaces the cells of `row` by `texts` (empty ones at the end are not kept).
  void PutRow(size_t row, const TRowTexts& texts);
  /// Replaces the cells of `row` by those of row `from` of `other`.
  void CopyRow(size_t row, const TCellStore& other, size_t from);
  /// Takes the memory of `other`'s rows over: its row `i` becomes row `first + i` where
  /// `take(first + i)` says so; `other` is empty afterwards.
  template <typename F>
  void AdoptRows(size_t first, TCellStore& other, F&& take) {
    Reserve(first + other.rows_.size());
    for (size_t i = 0; i < other.rows_.size(); ++i) {
      if (other.rows_[i] == nullptr || !take(first + i)) continue;
      Place(first + i, other.rows_[i]);
    }
    for (auto& block : other.blocks_) blocks_.push_back(std::move(block));
    other.blocks_.clear();
    block_words_ += other.block_words_;
    other.block_words_ = other.free_words_ = other.live_words_ = 0;
    other.next_ = nullptr;
    other.rows_.clear();
  }
  /// Whether `row` holds any cell.
  bool HasRow(size_t row) const { return row < rows_.size() && rows_[row] != nullptr; }
  void Reserve(size_t rows);
  void Clear() { *this = TCellStore(); }
  /// Bytes taken from the heap: the blocks and the row pointers.
  size_t MemoryBytes() const { return block_words_ * 4 + rows_.capacity() * sizeof(uint32_t*); }

 private:
  static constexpr uint32_t kSparse = 1;
  static constexpr size_t kBlockWords = size_t{1} << 20;  // 4 MB blocks

  static const char16_t* Units(const uint32_t* record, uint32_t count) {
    const bool sparse = (record[0] & kSparse) != 0;
    return reinterpret_cast<const char16_t*>(record + 1 + (sparse ? 2 * count : count));
  }
  static std::u16string_view GetSparse(const uint32_t* record, uint32_t count, size_t col);
  // Words of a record, header included.
  static size_t RecordWords(const uint32_t* record);
  uint32_t* Allocate(size_t words);
  void Place(size_t row, const uint32_t* record);
  void Retire(size_t row);
  void CompactIfWasteful();

  std::vector<const uint32_t*> rows_;  // null: no cells
  std::vector<std::unique_ptr<uint32_t[]>> blocks_;
  uint32_t* next_ = nullptr;  // free part of the newest block
  size_t free_words_ = 0;
  size_t block_words_ = 0;  // of all blocks
  size_t live_words_ = 0;   // in the records rows_ points to
};

/// The grid model: cell texts, sizes, hidden rows and columns, display and cell properties,
/// print settings and the CSV reader's settings.
class TDataGrid {
 public:
  using TLoadCellEvent = std::function<void(int ACol, int ARow, std::u16string& Value)>;
  using TFileProgressEvent = std::function<void(int16_t progress)>;
  using TFloatFormatEvent = std::function<void(int ACol, int ARow, std::u16string& FloatFormat)>;
  using TCellsChangedHandler = std::function<void(const TGridRect& cells)>;

  TDataGrid();

  // --- Cells ---

  /// Text of cell (col, row); empty for a cell never written. The text stays valid until a cell
  /// is next changed.
  std::u16string_view Cells(int col, int row) const {
    if (col < 0 || row < 0) RaiseOutOfRange();
    const auto c = static_cast<size_t>(col);
    if (row == hot_row_) return c < hot_.size() ? hot_[c] : std::u16string_view();
    return cells_.Get(c, static_cast<size_t>(row));
  }
  /// Stores the text of cell (col, row), also outside the current row and column counts.
  void SetCells(int col, int row, std::u16string_view text);
  /// Stores `texts` in the cells of row `row` from column `first_col` on, with the same result as
  /// SetCells on each in turn (a row not stored yet takes `texts` over).
  void SetRowCells(int first_col, int row, TRowTexts&& texts);
  /// Stores the cells of row `from` of `texts` in row `row` from column `first_col` on, as
  /// SetRowCells would.
  void SetRowCellsFrom(int first_col, int row, const TCellStore& texts, size_t from);
  /// Stores the rows of `texts` from row `first_row` on, from column `first_col`, as
  /// SetRowCellsFrom on each would; the memory of the rows that go in whole is taken over.
  void SetRowsFrom(int first_col, int first_row, TCellStore&& texts);
  /// Makes room for the texts of `count` rows ahead of filling them.
  void ReserveRows(int count);
  /// Bytes the cell texts take.
  size_t CellMemoryBytes() const;
  /// Empties every cell: texts, display properties, cell properties and comments, also those
  /// beyond the current counts. Sizes and settings stay.
  void ClearCells();

  // --- Rows and columns (displayed counts) ---

  int RowCount() const { return row_count_; }
  /// At least 1. Rows that fall out keep their texts for when the count grows again. Fixed
  /// rows shrink to RowCount − 1, but with FixedRowAlways one fixed row stays.
  void SetRowCount(int value);
  int ColCount() const { return col_count_; }
  /// At least 1; fixed columns shrink to ColCount − 1. Column texts are kept.
  void SetColCount(int value);
  int FixedRows() const { return fixed_rows_; }
  /// Clamped to 0 … RowCount − 1 (… RowCount with FixedRowAlways and one row).
  void SetFixedRows(int value);
  int FixedCols() const { return fixed_cols_; }
  /// Clamped to 0 … ColCount − 1.
  void SetFixedCols(int value);
  bool FixedRowAlways() const { return fixed_row_always_; }
  void SetFixedRowAlways(bool value);
  /// Footer rows at the bottom and fixed columns at the right; both count as fixed cells.
  int FixedFooters() const { return fixed_footers_; }
  void SetFixedFooters(int value);
  int FixedRightCols() const { return fixed_right_cols_; }
  void SetFixedRightCols(int value);

  // --- Hidden rows and columns (real indexes) ---

  /// Takes a displayed column out of the display; the last displayed column cannot be hidden.
  void HideColumn(int real_col);
  void UnHideColumn(int real_col);
  bool IsHiddenColumn(int real_col) const;
  int NumHiddenColumns() const { return static_cast<int>(hidden_cols_.size()); }
  /// Real index of displayed column `displ_col`.
  int RealColIndex(int displ_col) const;
  /// Displayed index of real column `real_col` (for a hidden one: where it would be shown).
  int DisplColIndex(int real_col) const;
  void HideRow(int real_row);
  void UnHideRow(int real_row);
  bool IsHiddenRow(int real_row) const;
  int NumHiddenRows() const { return static_cast<int>(hidden_rows_.size()); }
  int RealRowIndex(int displ_row) const;
  int DisplRowIndex(int real_row) const;

  // --- Sizes in pixels (real indexes) ---

  int DefaultRowHeight() const { return default_row_height_; }
  /// Also drops every row height set one by one.
  void SetDefaultRowHeight(int value);
  /// Height of the fixed rows.
  int FixedRowHeight() const { return fixed_row_height_; }
  void SetFixedRowHeight(int value);
  int RowHeights(int row) const;
  void SetRowHeights(int row, int height);
  int DefaultColWidth() const { return default_col_width_; }
  /// Also sets every column to that width (before stretching).
  void SetDefaultColWidth(int value);
  /// Width of column 0.
  int FixedColWidth() const { return ColWidths(0); }
  void SetFixedColWidth(int value);
  int ColWidths(int col) const;
  void SetColWidths(int col, int width);
  const TColumnSize& ColumnSize() const { return column_size_; }
  void SetColumnSize(const TColumnSize& value);
  /// Width that stretched columns share; 630 pixels when no window sized the grid.
  int ClientWidth() const { return client_width_; }
  void SetClientWidth(int value);

  // --- Display properties ---

  /// The cell as drawn: the fixed font and colour for fixed cells, else the grid's, with the
  /// cell's own font, colour and alignment over them.
  TCellDisplay CellDisplay(int col, int row) const;
  void SetCellFont(int col, int row, const TGridFont& font);
  void SetCellColor(int col, int row, TColor background);
  void SetCellAlignment(int col, int row, TAlignment horizontal, TVAlignment vertical);
  /// Whether the cell has display properties of its own (font, colour, alignment, borders or
  /// rotation); without them it shows as CellDisplay gives every cell of its kind.
  bool HasCellStyle(int col, int row) const { return FindStyle(col, row) != nullptr; }
  /// Whether any cell has a style of its own.
  bool HasAnyCellStyle() const { return !styles_.empty(); }
  /// The per-cell fixed test: footer rows and right-hand fixed columns.
  bool IsFixed(int col, int row) const;
  /// The parts of the fixed tests, by real index: the fixed rows at the top, the footer rows,
  /// the fixed columns at the left and the fixed columns at the right.
  bool IsHeaderRow(int row) const { return DisplRowIndex(row) < fixed_rows_; }
  bool IsFooterRow(int row) const {
    return fixed_footers_ > 0 && DisplRowIndex(row) >= row_count_ - fixed_footers_;
  }
  bool IsHeaderCol(int col) const { return DisplColIndex(col) < fixed_cols_; }
  bool IsRightFixedCol(int col) const {
    return fixed_right_cols_ > 0 && DisplColIndex(col) >= col_count_ - fixed_right_cols_;
  }
  /// Fixed rows and columns at the top and left, and the cells of `IsFixed`.
  bool IsFixedCell(int col, int row) const;
  TCellBorders CellBorders(int col, int row) const;
  void SetCellBorders(int col, int row, const TCellBorders& borders);
  /// Angle in degrees when the grid rotates the cell's text.
  std::optional<int> CellRotation(int col, int row) const;
  void SetCellRotation(int col, int row, std::optional<int> angle);

  // --- Cell properties, comments, links ---

  /// nullptr when the cell has no properties object.
  const TCellProperties* CellProperties(int col, int row) const;
  bool HasCellProperties(int col, int row) const { return CellProperties(col, row) != nullptr; }
  /// Whether any cell has cell properties.
  bool HasAnyCellProperties() const { return !properties_.empty(); }
  /// Merges `col_span` × `row_span` cells (both ≥ 1) from (col, row); blocks it overlaps are split.
  void MergeCells(int col, int row, int col_span, int row_span);
  /// Splits the merged block that (col, row) belongs to.
  void SplitCell(int col, int row);
  bool IsMergedCell(int col, int row) const;
  bool ReadOnly(int col, int row) const;
  void SetReadOnly(int col, int row, bool value);
  /// Comment text of a cell; empty: none.
  const std::u16string& Comment(int col, int row) const;
  void SetComment(int col, int row, std::u16string_view text);
  bool HasComment(int col, int row) const { return !Comment(col, row).empty(); }
  /// Address and description of a link in a cell text (`URLShow` decides about plain ones).
  TGridLink ExtractLink(std::u16string_view text) const;

  // --- Load origin of the CSV reader ---

  int SaveStartCol() const;
  int SaveStartRow() const;

  // --- Updates and notifications ---

  void BeginUpdate() { ++update_count_; }
  /// Ends one BeginUpdate; the outermost one notifies once when anything changed meanwhile.
  void EndUpdate();
  int UpdateCount() const { return update_count_; }
  /// Tells the listeners that `cells` changed (after the update when one runs).
  void CellsChanged(const TGridRect& cells);
  /// Returns an id for RemoveCellsChangedListener.
  int AddCellsChangedListener(TCellsChangedHandler handler);
  void RemoveCellsChangedListener(int id);

  // --- Settings without side effects ---

  // CSV reader.
  char16_t Delimiter = u'\0';  // 0: detected per load
  bool CSVMultilineCellImport = true;
  bool CSVTrimSpaces = true;
  bool LoadFirstRow = true;
  bool JavaCSV = false;
  bool SaveFixedCells = true;
  bool SaveFixedCols = false;
  bool SaveFixedRows = false;
  bool SaveHiddenCells = false;
  TLoadCellEvent OnLoadCell;
  TFileProgressEvent OnFileProgress;

  // Look.
  TGridFont Font;
  TGridFont FixedFont;
  TColor Color = clWindow;
  TColor FixedColor = clBtnFace;
  TColor FixedGradientTo = clNone;  // end colour of the fixed cells' gradient
  TAlignment DefaultAlignment = taLeftJustify;
  TVAlignment DefaultVAlignment = vtaTop;
  int CellMarginX = 2;  // text margins inside a cell, pixels
  int CellMarginY = 2;
  int GridLineWidth = 1;
  TColor GridLineColor = clSilver;
  uint32_t Options = kDefaultGridOptions;
  bool WordWrap = false;
  TGridDrawingStyle DrawingStyle = gdsThemed;
  TScrollStyle ScrollBars = ssBoth;

  // Numbers.
  TNumberFormatMode NumberFormatMode = nfmGrid;
  std::u16string FloatFormat = u"%g";
  TFloatFormatEvent OnGetFloatFormat;

  // Links.
  TColor URLColor = clBlue;
  bool URLShow = false;  // plain addresses (www.…, http://…) count as links

  TPrintSettings PrintSettings;

  /// The file the table was loaded from, which the export's messages about the table name;
  /// empty when none is known (they name the workbook file written then).
  std::string SourceFile;

 private:
  struct TCellStyle {
    std::optional<TGridFont> Font;
    std::optional<TColor> Color;
    std::optional<TAlignment> HAlign;
    std::optional<TVAlignment> VAlign;
    std::optional<TCellBorders> Borders;
    std::optional<int> Rotation;
  };

  [[noreturn]] static void RaiseOutOfRange();
  static uint64_t Key(int col, int row) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(row)) << 32) | static_cast<uint32_t>(col);
  }
  int RealColCount() const { return col_count_ + NumHiddenColumns(); }
  int RealRowCount() const { return row_count_ + NumHiddenRows(); }
  // Collects changed cells during an update, else tells the listeners at once.
  void Changed(const TGridRect& cells) {
    if (update_count_ > 0 && pending_) {
      pending_rect_.Left = std::min(pending_rect_.Left, cells.Left);
      pending_rect_.Top = std::min(pending_rect_.Top, cells.Top);
      pending_rect_.Right = std::max(pending_rect_.Right, cells.Right);
      pending_rect_.Bottom = std::max(pending_rect_.Bottom, cells.Bottom);
    } else {
      ChangedFirst(cells);
    }
  }
  void ChangedFirst(const TGridRect& cells);
  void ChangedAll();
  void ApplyFixedLimits();
  void DropHiddenBeyond(std::vector<int>& hidden, int displayed_count);
  void Restretch();
  TCellStyle& StyleOf(int col, int row);
  const TCellStyle* FindStyle(int col, int row) const;

  // Stores the row being changed cell by cell, if any, with the others.
  void StoreHotRow();
  // Row `row` for changing cell by cell: the hot row from now on.
  TRowTexts& HotRow(int row);

  TCellStore cells_;
  // The row SetCells changed last, kept apart until another row changes so that filling a row
  // cell by cell does not store it anew for each cell.
  int hot_row_ = -1;
  TRowTexts hot_;
  int row_count_ = 10;
  int col_count_ = 5;
  int fixed_rows_ = 1;
  int fixed_cols_ = 1;
  bool fixed_row_always_ = false;
  int fixed_footers_ = 0;
  int fixed_right_cols_ = 0;
  std::vector<int> hidden_cols_;  // sorted real indexes
  std::vector<int> hidden_rows_;

  int default_row_height_ = 24;
  int fixed_row_height_ = 24;
  std::map<int, int> row_heights_;  // heights set one by one
  int default_col_width_ = 64;
  std::vector<int> col_widths_;  // by real column; missing entries: the default width
  TColumnSize column_size_;
  int client_width_ = 630;

  std::unordered_map<uint64_t, TCellStyle> styles_;
  std::unordered_map<uint64_t, TCellProperties> properties_;
  std::unordered_map<uint64_t, std::u16string> comments_;

  int update_count_ = 0;
  bool pending_ = false;
  TGridRect pending_rect_;
  int next_listener_id_ = 1;
  std::vector<std::pair<int, TCellsChangedHandler>> listeners_;
};

/// Gives `grid` the settings the main window gives its grid `DataGrid1`: 5 × 10 cells with one
/// fixed header row that stays, rows of 22 pixels, all columns stretched over the client width,
/// Tahoma fonts of 11 pixels (bold in the header), float format "%.2f", classic drawing.
void ApplyWindowGridSettings(TDataGrid& grid);

}  // namespace quarvel
