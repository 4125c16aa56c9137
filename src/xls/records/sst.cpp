#include "xls/records/sst.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/bytes.h"
#include "common/error.h"
#include "common/message_excerpt.h"
#include "common/messages.h"

namespace quarvel {

namespace {

constexpr size_t kWriteBufferSize = 4 + kMaxRecordData;  // header and data of one record
constexpr size_t kMinFreeForString = 32;  // a string never starts in less room than this
constexpr size_t kSstStart = 12;          // header, cstTotal, cstUnique
constexpr size_t kExtSstMinBucket = 8;
constexpr size_t kExtSstTarget = 128;  // aim for at most this many buckets

// Where the parts of a string's file form (16-bit cch) lie.
struct FormLayout {
  uint16_t cch = 0;
  uint8_t grbit = 0;
  size_t header = 3;  // cch, grbit, [cRun], [cbExtRst]
  size_t chars = 0;   // bytes of characters
  size_t runs = 0;    // bytes of runs
  size_t ext = 0;     // bytes of the phonetic block
  size_t Size() const { return header + chars + runs + ext; }
};

FormLayout ParseForm(std::span<const uint8_t> form) {
  FormLayout f;
  f.cch = get_u16(form, 0);
  f.grbit = get_u8(form, 2);
  if (f.grbit & sfl::kRichSt) {
    f.runs = size_t{4} * get_u16(form, f.header);
    f.header += 2;
  }
  if (f.grbit & sfl::kExtSt) {
    f.ext = get_u32(form, f.header);
    f.header += 4;
  }
  f.chars = size_t{f.cch} * ((f.grbit & sfl::kHighByte) ? 2 : 1);
  return f;
}

// A form of 16-bit characters that all fit in 8 bits becomes the 8-bit form of the same text:
// the form AddString builds and the one the writer puts out. `pool` holds the form from `start`
// to its end.
void NarrowLatinForm(std::vector<uint8_t>& pool, size_t start) {
  const std::span<const uint8_t> form(pool.data() + start, pool.size() - start);
  const FormLayout f = ParseForm(form);
  if ((f.grbit & sfl::kHighByte) == 0) return;
  for (size_t i = 0; i < f.cch; ++i) {
    if (form[f.header + 2 * i + 1] != 0) return;
  }
  std::vector<uint8_t> narrow(form.begin(), form.begin() + static_cast<ptrdiff_t>(f.header));
  narrow[2] &= static_cast<uint8_t>(~sfl::kHighByte);
  for (size_t i = 0; i < f.cch; ++i) narrow.push_back(form[f.header + 2 * i]);
  narrow.insert(narrow.end(), form.begin() + static_cast<ptrdiff_t>(f.header + f.chars),
                form.begin() + static_cast<ptrdiff_t>(f.Size()));
  pool.resize(start);
  pool.insert(pool.end(), narrow.begin(), narrow.end());
}

// Entry order: shorter file form first, equal sizes by their bytes.
bool FormLess(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return std::memcmp(a.data(), b.data(), a.size()) < 0;
}

// The file form AddString stores: no phonetic block, runs when there are any.
void BuildFormInto(std::vector<uint8_t>& form, std::u16string_view text, const TRTFRunList& runs) {
  if (text.size() > kMaxStringChars) {
    RaiseError(msg::kTextTooLong, static_cast<long long>(text.size()));
  }
  if (runs.size() > std::numeric_limits<uint16_t>::max()) {
    RaiseError("%s", msg::kInvalidStringRecord);
  }
  const bool wide = std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
  uint8_t grbit = wide ? sfl::kHighByte : 0;
  if (!runs.empty()) grbit |= sfl::kRichSt;
  const size_t head = runs.empty() ? 3 : 5;
  form.resize(head + text.size() * (wide ? 2 : 1) + runs.size() * 4);
  uint8_t* out = form.data();
  put_u16(form, 0, static_cast<uint16_t>(text.size()));
  out[2] = grbit;
  if (!runs.empty()) put_u16(form, 3, static_cast<uint16_t>(runs.size()));
  out += head;
  if (wide) {
    for (char16_t c : text) {
      out[0] = static_cast<uint8_t>(c);
      out[1] = static_cast<uint8_t>(c >> 8);
      out += 2;
    }
  } else {
    for (char16_t c : text) *out++ = static_cast<uint8_t>(c);
  }
  for (const TRTFRun& run : runs) {
    out[0] = static_cast<uint8_t>(run.FirstChar);
    out[1] = static_cast<uint8_t>(run.FirstChar >> 8);
    out[2] = static_cast<uint8_t>(run.FontIndex);
    out[3] = static_cast<uint8_t>(run.FontIndex >> 8);
    out += 4;
  }
}

std::vector<uint8_t> BuildForm(std::u16string_view text, const TRTFRunList& runs) {
  std::vector<uint8_t> form;
  BuildFormInto(form, text, runs);
  return form;
}

struct Placement {
  uint32_t stream_pos = 0;
  uint16_t record_offset = 0;
};

// Writes strings into SST and CONTINUE records through one record-sized buffer. Without a
// stream it only counts, which is how the table's size is known before anything is written.
class SstWriter {
 public:
  SstWriter(TRecordStream* stream, int64_t start)
      : stream_(stream), record_start_(start), buf_(kWriteBufferSize, 0) {}

  void Begin(uint32_t cst_total, uint32_t cst_unique) {
    put_u16(buf_, 0, TSSTRecord::kId);
    put_u32(buf_, 4, cst_total);
    put_u32(buf_, 8, cst_unique);
    used_ = kSstStart;
  }

  Placement WriteString(std::span<const uint8_t> form) {
    if (Free() < kMinFreeForString) Flush();
    const Placement at{static_cast<uint32_t>(record_start_ + static_cast<int64_t>(used_)),
                       static_cast<uint16_t>(used_)};
    const FormLayout f = ParseForm(form);

    // The header fields are never split; the option byte is patched per piece of characters.
    size_t option_at = used_ + 2;
    Put(form.subspan(0, f.header));
    const std::span<const uint8_t> chars = form.subspan(f.header, f.chars);
    const bool wide = (f.grbit & sfl::kHighByte) != 0;
    size_t next = 0;  // next character
    size_t left = f.cch;
    while (left > 0) {
      const size_t free = Free();
      const size_t l = std::min(left, free);
      const size_t m = std::min(left, free / 2);
      size_t n;
      if (!wide) {
        n = l;
        Put(chars.subspan(next, n));
        buf_[option_at] &= static_cast<uint8_t>(~sfl::kHighByte);
      } else {
        // Leading characters that fit in 8 bits go out 8-bit when they fill at least as much of
        // the record as 16-bit characters would.
        size_t narrow = 0;
        while (narrow < l && chars[2 * (next + narrow) + 1] == 0) ++narrow;
        if (narrow >= m) {
          n = narrow;
          for (size_t i = 0; i < n; ++i) buf_[used_ + i] = chars[2 * (next + i)];
          used_ += n;
          buf_[option_at] &= static_cast<uint8_t>(~sfl::kHighByte);
        } else {
          n = m;
          Put(chars.subspan(2 * next, 2 * n));
          buf_[option_at] |= sfl::kHighByte;
        }
      }
      next += n;
      left -= n;
      if (left > 0) {
        // A CONTINUE that goes on with characters starts with an option byte of its own.
        Flush();
        option_at = used_;
        buf_[option_at] = 0;
        ++used_;
      }
    }
    PutBlock(form.subspan(f.header + f.chars, f.runs));
    PutBlock(form.subspan(f.header + f.chars + f.runs, f.ext));
    return at;
  }

  // Flushes the last record; returns the bytes of all records.
  int64_t Finish() {
    Flush();
    return written_;
  }

 private:
  size_t Free() const { return kWriteBufferSize - used_; }

  void Put(std::span<const uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), buf_.begin() + static_cast<ptrdiff_t>(used_));
    used_ += bytes.size();
  }

  // Runs and phonetic blocks continue without an option byte, in whole 4-byte steps.
  void PutBlock(std::span<const uint8_t> bytes) {
    size_t done = 0;
    for (;;) {
      const size_t chunk = std::min(bytes.size() - done, Free() / 4 * 4);
      Put(bytes.subspan(done, chunk));
      done += chunk;
      if (done == bytes.size()) break;
      Flush();
    }
  }

  void Flush() {
    put_u16(buf_, 2, static_cast<uint16_t>(used_ - 4));
    if (stream_) stream_->WriteMem(buf_.data(), used_);
    written_ += static_cast<int64_t>(used_);
    record_start_ += static_cast<int64_t>(used_);
    put_u16(buf_, 0, rid::kContinue);
    put_u16(buf_, 4, 0);
    used_ = 4;
  }

  TRecordStream* stream_;
  int64_t record_start_;
  std::vector<uint8_t> buf_;
  size_t used_ = 0;
  int64_t written_ = 0;
};

size_t ExtSstBucketSize(size_t unique) {
  // dsst is a 16-bit field; past 8 million strings the buckets just grow in number.
  return std::min<size_t>(std::max(kExtSstMinBucket, unique / kExtSstTarget + 1),
                          std::numeric_limits<uint16_t>::max());
}

size_t ExtSstBuckets(size_t unique) {
  return unique == 0 ? 0 : (unique - 1) / ExtSstBucketSize(unique) + 1;
}

}  // namespace

// TSSTEntry

uint32_t TSSTEntry::Refs() const { return get_u32(bytes_, sst_entry::kRefs); }
uint32_t TSSTEntry::StreamPos() const { return get_u32(bytes_, sst_entry::kStreamPos); }
uint16_t TSSTEntry::RecordOffset() const { return get_u16(bytes_, sst_entry::kRecordOffset); }
uint32_t TSSTEntry::PosInTable() const { return get_u32(bytes_, sst_entry::kPosInTable); }
uint8_t TSSTEntry::OptionFlags() const { return get_u8(FileForm(), 2); }

std::u16string TSSTEntry::Text() const {
  const std::span<const uint8_t> form = FileForm();
  const FormLayout f = ParseForm(form);
  std::u16string text(f.cch, u'\0');
  const bool wide = (f.grbit & sfl::kHighByte) != 0;
  for (size_t i = 0; i < f.cch; ++i) {
    text[i] = wide ? get_u16(form, f.header + 2 * i) : get_u8(form, f.header + i);
  }
  return text;
}

TRTFRunList TSSTEntry::Runs() const {
  const std::span<const uint8_t> form = FileForm();
  const FormLayout f = ParseForm(form);
  TRTFRunList runs;
  for (size_t off = f.header + f.chars; off < f.header + f.chars + f.runs; off += 4) {
    runs.push_back({get_u16(form, off), get_u16(form, off + 2)});
  }
  return runs;
}

// TSST

std::span<const uint8_t> TSST::FileFormAt(uint32_t entry) const {
  const std::span<const uint8_t> pool(FMemSST);
  if (entry > pool.size() || pool.size() - entry < sst_entry::kHeaderSize + 3) {
    RaiseError("%s", msg::kArgumentOutOfRange);
  }
  const std::span<const uint8_t> rest = pool.subspan(entry + sst_entry::kHeaderSize);
  const size_t size = ParseForm(rest).Size();
  if (size > rest.size()) RaiseError("%s", msg::kArgumentOutOfRange);
  return rest.subspan(0, size);
}

uint32_t TSST::PosInTable(uint32_t entry) const {
  return get_u32(FMemSST, size_t{entry} + sst_entry::kPosInTable);  // checked: fails past the pool
}

TSSTEntry TSST::GetEntry(uint32_t entry) const {
  const std::span<const uint8_t> form = FileFormAt(entry);
  return TSSTEntry(
      std::span<const uint8_t>(FMemSST).subspan(entry, sst_entry::kHeaderSize + form.size()));
}

uint32_t TSST::EntryAt(size_t index) const {
  Settle();
  if (index >= FList.size()) RaiseError("%s", msg::kArgumentOutOfRange);
  return FList[index];
}

TRichString TSST::GetRichString(size_t index) const {
  const TSSTEntry entry = GetEntry(EntryAt(index));
  return {entry.Text(), entry.Runs()};
}

uint64_t TSST::TotalRefs() const {
  Settle();
  uint64_t total = 0;
  for (uint32_t entry : FList) total += get_u32(FMemSST, entry + sst_entry::kRefs);
  return total;
}

void TSST::AddRef(uint32_t entry) {
  // 32 bits: more references than cells a process can hold.
  put_u32(FMemSST, entry + sst_entry::kRefs, get_u32(FMemSST, entry + sst_entry::kRefs) + 1);
}

void TSST::ReleaseRef(uint32_t entry) {
  if (!FCounting) return;
  const uint32_t refs = get_u32(FMemSST, entry + sst_entry::kRefs);
  if (refs > 0) put_u32(FMemSST, entry + sst_entry::kRefs, refs - 1);
}

std::vector<uint32_t>::const_iterator TSST::LowerBound(std::span<const uint8_t> form) const {
  return std::lower_bound(FList.begin(), FList.end(), form,
                          [this](uint32_t entry, std::span<const uint8_t> key) {
                            return FormLess(FileFormAt(entry), key);
                          });
}

size_t TSST::AddString(std::u16string_view text, const TRTFRunList& runs) {
  // The first entry of equal form in list order is the one the ordered look-up finds.
  const uint32_t entry = AddStringEntry(text, runs);
  Settle();
  return static_cast<size_t>(LowerBound(FileFormAt(entry)) - FList.begin());
}

void TSST::Settle() const {
  if (FPending.empty()) return;
  // New forms are never equal to one in the table, so merging them in gives the order that
  // inserting each at its ordered place would give.
  // Each form is parsed once, not at every comparison.
  using TKeyed = std::pair<std::span<const uint8_t>, uint32_t>;
  const auto keyed_less = [](const TKeyed& a, const TKeyed& b) {
    return FormLess(a.first, b.first);
  };
  std::vector<TKeyed> merged;
  merged.reserve(FList.size() + FPending.size());
  for (const uint32_t entry : FPending) merged.emplace_back(FileFormAt(entry), entry);
  std::sort(merged.begin(), merged.end(), keyed_less);
  const size_t pending = merged.size();
  for (const uint32_t entry : FList) merged.emplace_back(FileFormAt(entry), entry);
  // A loaded table may repeat a form; the merge keeps such entries in their order.
  std::inplace_merge(merged.begin(), merged.begin() + static_cast<ptrdiff_t>(pending), merged.end(),
                     keyed_less);
  FList.clear();
  for (const TKeyed& k : merged) FList.push_back(k.second);
  FPending.clear();
}

uint32_t TSST::AppendEntry(std::span<const uint8_t> form) {
  if (FMemSST.size() >
      std::numeric_limits<uint32_t>::max() - sst_entry::kHeaderSize - form.size()) {
    RaiseError("%s", msg::kArgumentOutOfRange);
  }
  const auto entry = static_cast<uint32_t>(FMemSST.size());
  if (FPending.size() == FPending.capacity()) {
    // The push_back below cannot fail.
    FPending.reserve(std::max<size_t>(64, FPending.capacity() * 2));
  }
  append_zeros(FMemSST, sst_entry::kHeaderSize);
  append_bytes(FMemSST, form);
  put_u32(FMemSST, entry + sst_entry::kRefs, 1);
  if (FIndexValid) {
    try {
      IndexAdd(HashForm(form), entry);
    } catch (...) {
      FMemSST.resize(entry);
      throw;
    }
  }
  FPending.push_back(entry);
  return entry;
}

uint32_t TSST::HashForm(std::span<const uint8_t> form) {
  return static_cast<uint32_t>(std::hash<std::string_view>{}(AsKey(form)));
}

int64_t TSST::IndexFind(std::span<const uint8_t> form, uint32_t hash) const {
  if (FIndex.empty()) return -1;
  const size_t mask = FIndex.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const auto [slot_hash, slot_entry] = FIndex[i];
    if (slot_entry == 0) return -1;
    if (slot_hash == hash) {
      const std::span<const uint8_t> there = FileFormAt(slot_entry - 1);
      if (there.size() == form.size() && std::equal(there.begin(), there.end(), form.begin())) {
        return slot_entry - 1;
      }
    }
  }
}

void TSST::IndexAdd(uint32_t hash, uint32_t entry) {
  if (2 * (FIndexUsed + 1) > FIndex.size()) {
    // Twice the size, every entry placed again.
    std::vector<std::pair<uint32_t, uint32_t>> old(std::max<size_t>(64, 2 * FIndex.size()));
    old.swap(FIndex);
    const size_t mask = FIndex.size() - 1;
    for (const auto& [slot_hash, slot_entry] : old) {
      if (slot_entry == 0) continue;
      size_t i = slot_hash & mask;
      while (FIndex[i].second != 0) i = (i + 1) & mask;
      FIndex[i] = {slot_hash, slot_entry};
    }
  }
  const size_t mask = FIndex.size() - 1;
  size_t i = hash & mask;
  while (FIndex[i].second != 0) i = (i + 1) & mask;
  FIndex[i] = {hash, entry + 1};
  ++FIndexUsed;
}

std::string_view TSST::AsKey(std::span<const uint8_t> form) {
  return {reinterpret_cast<const char*>(form.data()), form.size()};
}

bool TSST::IsPlainFormOf(uint32_t entry, std::u16string_view text) const {
  const uint8_t* form = FMemSST.data() + entry + sst_entry::kHeaderSize;
  if (get_u16({form, 2}, 0) != text.size()) return false;
  const uint8_t grbit = form[2];
  const uint8_t* chars = form + 3;
  if (grbit == 0) {
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != chars[i]) return false;
    }
    return true;
  }
  if (grbit != sfl::kHighByte) return false;
  bool wide = false;  // the built form is 16-bit only for a text beyond 8 bits
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != (chars[2 * i] | chars[2 * i + 1] << 8)) return false;
    wide = wide || text[i] > 0xFF;
  }
  return wide;
}

uint32_t TSST::AddStringEntry(std::u16string_view text, const TRTFRunList& runs) {
  // The place of a text in the cache of recent texts: from its length and up to eight
  // characters at each end, so that texts differing in any one of their first or last
  // characters (codes, numbers with a prefix) seldom share one.
  const auto recent_slot = [](std::u16string_view t) {
    static_assert(kRecentTexts == 256);
    constexpr size_t kEnd = 8;
    const size_t n = t.size();
    uint32_t h = static_cast<uint32_t>(n);
    const size_t head = std::min(n, kEnd);
    for (size_t i = 0; i < head; ++i) h = h * 31 + t[i];
    for (size_t i = std::max(head, n - std::min(n, kEnd)); i < n; ++i) h = h * 31 + t[i];
    return static_cast<size_t>((h * 2654435761u) >> 24);
  };
  const bool plain = runs.empty() && !text.empty();
  const size_t slot = plain ? recent_slot(text) : 0;
  if (plain && FIndexValid && FRecent[slot] != 0 && IsPlainFormOf(FRecent[slot] - 1, text)) {
    AddRef(FRecent[slot] - 1);
    return FRecent[slot] - 1;
  }
  BuildFormInto(FFormScratch, text, runs);
  if (!FIndexValid) {
    // Equal forms (a loaded table may repeat a string) map to the first one in list order,
    // the one the ordered look-up finds.
    Settle();
    FIndex.clear();
    FIndexUsed = 0;
    FRecent.fill(0);
    for (const uint32_t listed : FList) {
      const std::span<const uint8_t> form = FileFormAt(listed);
      const uint32_t hash = HashForm(form);
      if (IndexFind(form, hash) < 0) IndexAdd(hash, listed);
    }
    FIndexValid = true;
  }
  uint32_t entry;
  if (const int64_t found = IndexFind(FFormScratch, HashForm(FFormScratch)); found >= 0) {
    entry = static_cast<uint32_t>(found);
    AddRef(entry);
  } else {
    entry = AppendEntry(FFormScratch);
  }
  if (plain) FRecent[slot] = entry + 1;
  return entry;
}

bool TSST::Find(std::u16string_view text, size_t& index) const {
  if (text.size() > kMaxStringChars) return false;
  const std::vector<uint8_t> form = BuildForm(text, {});
  Settle();
  const auto it = LowerBound(form);
  if (it == FList.end() || FormLess(form, FileFormAt(*it))) return false;
  index = static_cast<size_t>(it - FList.begin());
  return true;
}

void TSST::Load(const TSSTRecord& record) {
  Settle();
  FIndexValid = false;
  const size_t old_pool = FMemSST.size();
  const size_t old_count = FList.size();
  try {
    const uint32_t count = record.Count();
    const TBaseRecord* current = &record;
    size_t pos = 8;
    for (uint32_t i = 0; i < count; ++i) {
      const TExcelString s(2, current, pos);
      const auto entry = static_cast<uint32_t>(FMemSST.size());
      append_zeros(FMemSST, sst_entry::kHeaderSize);
      s.AppendTo(FMemSST, true);
      NarrowLatinForm(FMemSST, entry + sst_entry::kHeaderSize);
      FList.push_back(entry);
    }
  } catch (...) {
    FMemSST.resize(old_pool);
    FList.resize(old_count);
    throw;
  }
}

void TSST::Sort() {
  Settle();
  std::stable_sort(FList.begin(), FList.end(), [this](uint32_t a, uint32_t b) {
    return FormLess(FileFormAt(a), FileFormAt(b));
  });
}

void TSST::FixRefs() {
  Settle();
  FIndexValid = false;
  std::erase_if(FList,
                [this](uint32_t entry) { return get_u32(FMemSST, entry + sst_entry::kRefs) == 0; });
}

int64_t TSST::TotalSize() const {
  Settle();
  SstWriter writer(nullptr, 0);
  writer.Begin(0, 0);
  for (uint32_t entry : FList) writer.WriteString(FileFormAt(entry));
  return writer.Finish() + 4 + 2 + 8 * static_cast<int64_t>(ExtSstBuckets(FList.size()));
}

void TSST::SaveToStream(TRecordStream& stream) {
  Settle();
  for (size_t i = 0; i < FList.size(); ++i) {
    put_u32(FMemSST, FList[i] + sst_entry::kPosInTable, static_cast<uint32_t>(i));
  }
  const uint64_t total = TotalRefs();
  SstWriter writer(&stream, stream.Position());
  writer.Begin(static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX)),
               static_cast<uint32_t>(FList.size()));
  for (uint32_t entry : FList) {
    const Placement at = writer.WriteString(FileFormAt(entry));
    put_u32(FMemSST, entry + sst_entry::kStreamPos, at.stream_pos);
    put_u16(FMemSST, entry + sst_entry::kRecordOffset, at.record_offset);
  }
  writer.Finish();
  WriteExtSST(stream);
}

void TSST::WriteExtSST(TRecordStream& stream) const {
  Settle();
  const size_t dsst = ExtSstBucketSize(FList.size());
  const size_t buckets = ExtSstBuckets(FList.size());
  std::vector<uint8_t> rec;
  rec.reserve(6 + 8 * buckets);
  append_u16(rec, rid::kExtSST);
  append_u16(rec, static_cast<uint16_t>(2 + 8 * buckets));
  append_u16(rec, static_cast<uint16_t>(dsst));
  for (size_t b = 0; b < buckets; ++b) {
    const TSSTEntry entry = GetEntry(FList[b * dsst]);
    append_u32(rec, entry.StreamPos());
    append_u16(rec, entry.RecordOffset());
    append_u16(rec, 0);
  }
  stream.WriteMem(rec.data(), rec.size());
}

// TSSTRecord

TSSTRecord::TSSTRecord(uint16_t id, TRecordData data) : TRecordCopy(id, std::move(data)) {
  if (Data.size() < 8) RaiseError("%s", msg::kErrorReadingRecord);
}

// TLabelSSTRecord

TLabelSSTRecord::TLabelSSTRecord(uint16_t id, TRecordData data) : TRecordCopy(id, std::move(data)) {
  if (Data.size() < kDataSize) RaiseError(msg::kInvalidRecordId, static_cast<unsigned>(Id));
}

TLabelSSTRecord::TLabelSSTRecord(const TLabelSSTRecord& other)
    : TRecordCopy(other), FSST(other.FSST), pSSTEntry(other.pSSTEntry) {
  if (FSST && pSSTEntry >= 0) FSST->AddRef(static_cast<uint32_t>(pSSTEntry));
}

TLabelSSTRecord::~TLabelSSTRecord() {
  if (FSST && pSSTEntry >= 0) FSST->ReleaseRef(static_cast<uint32_t>(pSSTEntry));
}

std::unique_ptr<TLabelSSTRecord> TLabelSSTRecord::CreateFromData(uint16_t row, uint16_t col,
                                                                 uint16_t xf, TSST& sst) {
  return std::unique_ptr<TLabelSSTRecord>(
      new TLabelSSTRecord(TNewCellData{kDataSize, row, col, xf}, sst));
}

void TLabelSSTRecord::AttachToSST(TSST& sst) {
  const uint32_t isst = GetLongWord(6);
  if (isst >= sst.Count()) RaiseError("%s", msg::kExcelFileInvalid);
  const uint32_t entry = sst.EntryAt(isst);
  sst.AddRef(entry);
  if (FSST && pSSTEntry >= 0) FSST->ReleaseRef(static_cast<uint32_t>(pSSTEntry));
  FSST = &sst;
  pSSTEntry = entry;
}

std::u16string TLabelSSTRecord::GetAsString() const {
  if (!FSST || pSSTEntry < 0) return {};
  return FSST->GetEntry(static_cast<uint32_t>(pSSTEntry)).Text();
}

TRichString TLabelSSTRecord::GetAsRichString() const {
  if (!FSST || pSSTEntry < 0) return {};
  const TSSTEntry entry = FSST->GetEntry(static_cast<uint32_t>(pSSTEntry));
  return {entry.Text(), entry.Runs()};
}

void TLabelSSTRecord::SetAsString(std::u16string_view value) {
  static const TRTFRunList kNoRuns;
  SetEntry(value, kNoRuns);
}

void TLabelSSTRecord::SetAsRichString(const TRichString& value) {
  SetEntry(value.Value, value.RTFRuns);
}

TXlsValue TLabelSSTRecord::GetValue() const { return GetAsString(); }

void TLabelSSTRecord::SetValue(const TXlsValue& value) {
  const auto* text = std::get_if<std::u16string>(&value);
  if (text == nullptr)
    RaiseError(msg::kInvalidCellValue, MessageExcerpt(ValueToText(value)).c_str());
  SetAsString(*text);
}

void TLabelSSTRecord::SetEntry(std::u16string_view text, const TRTFRunList& runs) {
  // A loaded cell that was never attached has no table to put its text in.
  if (!FSST) RaiseError("%s", msg::kExcelFileInvalid);
  const uint32_t entry = FSST->AddStringEntry(text, runs);
  if (pSSTEntry >= 0) FSST->ReleaseRef(static_cast<uint32_t>(pSSTEntry));
  pSSTEntry = entry;
}

bool TLabelSSTRecord::WritePlain(uint8_t* out) const {
  if (!FSST || pSSTEntry < 0 || Data.size() != kDataSize || Continue) return false;
  const std::span<uint8_t> record(out, kDataSize + 4);
  put_u16(record, 0, kId);
  put_u16(record, 2, kDataSize);
  std::copy(Data.begin(), Data.end(), out + 4);
  put_u32(record, 4 + 6, FSST->PosInTable(static_cast<uint32_t>(pSSTEntry)));
  return true;
}

void TLabelSSTRecord::SaveToStream(TRecordStream& workbook) const {
  if (!FSST || pSSTEntry < 0) {
    TRecordCopy::SaveToStream(workbook);
    return;
  }
  const uint32_t isst = FSST->PosInTable(static_cast<uint32_t>(pSSTEntry));
  // A copy with the isst set; on the stack for the usual 10 bytes.
  uint8_t fixed[kDataSize];
  std::vector<uint8_t> longer;
  std::span<uint8_t> data(fixed);
  if (Data.size() == kDataSize) {
    std::copy(Data.begin(), Data.end(), fixed);
  } else {
    longer = Data.ToVector();
    data = longer;
  }
  put_u32(data, 6, isst);
  SaveDataToStream(workbook, data);
  if (Continue) Continue->SaveToStream(workbook);
}

}  // namespace quarvel
