#include "grid/data_grid.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/error.h"
#include "common/messages.h"

namespace quarvel {
namespace {

void CheckCell(int col, int row) {
  if (col < 0 || row < 0) RaiseError("%s", msg::kArgumentOutOfRange);
}

char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? c + (u'a' - u'A') : c; }

std::u16string LowerAscii(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = LowerAscii(c);
  return out;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
  }
  return true;
}

bool Contains(const std::vector<int>& sorted, int value) {
  return std::binary_search(sorted.begin(), sorted.end(), value);
}

int RealIndex(const std::vector<int>& hidden, int displayed) {
  int real = displayed;
  for (int h : hidden) {
    if (h > real) break;
    ++real;
  }
  return real;
}

int DisplayedIndex(const std::vector<int>& hidden, int real) {
  return real -
         static_cast<int>(std::lower_bound(hidden.begin(), hidden.end(), real) - hidden.begin());
}

}  // namespace

TDataGrid::TDataGrid() {
  FixedFont.Name = u"Tahoma";
  PrintSettings.HeaderFont = Font;
  PrintSettings.FooterFont = Font;
}

// --- Cells ---

void TRowTexts::Set(size_t i, std::u16string_view text) {
  const uint32_t begin = i == 0 ? 0 : ends_[i - 1];
  const uint32_t end = ends_[i];
  text_.replace(begin, end - begin, text.data(), text.size());  // copes with `text` inside text_
  const uint32_t delta = static_cast<uint32_t>(text.size()) - (end - begin);  // modulo 2^32
  if (delta == 0) return;
  for (size_t j = i; j < ends_.size(); ++j) ends_[j] += delta;
}

void TDataGrid::RaiseOutOfRange() { RaiseError("%s", msg::kArgumentOutOfRange); }

// --- Cell store ---

TCellStore::TCellStore(const TCellStore& other) {
  rows_.reserve(other.rows_.size());
  for (size_t row = 0; row < other.rows_.size(); ++row) CopyRow(row, other, row);
}

TCellStore& TCellStore::operator=(const TCellStore& other) {
  if (this != &other) *this = TCellStore(other);
  return *this;
}

std::u16string_view TCellStore::GetSparse(const uint32_t* record, uint32_t count, size_t col) {
  const uint32_t* pairs = record + 1;  // column, end
  size_t at = count;
  if (col < count && pairs[2 * col] == col) {
    at = col;  // every cell up to here holds a text
  } else {
    size_t low = 0;
    size_t high = count;
    while (low < high) {
      const size_t mid = (low + high) / 2;
      if (pairs[2 * mid] < col) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    if (low == count || pairs[2 * low] != col) return {};
    at = low;
  }
  const uint32_t begin = at == 0 ? 0 : pairs[2 * at - 1];
  return {Units(record, count) + begin, pairs[2 * at + 1] - begin};
}

size_t TCellStore::RecordWords(const uint32_t* record) {
  const uint32_t count = record[0] >> 1;
  const size_t entries = (record[0] & kSparse) != 0 ? 2 * size_t{count} : count;
  const size_t units = count == 0 ? 0 : record[entries];
  return 1 + entries + (units + 1) / 2;
}

size_t TCellStore::Width(size_t row) const {
  if (row >= rows_.size() || rows_[row] == nullptr) return 0;
  const uint32_t* record = rows_[row];
  const uint32_t count = record[0] >> 1;
  if ((record[0] & kSparse) == 0 || count == 0) return count;
  return size_t{record[1 + 2 * (count - 1)]} + 1;
}

void TCellStore::ReadRow(size_t row, TRowTexts& texts) const {
  const size_t width = Width(row);
  if (width == 0) return;
  const size_t base = texts.size();
  const uint32_t* record = rows_[row];
  const uint32_t count = record[0] >> 1;
  texts.Reserve(base + width, RecordWords(record) * 2);
  const char16_t* units = Units(record, count);
  if ((record[0] & kSparse) == 0) {
    for (size_t col = 0; col < count; ++col) {
      const uint32_t begin = col == 0 ? 0 : record[col];
      texts.Append({units + begin, record[col + 1] - begin});
    }
    return;
  }
  uint32_t begin = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t col = record[1 + 2 * i];
    const uint32_t end = record[2 + 2 * i];
    texts.Resize(base + col);
    texts.Append({units + begin, end - begin});
    begin = end;
  }
}

uint32_t* TCellStore::Allocate(size_t words) {
  if (words > kBlockWords / 8) {
    // A large record gets a block of its own; the newest block stays in use for the next ones.
    blocks_.push_back(std::make_unique_for_overwrite<uint32_t[]>(words));
    block_words_ += words;
    return blocks_.back().get();
  }
  if (words > free_words_) {
    blocks_.push_back(std::make_unique_for_overwrite<uint32_t[]>(kBlockWords));
    block_words_ += kBlockWords;
    next_ = blocks_.back().get();
    free_words_ = kBlockWords;
  }
  uint32_t* record = next_;
  next_ += words;
  free_words_ -= words;
  return record;
}

void TCellStore::Retire(size_t row) {
  if (row < rows_.size() && rows_[row] != nullptr) {
    live_words_ -= RecordWords(rows_[row]);
    rows_[row] = nullptr;
  }
}

void TCellStore::Place(size_t row, const uint32_t* record) {
  Retire(row);
  if (row >= rows_.size()) rows_.resize(row + 1, nullptr);
  rows_[row] = record;
  live_words_ += RecordWords(record);
}

void TCellStore::CompactIfWasteful() {
  // Rows stored anew leave their old records behind; once those outweigh the live ones, the
  // live ones move into new blocks.
  const size_t waste = block_words_ - free_words_ - live_words_;
  if (waste <= live_words_ || waste < kBlockWords) return;
  TCellStore compact;
  compact.rows_.reserve(rows_.capacity());
  for (size_t row = 0; row < rows_.size(); ++row) compact.CopyRow(row, *this, row);
  *this = std::move(compact);
}

void TCellStore::PutRow(size_t row, const TRowTexts& texts) {
  const uint32_t* ends = texts.Ends();
  size_t width = texts.size();
  while (width > 0 && ends[width - 1] == (width >= 2 ? ends[width - 2] : 0)) --width;
  if (width == 0) {
    Retire(row);
    return;
  }
  CompactIfWasteful();
  size_t filled = 0;
  uint32_t previous = 0;
  for (size_t col = 0; col < width; ++col) {
    filled += ends[col] != previous ? 1 : 0;
    previous = ends[col];
  }
  const size_t units = ends[width - 1];
  // Dense while that takes no more words than a column and an end per filled cell.
  const bool sparse = 2 * filled < width;
  const size_t count = sparse ? filled : width;
  const size_t entries = sparse ? 2 * count : count;
  uint32_t* record = Allocate(1 + entries + (units + 1) / 2);
  record[0] = static_cast<uint32_t>(count << 1) | (sparse ? kSparse : 0);
  std::memcpy(record + 1 + entries, texts.Units(), units * sizeof(char16_t));
  if (!sparse) {
    std::memcpy(record + 1, ends, width * sizeof(uint32_t));
  } else {
    uint32_t* entry = record + 1;
    previous = 0;
    for (size_t col = 0; col < width; ++col) {
      if (ends[col] == previous) continue;
      *entry++ = static_cast<uint32_t>(col);
      *entry++ = previous = ends[col];
    }
  }
  Place(row, record);
}

void TCellStore::CopyRow(size_t row, const TCellStore& other, size_t from) {
  if (from >= other.rows_.size() || other.rows_[from] == nullptr) {
    Retire(row);
    return;
  }
  CompactIfWasteful();
  const uint32_t* source = other.rows_[from];
  const size_t words = RecordWords(source);
  uint32_t* record = Allocate(words);
  std::memcpy(record, source, words * sizeof(uint32_t));
  Place(row, record);
}

void TCellStore::Reserve(size_t rows) {
  if (rows > rows_.capacity()) rows_.reserve(rows);
}

// --- Cells ---

void TDataGrid::SetCells(int col, int row, std::u16string_view text) {
  CheckCell(col, row);
  const auto c = static_cast<size_t>(col);
  // `text` may lie in the grid: it is copied before the grid changes.
  const auto store = [&](TRowTexts& cells) {
    if (c < cells.size()) {
      cells.Set(c, text);
    } else {
      cells.Resize(c);
      cells.Append(text);
    }
  };
  if (row == hot_row_) {
    if (text.empty() && c >= hot_.size()) return;  // nothing stored there: nothing changes
    store(hot_);
  } else {
    if (text.empty() && c >= cells_.Width(static_cast<size_t>(row))) return;
    TRowTexts cells;
    cells_.ReadRow(static_cast<size_t>(row), cells);
    store(cells);
    StoreHotRow();
    hot_ = std::move(cells);
    hot_row_ = row;
  }
  Changed({col, row, col, row});
}

void TDataGrid::StoreHotRow() {
  if (hot_row_ < 0) return;
  cells_.PutRow(static_cast<size_t>(hot_row_), hot_);
  hot_row_ = -1;
  hot_ = TRowTexts();
}

void TDataGrid::SetRowCells(int first_col, int row, TRowTexts&& texts) {
  CheckCell(first_col, row);
  StoreHotRow();
  const auto r = static_cast<size_t>(row);
  const auto first = static_cast<size_t>(first_col);
  // SetCells changes the cells already stored and those given a text.
  const size_t stored = cells_.Width(r);
  auto changes = [&](size_t i) { return first + i < stored || !texts[i].empty(); };
  size_t end = texts.size();
  while (end > 0 && !changes(end - 1)) --end;
  if (end == 0) return;
  size_t begin = 0;
  while (!changes(begin)) ++begin;
  if (stored == 0 && first == 0) {
    // Nothing stored in the row yet: it becomes the texts up to the last one that is not empty.
    cells_.PutRow(r, texts);
  } else {
    // The row again: its cells before the changed ones (empty ones up to them), the changed
    // ones, and its cells after them.
    TRowTexts merged;
    merged.Reserve(std::max(stored, first + end), 0);
    for (size_t j = 0; j < first + begin; ++j) merged.Append(cells_.Get(j, r));
    for (size_t i = begin; i < end; ++i) merged.Append(texts[i]);
    for (size_t j = first + end; j < stored; ++j) merged.Append(cells_.Get(j, r));
    cells_.PutRow(r, merged);
  }
  Changed({first_col + static_cast<int>(begin), row, first_col + static_cast<int>(end) - 1, row});
}

void TDataGrid::SetRowCellsFrom(int first_col, int row, const TCellStore& texts, size_t from) {
  CheckCell(first_col, row);
  StoreHotRow();
  const auto r = static_cast<size_t>(row);
  const size_t width = texts.Width(from);
  if (first_col != 0 || cells_.Width(r) != 0) {
    TRowTexts row_texts;
    texts.ReadRow(from, row_texts);
    SetRowCells(first_col, row, std::move(row_texts));
    return;
  }
  if (width == 0) return;
  size_t begin = 0;
  while (texts.Get(begin, from).empty()) ++begin;
  cells_.CopyRow(r, texts, from);
  Changed({static_cast<int>(begin), row, static_cast<int>(width) - 1, row});
}

void TDataGrid::SetRowsFrom(int first_col, int first_row, TCellStore&& texts) {
  CheckCell(first_col, first_row);
  StoreHotRow();
  const auto first = static_cast<size_t>(first_row);
  const size_t rows = texts.Rows();
  // Rows that go into empty rows from column 0 are taken over as they are; the others are
  // merged cell by cell first, while `texts` still owns its memory.
  std::vector<bool> whole(rows, false);
  for (size_t i = 0; i < rows; ++i) {
    if (!texts.HasRow(i)) continue;
    const size_t row = first + i;
    if (first_col == 0 && cells_.Width(row) == 0) {
      whole[i] = true;
    } else {
      SetRowCellsFrom(first_col, static_cast<int>(row), texts, i);
    }
  }
  cells_.AdoptRows(first, texts, [&](size_t row) { return whole[row - first]; });
  for (size_t i = 0; i < rows; ++i) {
    if (!whole[i]) continue;
    const size_t row = first + i;
    const size_t width = cells_.Width(row);
    size_t begin = 0;
    while (cells_.Get(begin, row).empty()) ++begin;
    Changed({static_cast<int>(begin), static_cast<int>(row), static_cast<int>(width) - 1,
             static_cast<int>(row)});
  }
}

void TDataGrid::ReserveRows(int count) {
  if (count > 0) cells_.Reserve(static_cast<size_t>(count));
}

size_t TDataGrid::CellMemoryBytes() const { return cells_.MemoryBytes(); }

// --- Rows and columns ---

void TDataGrid::ClearCells() {
  cells_.Clear();
  hot_row_ = -1;
  hot_ = TRowTexts();
  styles_.clear();
  properties_.clear();
  comments_.clear();
  ChangedAll();
}

void TDataGrid::SetRowCount(int value) {
  value = std::max(value, 1);
  if (value == row_count_) return;
  row_count_ = value;
  DropHiddenBeyond(hidden_rows_, row_count_);
  ApplyFixedLimits();
  ChangedAll();
}

void TDataGrid::SetColCount(int value) {
  value = std::max(value, 1);
  if (value == col_count_) return;
  col_count_ = value;
  DropHiddenBeyond(hidden_cols_, col_count_);
  ApplyFixedLimits();
  if (col_widths_.size() > static_cast<size_t>(RealColCount())) col_widths_.resize(RealColCount());
  Restretch();
  ChangedAll();
}

void TDataGrid::SetFixedRows(int value) {
  const int limit = fixed_row_always_ ? std::max(1, row_count_ - 1) : row_count_ - 1;
  value = std::clamp(value, 0, limit);
  if (value == fixed_rows_) return;
  fixed_rows_ = value;
  ChangedAll();
}

void TDataGrid::SetFixedCols(int value) {
  value = std::clamp(value, 0, col_count_ - 1);
  if (value == fixed_cols_) return;
  fixed_cols_ = value;
  ChangedAll();
}

void TDataGrid::SetFixedRowAlways(bool value) {
  fixed_row_always_ = value;
  ApplyFixedLimits();
}

void TDataGrid::SetFixedFooters(int value) {
  fixed_footers_ = std::max(value, 0);
  ChangedAll();
}

void TDataGrid::SetFixedRightCols(int value) {
  fixed_right_cols_ = std::max(value, 0);
  ChangedAll();
}

void TDataGrid::ApplyFixedLimits() {
  // A grid keeps at least one scrollable row and column, unless FixedRowAlways keeps the header.
  if (fixed_rows_ > 0 && fixed_rows_ >= row_count_) {
    fixed_rows_ = fixed_row_always_ ? std::max(1, row_count_ - 1) : row_count_ - 1;
  }
  if (fixed_cols_ > 0 && fixed_cols_ >= col_count_) fixed_cols_ = col_count_ - 1;
}

void TDataGrid::DropHiddenBeyond(std::vector<int>& hidden, int displayed_count) {
  // Hidden columns (rows) past the new end leave the grid with the columns around them.
  while (!hidden.empty() && hidden.back() >= displayed_count + static_cast<int>(hidden.size())) {
    hidden.pop_back();
  }
}

// --- Hidden rows and columns ---

void TDataGrid::HideColumn(int real_col) {
  if (real_col < 0 || real_col >= RealColCount()) RaiseError("%s", msg::kArgumentOutOfRange);
  if (IsHiddenColumn(real_col)) return;
  if (col_count_ == 1) RaiseError("%s", msg::kArgumentOutOfRange);
  hidden_cols_.insert(std::upper_bound(hidden_cols_.begin(), hidden_cols_.end(), real_col),
                      real_col);
  --col_count_;
  ApplyFixedLimits();
  Restretch();
  ChangedAll();
}

void TDataGrid::UnHideColumn(int real_col) {
  const auto it = std::lower_bound(hidden_cols_.begin(), hidden_cols_.end(), real_col);
  if (it == hidden_cols_.end() || *it != real_col) return;
  hidden_cols_.erase(it);
  ++col_count_;
  Restretch();
  ChangedAll();
}

bool TDataGrid::IsHiddenColumn(int real_col) const { return Contains(hidden_cols_, real_col); }
int TDataGrid::RealColIndex(int displ_col) const { return RealIndex(hidden_cols_, displ_col); }
int TDataGrid::DisplColIndex(int real_col) const { return DisplayedIndex(hidden_cols_, real_col); }

void TDataGrid::HideRow(int real_row) {
  if (real_row < 0 || real_row >= RealRowCount()) RaiseError("%s", msg::kArgumentOutOfRange);
  if (IsHiddenRow(real_row)) return;
  if (row_count_ == 1) RaiseError("%s", msg::kArgumentOutOfRange);
  hidden_rows_.insert(std::upper_bound(hidden_rows_.begin(), hidden_rows_.end(), real_row),
                      real_row);
  --row_count_;
  ApplyFixedLimits();
  ChangedAll();
}

void TDataGrid::UnHideRow(int real_row) {
  const auto it = std::lower_bound(hidden_rows_.begin(), hidden_rows_.end(), real_row);
  if (it == hidden_rows_.end() || *it != real_row) return;
  hidden_rows_.erase(it);
  ++row_count_;
  ChangedAll();
}

bool TDataGrid::IsHiddenRow(int real_row) const { return Contains(hidden_rows_, real_row); }
int TDataGrid::RealRowIndex(int displ_row) const { return RealIndex(hidden_rows_, displ_row); }
int TDataGrid::DisplRowIndex(int real_row) const { return DisplayedIndex(hidden_rows_, real_row); }

// --- Sizes ---

void TDataGrid::SetDefaultRowHeight(int value) {
  default_row_height_ = std::max(value, 0);
  row_heights_.clear();
  ChangedAll();
}

void TDataGrid::SetFixedRowHeight(int value) {
  fixed_row_height_ = std::max(value, 0);
  ChangedAll();
}

int TDataGrid::RowHeights(int row) const {
  CheckCell(0, row);
  const auto it = row_heights_.find(row);
  if (it != row_heights_.end()) return it->second;
  return DisplRowIndex(row) < fixed_rows_ ? fixed_row_height_ : default_row_height_;
}

void TDataGrid::SetRowHeights(int row, int height) {
  CheckCell(0, row);
  row_heights_[row] = std::max(height, 0);
  ChangedAll();
}

void TDataGrid::SetDefaultColWidth(int value) {
  default_col_width_ = std::max(value, 0);
  col_widths_.assign(static_cast<size_t>(RealColCount()), default_col_width_);
  Restretch();
  ChangedAll();
}

void TDataGrid::SetFixedColWidth(int value) { SetColWidths(0, value); }

int TDataGrid::ColWidths(int col) const {
  CheckCell(col, 0);
  const auto c = static_cast<size_t>(col);
  return c < col_widths_.size() ? col_widths_[c] : default_col_width_;
}

void TDataGrid::SetColWidths(int col, int width) {
  CheckCell(col, 0);
  const auto c = static_cast<size_t>(col);
  if (c >= col_widths_.size()) col_widths_.resize(c + 1, default_col_width_);
  col_widths_[c] = std::max(width, 0);
  Restretch();
  ChangedAll();
}

void TDataGrid::SetColumnSize(const TColumnSize& value) {
  column_size_ = value;
  Restretch();
  ChangedAll();
}

void TDataGrid::SetClientWidth(int value) {
  client_width_ = std::max(value, 0);
  Restretch();
  ChangedAll();
}

void TDataGrid::Restretch() {
  if (!column_size_.Stretch) return;
  const int real_count = RealColCount();
  if (col_widths_.size() < static_cast<size_t>(real_count)) {
    col_widths_.resize(static_cast<size_t>(real_count), default_col_width_);
  }
  const int last_shown = RealColIndex(col_count_ - 1);
  if (column_size_.StretchAll) {
    // Equal shares; the last displayed column takes what the division leaves over.
    const int share = client_width_ / col_count_;
    for (int c = 0; c < real_count; ++c) {
      if (!IsHiddenColumn(c)) col_widths_[c] = share;
    }
    col_widths_[last_shown] = client_width_ - share * (col_count_ - 1);
    return;
  }
  int others = 0;
  for (int c = 0; c < real_count; ++c) {
    if (c != last_shown && !IsHiddenColumn(c)) others += col_widths_[c];
  }
  if (client_width_ - others > 0) col_widths_[last_shown] = client_width_ - others;
}

// --- Display properties ---

TDataGrid::TCellStyle& TDataGrid::StyleOf(int col, int row) {
  CheckCell(col, row);
  return styles_[Key(col, row)];
}

const TDataGrid::TCellStyle* TDataGrid::FindStyle(int col, int row) const {
  CheckCell(col, row);
  if (styles_.empty()) return nullptr;  // the usual case: no cell has a style
  const auto it = styles_.find(Key(col, row));
  return it == styles_.end() ? nullptr : &it->second;
}

bool TDataGrid::IsFixed(int col, int row) const {
  CheckCell(col, row);
  return IsFooterRow(row) || IsRightFixedCol(col);
}

bool TDataGrid::IsFixedCell(int col, int row) const {
  return IsHeaderRow(row) || IsHeaderCol(col) || IsFixed(col, row);
}

TCellDisplay TDataGrid::CellDisplay(int col, int row) const {
  TCellDisplay d;
  const bool fixed = IsFixedCell(col, row);
  d.Font = fixed ? FixedFont : Font;
  d.Color = fixed ? FixedColor : Color;
  d.HAlign = DefaultAlignment;
  d.VAlign = DefaultVAlignment;
  if (const TCellStyle* s = FindStyle(col, row)) {
    if (s->Font) d.Font = *s->Font;
    if (s->Color) d.Color = *s->Color;
    if (s->HAlign) d.HAlign = *s->HAlign;
    if (s->VAlign) d.VAlign = *s->VAlign;
  }
  return d;
}

void TDataGrid::SetCellFont(int col, int row, const TGridFont& font) {
  StyleOf(col, row).Font = font;
  Changed({col, row, col, row});
}

void TDataGrid::SetCellColor(int col, int row, TColor background) {
  StyleOf(col, row).Color = background;
  Changed({col, row, col, row});
}

void TDataGrid::SetCellAlignment(int col, int row, TAlignment horizontal, TVAlignment vertical) {
  TCellStyle& s = StyleOf(col, row);
  s.HAlign = horizontal;
  s.VAlign = vertical;
  Changed({col, row, col, row});
}

TCellBorders TDataGrid::CellBorders(int col, int row) const {
  const TCellStyle* s = FindStyle(col, row);
  return s != nullptr && s->Borders ? *s->Borders : TCellBorders{};
}

void TDataGrid::SetCellBorders(int col, int row, const TCellBorders& borders) {
  StyleOf(col, row).Borders = borders;
  Changed({col, row, col, row});
}

std::optional<int> TDataGrid::CellRotation(int col, int row) const {
  const TCellStyle* s = FindStyle(col, row);
  return s != nullptr ? s->Rotation : std::nullopt;
}

void TDataGrid::SetCellRotation(int col, int row, std::optional<int> angle) {
  StyleOf(col, row).Rotation = angle;
  Changed({col, row, col, row});
}

// --- Cell properties, comments, links ---

const TCellProperties* TDataGrid::CellProperties(int col, int row) const {
  CheckCell(col, row);
  if (properties_.empty()) return nullptr;
  const auto it = properties_.find(Key(col, row));
  return it == properties_.end() ? nullptr : &it->second;
}

bool TDataGrid::IsMergedCell(int col, int row) const {
  const TCellProperties* p = CellProperties(col, row);
  return p != nullptr && (!p->IsBaseCell || p->CellSpanX > 0 || p->CellSpanY > 0);
}

void TDataGrid::MergeCells(int col, int row, int col_span, int row_span) {
  CheckCell(col, row);
  if (col_span < 1 || row_span < 1 || col_span - 1 > INT32_MAX - col ||
      row_span - 1 > INT32_MAX - row) {
    RaiseError("%s", msg::kArgumentOutOfRange);
  }
  for (int r = row; r < row + row_span; ++r) {
    for (int c = col; c < col + col_span; ++c) {
      if (IsMergedCell(c, r)) SplitCell(c, r);
    }
  }
  for (int r = row; r < row + row_span; ++r) {
    for (int c = col; c < col + col_span; ++c) {
      TCellProperties& p = properties_[Key(c, r)];
      const bool base = c == col && r == row;
      p.IsBaseCell = base;
      p.BaseCol = base ? -1 : col;
      p.BaseRow = base ? -1 : row;
      p.CellSpanX = base ? col_span - 1 : 0;
      p.CellSpanY = base ? row_span - 1 : 0;
    }
  }
  Changed({col, row, col + col_span - 1, row + row_span - 1});
}

void TDataGrid::SplitCell(int col, int row) {
  if (!IsMergedCell(col, row)) return;
  const TCellProperties& p = *CellProperties(col, row);
  const int base_col = p.IsBaseCell ? col : p.BaseCol;
  const int base_row = p.IsBaseCell ? row : p.BaseRow;
  const TCellProperties* base = CellProperties(base_col, base_row);
  const int span_x = base != nullptr ? base->CellSpanX : 0;
  const int span_y = base != nullptr ? base->CellSpanY : 0;
  for (int r = base_row; r <= base_row + span_y; ++r) {
    for (int c = base_col; c <= base_col + span_x; ++c) {
      const auto it = properties_.find(Key(c, r));
      if (it == properties_.end()) continue;
      if (it->second.ReadOnly) {
        it->second = TCellProperties{};
        it->second.ReadOnly = true;
      } else {
        properties_.erase(it);
      }
    }
  }
  Changed({base_col, base_row, base_col + span_x, base_row + span_y});
}

bool TDataGrid::ReadOnly(int col, int row) const {
  const TCellProperties* p = CellProperties(col, row);
  return p != nullptr && p->ReadOnly;
}

void TDataGrid::SetReadOnly(int col, int row, bool value) {
  CheckCell(col, row);
  properties_[Key(col, row)].ReadOnly = value;
}

const std::u16string& TDataGrid::Comment(int col, int row) const {
  static const std::u16string kNone;
  CheckCell(col, row);
  const auto it = comments_.find(Key(col, row));
  return it == comments_.end() ? kNone : it->second;
}

void TDataGrid::SetComment(int col, int row, std::u16string_view text) {
  CheckCell(col, row);
  if (text.empty()) {
    comments_.erase(Key(col, row));
  } else {
    comments_[Key(col, row)] = std::u16string(text);
  }
  Changed({col, row, col, row});
}

TGridLink TDataGrid::ExtractLink(std::u16string_view text) const {
  static constexpr std::array<std::u16string_view, 7> kSchemes = {
      u"file://", u"http://", u"https://", u"ftp://", u"ftps://", u"nntp://", u"mailto:"};
  static constexpr std::array<std::u16string_view, 7> kPlainStarts = {
      u"HTTP://", u"WWW.", u"MAILTO:", u"HTTPS://", u"NNTP://", u"FILE://", u"FTP://"};
  TGridLink link;
  const std::u16string lower = LowerAscii(text);
  for (std::u16string_view scheme : kSchemes) {
    const size_t start = lower.find(scheme);
    if (start == std::u16string::npos) continue;
    size_t end = lower.find_first_of(u"\"'", start);
    if (end == std::u16string::npos) end = lower.size();
    link.Address = lower.substr(start, end - start);
    // An HTML anchor: its text is the description.
    if (lower.find(u"<a") != std::u16string::npos) {
      const size_t gt = lower.find(u'>', end);
      const size_t lt = gt == std::u16string::npos ? gt : lower.find(u'<', gt + 1);
      if (lt != std::u16string::npos)
        link.Description = std::u16string(text.substr(gt + 1, lt - gt - 1));
    }
    return link;
  }
  if (URLShow) {
    for (std::u16string_view start : kPlainStarts) {
      if (StartsWithNoCase(text, start)) {
        link.Address = std::u16string(text);
        link.Description = link.Address;
        break;
      }
    }
  }
  return link;
}

// --- Load origin ---

int TDataGrid::SaveStartCol() const {
  if (SaveFixedCells || SaveFixedCols) return 0;
  return fixed_cols_;
}

int TDataGrid::SaveStartRow() const {
  if (SaveFixedCells || SaveFixedRows) return 0;
  return fixed_rows_;
}

// --- Updates and notifications ---

void TDataGrid::EndUpdate() {
  if (update_count_ == 0) return;
  if (--update_count_ > 0 || !pending_) return;
  pending_ = false;
  CellsChanged(pending_rect_);
}

void TDataGrid::CellsChanged(const TGridRect& cells) {
  if (update_count_ > 0) {
    Changed(cells);
    return;
  }
  // A copy: a handler may add or remove listeners.
  const auto listeners = listeners_;
  for (const auto& [id, handler] : listeners) handler(cells);
}

void TDataGrid::ChangedFirst(const TGridRect& cells) {
  if (update_count_ == 0) {
    if (!listeners_.empty()) CellsChanged(cells);
    return;
  }
  pending_rect_ = cells;
  pending_ = true;
}

void TDataGrid::ChangedAll() {
  Changed({0, 0, std::max(RealColCount() - 1, 0), std::max(RealRowCount() - 1, 0)});
}

int TDataGrid::AddCellsChangedListener(TCellsChangedHandler handler) {
  const int id = next_listener_id_++;
  listeners_.emplace_back(id, std::move(handler));
  return id;
}

void TDataGrid::RemoveCellsChangedListener(int id) {
  std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

// --- The window's grid ---

void ApplyWindowGridSettings(TDataGrid& grid) {
  constexpr int kClientWidth = 630;  // the grid's client area at the window's initial size
  constexpr int kRowHeight = 22;
  constexpr int kFixedColWidth = 127;
  grid.BeginUpdate();
  grid.SetColCount(5);
  grid.SetRowCount(10);
  grid.SetFixedCols(0);
  grid.SetFixedRows(1);
  grid.SetFixedRowAlways(true);
  grid.SetDefaultRowHeight(kRowHeight);
  grid.SetFixedRowHeight(kRowHeight);
  grid.SetFixedColWidth(kFixedColWidth);
  grid.SetClientWidth(kClientWidth);
  grid.SetColumnSize({.Stretch = true, .StretchAll = true});
  grid.FloatFormat = u"%.2f";
  grid.Font = TGridFont{.Name = u"Tahoma", .Height = -11};
  grid.FixedFont = TGridFont{.Name = u"Tahoma", .Height = -11, .Bold = true};
  grid.DrawingStyle = gdsClassic;
  grid.ScrollBars = ssBoth;
  grid.Options = kDefaultGridOptions;
  grid.EndUpdate();
}

}  // namespace quarvel
