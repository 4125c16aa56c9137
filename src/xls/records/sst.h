#pragma once

// The shared string table (SST with its CONTINUE records and the EXTSST index) and the LABELSST
// cell record that refers to it.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xls/records/base_record.h"
#include "xls/records/cell_records.h"
#include "xls/records/excel_string.h"

namespace quarvel {

class TSSTRecord;

/// Layout of an entry in the string pool: a header kept for the table's own use, then the
/// string's file form with a 16-bit length. The reference count is 32 bits wide so that a text
/// shared by more than 65,535 cells keeps its count.
namespace sst_entry {
inline constexpr size_t kRefs = 0;       // 32-bit reference count
inline constexpr size_t kStreamPos = 4;  // 32-bit stream position, set when written
// 16-bit offset of the string in its SST or CONTINUE record, record header included.
inline constexpr size_t kRecordOffset = 8;
inline constexpr size_t kPosInTable = 10;  // 32-bit index in the written SST
inline constexpr size_t kHeaderSize = 14;  // the file form (cch, grbit, ...) starts here
}  // namespace sst_entry

/// Read view of one pool entry; valid until the table next grows.
class TSSTEntry {
 public:
  explicit TSSTEntry(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint32_t Refs() const;
  uint32_t StreamPos() const;
  uint16_t RecordOffset() const;
  uint32_t PosInTable() const;
  /// The string as the SST holds it: cch, grbit, [cRun], [cbExtRst], characters, runs, phonetic.
  std::span<const uint8_t> FileForm() const { return bytes_.subspan(sst_entry::kHeaderSize); }
  uint8_t OptionFlags() const;
  /// The text, 8-bit characters widened.
  std::u16string Text() const;
  TRTFRunList Runs() const;

 private:
  std::span<const uint8_t> bytes_;
};

/// The workbook's shared string table: every distinct string once, in a byte pool, with a list
/// of pool offsets kept sorted (shorter file form first, then by its bytes) and a reference
/// count per entry. Entries are never moved; LABELSST records keep pool offsets.
class TSST {
 public:
  TSST() = default;
  TSST(const TSST&) = delete;
  TSST& operator=(const TSST&) = delete;

  /// Adds one reference to the string `text` with `runs`, adding an entry when it is new;
  /// returns the entry's list position. Fails on texts longer than 65,535 characters.
  size_t AddString(std::u16string_view text, const TRTFRunList& runs = {});
  /// As AddString, but returns the entry's pool offset, found through a hash index: the way
  /// cells take their strings.
  uint32_t AddStringEntry(std::u16string_view text, const TRTFRunList& runs = {});
  /// Finds the plain string `text` (no runs); `index` gets its list position.
  bool Find(std::u16string_view text, size_t& index) const;
  /// Appends the strings of a loaded SST record in file order, with no references.
  void Load(const TSSTRecord& record);
  /// Restores the list order after loading.
  void Sort();
  /// Drops the strings no cell refers to.
  void FixRefs();
  /// Bytes SaveToStream writes: SST, CONTINUEs and EXTSST.
  int64_t TotalSize() const;
  /// Writes SST, CONTINUEs and EXTSST; records where each string went.
  void SaveToStream(TRecordStream& stream);
  /// Writes the EXTSST index of the table last written.
  void WriteExtSST(TRecordStream& stream) const;
  /// The entry at pool offset `entry`.
  TSSTEntry GetEntry(uint32_t entry) const;
  /// The list position the entry at pool offset `entry` was last written at.
  uint32_t PosInTable(uint32_t entry) const;

  /// Number of strings in the list.
  size_t Count() const { return FList.size() + FPending.size(); }
  /// Pool offset of the entry at list position `index`.
  uint32_t EntryAt(size_t index) const;
  std::u16string GetString(size_t index) const { return GetEntry(EntryAt(index)).Text(); }
  TRichString GetRichString(size_t index) const;
  uint32_t GetRefs(size_t index) const { return GetEntry(EntryAt(index)).Refs(); }
  /// Sum of all references: the cstTotal written.
  uint64_t TotalRefs() const;

  /// One more / one less reference to the entry at pool offset `entry`.
  void AddRef(uint32_t entry);
  void ReleaseRef(uint32_t entry);
  /// The workbook goes with its cells: ReleaseRef no longer counts, so that hundreds of
  /// thousands of text cells going do not each touch their entry.
  void StopCounting() { FCounting = false; }

 private:
  std::span<const uint8_t> FileFormAt(uint32_t entry) const;
  std::vector<uint32_t>::const_iterator LowerBound(std::span<const uint8_t> form) const;

  /// Adds a new entry (a form not in the table) with one reference; returns its pool offset.
  uint32_t AppendEntry(std::span<const uint8_t> form);
  /// Merges the entries added since the last call into the ordered list.
  void Settle() const;
  static std::string_view AsKey(std::span<const uint8_t> form);
  /// Whether the entry's form is the one AddString builds for `text` without runs.
  bool IsPlainFormOf(uint32_t entry, std::u16string_view text) const;

  static uint32_t HashForm(std::span<const uint8_t> form);
  /// The index's entry for `form` (hash `hash`); -1 when there is none.
  int64_t IndexFind(std::span<const uint8_t> form, uint32_t hash) const;
  /// Adds `entry` to the index, growing it to keep it at most half full.
  void IndexAdd(uint32_t hash, uint32_t entry);

  std::vector<uint8_t> FMemSST;  // the pool; its size is the used size
  bool FCounting = true;         // false once the workbook goes
  // Pool offsets in list order. New entries wait in FPending, in the order added, until
  // something needs list positions: one sort and merge then instead of an insert per entry,
  // which would make adding n distinct texts cost n².
  mutable std::vector<uint32_t> FList;
  mutable std::vector<uint32_t> FPending;
  // File form -> pool offset, while FIndexValid; rebuilt on demand. Open addressing over
  // (hash, entry + 1) pairs, 0 for a free slot: no allocation per string.
  std::vector<std::pair<uint32_t, uint32_t>> FIndex;
  size_t FIndexUsed = 0;
  bool FIndexValid = false;
  std::vector<uint8_t> FFormScratch;
  // The entries of the plain texts last taken, by a cheap hash of the text (entry + 1, 0 for
  // none), valid with the index: the texts of a sheet repeat a few, and a text found here
  // needs neither its file form built nor the index.
  static constexpr size_t kRecentTexts = 256;
  std::array<uint32_t, kRecentTexts> FRecent{};
};

/// SST (0x00FC) as read; used only to fill the table.
class TSSTRecord : public TRecordCopy<TSSTRecord, TBaseRecord> {
 public:
  static constexpr uint16_t kId = rid::kSST;
  /// Fails when the data cannot hold cstTotal and cstUnique.
  TSSTRecord(uint16_t id, TRecordData data);
  /// cstUnique: the number of strings that follow.
  uint32_t Count() const { return GetLongWord(4); }
  friend class TRecordCopy<TSSTRecord, TBaseRecord>;
};

/// LABELSST (0x00FD): a text cell; rw, col, ixfe, isst. Holds one reference to its entry for as
/// long as it exists.
class TLabelSSTRecord : public TRecordCopy<TLabelSSTRecord, TCellRecord> {
 public:
  static constexpr uint16_t kId = rid::kLabelSst;
  static constexpr size_t kDataSize = 10;

  /// A loaded record; AttachToSST links it to its string.
  TLabelSSTRecord(uint16_t id, TRecordData data);
  ~TLabelSSTRecord() override;
  TLabelSSTRecord& operator=(const TLabelSSTRecord&) = delete;

  /// A new cell of `sst` without text yet; SetAsString gives it one.
  static std::unique_ptr<TLabelSSTRecord> CreateFromData(uint16_t row, uint16_t col, uint16_t xf,
                                                         TSST& sst);
  /// Takes the string at the loaded isst; fails when the table has no such position.
  void AttachToSST(TSST& sst);

  std::u16string GetAsString() const;
  void SetAsString(std::u16string_view value);
  TRichString GetAsRichString() const;
  void SetAsRichString(const TRichString& value);

  /// The text.
  TXlsValue GetValue() const override;
  /// Takes a text; fails for any other kind of value.
  void SetValue(const TXlsValue& value) override;

  /// Pool offset of the entry, or -1 while the cell has none.
  int64_t SSTEntry() const { return pSSTEntry; }
  const TSST* SST() const { return FSST; }

  /// Writes the record with isst set to where its string went in the written table.
  void SaveToStream(TRecordStream& workbook) const override;
  /// The record as SaveToStream writes it, header included, into `out` (kDataSize + 4 bytes),
  /// for the usual record: one of kDataSize bytes with a string and no CONTINUE. False, with
  /// nothing written, for any other.
  bool WritePlain(uint8_t* out) const;

 protected:
  TLabelSSTRecord(const TLabelSSTRecord& other);  // shares the entry, one more reference
  friend class TRecordCopy<TLabelSSTRecord, TCellRecord>;

 private:
  TLabelSSTRecord(const TNewCellData& cell, TSST& sst) : TRecordCopy(kId, cell), FSST(&sst) {}
  void SetEntry(std::u16string_view text, const TRTFRunList& runs);

  TSST* FSST = nullptr;
  int64_t pSSTEntry = -1;
};

}  // namespace quarvel
