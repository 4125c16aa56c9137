#include "xls/records/sst.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/utf.h"
#include "test_util.h"
#include "xls/records/string_test_util.h"

namespace quarvel {
namespace {

using testing::Concat;
using testing::ErrorOf;
using testing::FromHex;
using testing::HexText;
using testing::Letters;
using testing::SplitRecords;
using testing::ToHex;

constexpr uint16_t kSstId = 0x00FC;
constexpr uint16_t kExtSstId = 0x00FF;

// Writes the table after `prefix` bytes of other records; checks that TotalSize announced the
// number of bytes written.
std::vector<uint8_t> Save(TSST& sst, size_t prefix = 0) {
  TMemoryRecordStream stream;
  const std::vector<uint8_t> before(prefix, 0x99);
  stream.WriteMem(before.data(), before.size());
  const int64_t size = sst.TotalSize();
  sst.SaveToStream(stream);
  EXPECT_EQ(static_cast<int64_t>(stream.Bytes().size() - prefix), size);
  return stream.Bytes();
}

// Reads the SST written at `from` back the way the workbook loader does.
std::unique_ptr<TSST> Reload(const std::vector<uint8_t>& bytes, size_t from = 0) {
  TMemoryRecordStream stream(
      std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(from), bytes.end()));
  uint8_t h[4];
  stream.ReadMem(h, 4);
  TRecordHeader header{get_u16(h, 0), get_u16(h, 2)};
  const auto record = CreateRecordFromStream(stream, header);
  EXPECT_EQ(header.Id, kExtSstId);
  auto sst = std::make_unique<TSST>();
  const auto* sst_record = dynamic_cast<const TSSTRecord*>(record.get());
  EXPECT_NE(sst_record, nullptr);
  if (sst_record) sst->Load(*sst_record);
  return sst;
}

std::vector<TRichString> Contents(const TSST& sst) {
  std::vector<TRichString> out;
  for (size_t i = 0; i < sst.Count(); ++i) out.push_back(sst.GetRichString(i));
  return out;
}

// A string's file form with a 16-bit length, built field by field.
std::vector<uint8_t> FormOf(const std::u16string& text, bool wide, const TRTFRunList& runs = {},
                            const std::vector<uint8_t>* phonetic = nullptr) {
  std::vector<uint8_t> f;
  append_u16(f, static_cast<uint16_t>(text.size()));
  append_u8(f, static_cast<uint8_t>((wide ? 1 : 0) | (phonetic ? 4 : 0) | (runs.empty() ? 0 : 8)));
  if (!runs.empty()) append_u16(f, static_cast<uint16_t>(runs.size()));
  if (phonetic) append_u32(f, static_cast<uint32_t>(phonetic->size()));
  for (char16_t c : text) {
    if (wide) {
      append_u16(f, c);
    } else {
      append_u8(f, static_cast<uint8_t>(c));
    }
  }
  for (const TRTFRun& r : runs) {
    append_u16(f, r.FirstChar);
    append_u16(f, r.FontIndex);
  }
  if (phonetic) append_bytes(f, *phonetic);
  return f;
}

// An SST record (unsplit) holding `forms` in this order.
std::unique_ptr<TSSTRecord> SstRecordOf(const std::vector<std::vector<uint8_t>>& forms,
                                        uint32_t unique) {
  std::vector<uint8_t> data;
  append_u32(data, 0);
  append_u32(data, unique);
  for (const auto& f : forms) append_bytes(data, f);
  return std::make_unique<TSSTRecord>(kSstId, data);
}

std::vector<uint8_t> Bytes(const std::u16string& narrow_text) {
  std::vector<uint8_t> out;
  for (char16_t c : narrow_text) out.push_back(static_cast<uint8_t>(c));
  return out;
}

std::vector<uint8_t> Written(const TBaseRecord& record) {
  TMemoryRecordStream out;
  record.SaveToStream(out);
  EXPECT_EQ(static_cast<int64_t>(out.Bytes().size()), record.TotalSize());
  return out.Bytes();
}

// --- Written bytes of small tables ----------------------------------------------------------

struct AddedText {
  AddedText(std::u16string t, TRTFRunList r = {}, int n = 1)
      : text(std::move(t)), runs(std::move(r)), times(n) {}
  std::u16string text;
  TRTFRunList runs;
  int times;
};

struct BytesCase {
  const char* name;
  std::vector<AddedText> added;
  std::string expected;  // SST and EXTSST
};

void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

class SstBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(SstBytes, WritesExpectedRecords) {
  TSST sst;
  for (const AddedText& a : GetParam().added) {
    for (int i = 0; i < a.times; ++i) sst.AddString(a.text, a.runs);
  }
  EXPECT_EQ(ToHex(Save(sst)), HexText(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SstBytes,
    ::testing::Values(BytesCase{"Empty", {}, "fc00 0800 00000000 00000000  ff00 0200 0800"},
                      // Equal sizes are ordered by their bytes.
                      BytesCase{"RepeatedTextIsListedOnce",
                                {{u"abd"}, {u"abc", {}, 3}},
                                "fc00 1400 04000000 02000000 0300 00 616263 0300 00 616264"
                                "ff00 0a00 0800 0c000000 0c00 0000"},
                      BytesCase{"ShorterStringFirst",
                                {{u"aa"}, {u"b"}},
                                "fc00 1100 02000000 02000000 0100 00 62 0200 00 6161"
                                "ff00 0a00 0800 0c000000 0c00 0000"},
                      // Runs make a string of its own; a character above 255 makes it 16-bit.
                      BytesCase{"RunsAndWideCharacters",
                                {{u"ab", {{0, 5}, {1, 6}}}, {u"ab"}, {u"\u03a9"}},
                                "fc00 2100 03000000 03000000 0100 01 a903 0200 00 6162"
                                "0200 08 0200 6162 0000 0500 0100 0600"
                                "ff00 0a00 0800 0c000000 0c00 0000"},
                      // Too few leading 8-bit characters to be worth an 8-bit piece.
                      BytesCase{"ShortWideStringStaysWide",
                                {{u"abc\u03a9"}},
                                "fc00 1300 01000000 01000000 0400 01 6100 6200 6300 a903"
                                "ff00 0a00 0800 0c000000 0c00 0000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sst, TextThatBecameUnusedIsNotWritten) {
  TSST sst;
  auto changed = TLabelSSTRecord::CreateFromData(0, 0, 15, sst);
  auto kept = TLabelSSTRecord::CreateFromData(1, 0, 15, sst);
  changed->SetAsString(u"old");
  kept->SetAsString(u"keep");
  changed->SetAsString(u"new");
  EXPECT_EQ(sst.Count(), 3u);
  sst.FixRefs();
  EXPECT_EQ(ToHex(Save(sst)), HexText("fc00 1500 02000000 02000000 0300 00 6e6577 0400 00 6b656570"
                                      "ff00 0a00 0800 0c000000 0c00 0000"));
  // The cells point at where their strings went.
  EXPECT_EQ(ToHex(Written(*changed)), HexText("fd00 0a00 0000 0000 0f00 00000000"));
  EXPECT_EQ(ToHex(Written(*kept)), HexText("fd00 0a00 0100 0000 0f00 01000000"));
}

// --- Strings split across CONTINUE records ---------------------------------------------------

TEST(Sst, LongEightBitStringGoesOnInContinueAfter8213Characters) {
  TSST sst;
  const std::u16string text = Letters(10000);
  sst.AddString(text);
  const std::vector<uint8_t> expected = Concat({
      FromHex("fc00 2020 01000000 01000000 1027 00"),
      Bytes(text.substr(0, 8213)),
      FromHex("3c00 fc06 00"),  // 1 + 1,787 bytes, option byte 0
      Bytes(text.substr(8213)),
      FromHex("ff00 0a00 0800 0c000000 0c00 0000"),
  });
  const std::vector<uint8_t> bytes = Save(sst);
  EXPECT_EQ(ToHex(bytes), ToHex(expected));
  EXPECT_EQ(Reload(bytes)->GetString(0), text);
}

TEST(Sst, WideStringWithEightBitLeadIsWrittenEightBitFirst) {
  TSST sst;
  std::u16string text = Letters(5000);
  for (int i = 0; i < 5000; ++i) text += static_cast<char16_t>(0x4E00 + i % 50);
  sst.AddString(text);
  EXPECT_EQ(sst.GetEntry(sst.EntryAt(0)).OptionFlags(), 1);

  std::vector<uint8_t> wide_part;
  for (char16_t c : text.substr(5000)) append_u16(wide_part, c);
  // The 8-bit piece ends where the 16-bit characters begin, before its record is full; the
  // 16-bit pieces fill whole records.
  const std::vector<uint8_t> expected = Concat({
      FromHex("fc00 9313 01000000 01000000 1027 00"),
      Bytes(text.substr(0, 5000)),
      FromHex("3c00 1f20 01"),
      std::vector<uint8_t>(wide_part.begin(), wide_part.begin() + 2 * 4111),
      FromHex("3c00 f306 01"),
      std::vector<uint8_t>(wide_part.begin() + 2 * 4111, wide_part.end()),
      FromHex("ff00 0a00 0800 0c000000 0c00 0000"),
  });
  const std::vector<uint8_t> bytes = Save(sst);
  EXPECT_EQ(ToHex(bytes), ToHex(expected));
  const auto again = Reload(bytes);
  EXPECT_EQ(again->GetString(0), text);
  EXPECT_EQ(again->GetEntry(again->EntryAt(0)).OptionFlags(), 1);
}

// Strings that end in, or whose runs and phonetic block cross into, a CONTINUE come back with
// the same bytes, and a second load and save writes the same stream.
struct BoundaryCase {
  const char* name;
  std::vector<uint8_t> form;
};

std::vector<uint8_t> Pattern(size_t count) {
  std::vector<uint8_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(i * 37 + 11);
  return out;
}

TRTFRunList Runs(size_t count) {
  TRTFRunList runs;
  for (size_t i = 0; i < count; ++i) {
    runs.push_back({static_cast<uint16_t>(i * 3), static_cast<uint16_t>(5 + i % 4)});
  }
  return runs;
}

std::u16string MixedWide(size_t count) {
  std::u16string s;
  for (size_t i = 0; i < count; ++i) {
    s += i % 15 < 12 ? static_cast<char16_t>(u'a' + i % 26) : u'\u0416';
  }
  return s;
}

void PrintTo(const BoundaryCase& c, std::ostream* os) { *os << c.name; }

class SstBoundary : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(SstBoundary, LoadSaveKeepsEveryByteWhereverTheRecordEnds) {
  const std::vector<uint8_t>& target = GetParam().form;
  // The target string starts at every offset from 7,800 to the last one a string may start at.
  for (size_t start = 7800; start <= 8196; ++start) {
    SCOPED_TRACE("target at " + std::to_string(start));
    const std::vector<uint8_t> filler = FormOf(Letters(start - 12 - 3), false);
    TSST sst;
    sst.Load(*SstRecordOf({filler, target}, 2));
    const std::vector<uint8_t> bytes = Save(sst);
    for (const auto& r : SplitRecords(bytes)) ASSERT_LE(r.data.size(), kMaxRecordData);

    const auto again = Reload(bytes);
    ASSERT_EQ(again->Count(), 2u);
    const auto form = again->GetEntry(again->EntryAt(1)).FileForm();
    ASSERT_EQ(ToHex(std::vector<uint8_t>(form.begin(), form.end())), ToHex(target));
    ASSERT_EQ(Save(*again), bytes);
  }
}

const std::vector<uint8_t> kPhonetic150 = Pattern(150);
const std::vector<uint8_t> kPhonetic50 = Pattern(50);
const std::vector<uint8_t> kPhonetic20000 = Pattern(20000);

INSTANTIATE_TEST_SUITE_P(
    Cases, SstBoundary,
    ::testing::Values(
        BoundaryCase{"RichEightBit", FormOf(Letters(120), false, Runs(40))},
        BoundaryCase{"RichMixedWide", FormOf(MixedWide(120), true, Runs(40))},
        BoundaryCase{"PhoneticEightBit", FormOf(Letters(60), false, {}, &kPhonetic150)},
        BoundaryCase{"RichPhoneticWide",
                     FormOf(std::u16string(60, u'\u03a9'), true, Runs(10), &kPhonetic50)},
        BoundaryCase{"PhoneticOverThreeRecords", FormOf(Letters(10), false, {}, &kPhonetic20000)}),
    [](const auto& info) { return std::string(info.param.name); });

// --- EXTSST ----------------------------------------------------------------------------------

// Where a string really stands in the written bytes.
struct Placed {
  size_t stream_pos;
  size_t record_pos;
  std::u16string text;
};

// Walks SST and CONTINUE records of short 8-bit strings, none of which is split.
std::vector<Placed> WalkShortStrings(const std::vector<uint8_t>& bytes, size_t from) {
  std::vector<Placed> out;
  for (const auto& r : SplitRecords(bytes, from)) {
    if (r.id != kSstId && r.id != rid::kContinue) continue;
    size_t off = r.id == kSstId ? 8 : 0;
    while (off < r.data.size()) {
      const uint16_t cch = get_u16(r.data, off);
      EXPECT_EQ(r.data.at(off + 2), 0);
      std::u16string text;
      for (size_t i = 0; i < cch; ++i) text += static_cast<char16_t>(r.data.at(off + 3 + i));
      out.push_back({r.pos + 4 + off, r.pos, text});
      off += 3 + cch;
    }
    EXPECT_EQ(off, r.data.size());
  }
  return out;
}

// Distinct texts of 1 to 29 characters: the number, then letters.
std::u16string ShortText(size_t k) {
  std::u16string s;
  for (char c : std::to_string(k)) s += static_cast<char16_t>(c);
  const size_t length = 1 + (k * 7) % 29;
  if (s.size() < length) s += Letters(length - s.size(), k);
  return s;
}

struct ExtSstCase {
  size_t strings;
  uint16_t dsst;
  size_t buckets;
};

void PrintTo(const ExtSstCase& c, std::ostream* os) { *os << c.strings << " strings"; }

class SstExtSst : public ::testing::TestWithParam<ExtSstCase> {};

TEST_P(SstExtSst, BucketsPointAtTheirStrings) {
  const ExtSstCase& c = GetParam();
  TSST sst;
  for (size_t k = 0; k < c.strings; ++k) sst.AddString(ShortText(k));
  ASSERT_EQ(sst.Count(), c.strings);
  constexpr size_t kPrefix = 100;
  const std::vector<uint8_t> bytes = Save(sst, kPrefix);

  const std::vector<Placed> placed = WalkShortStrings(bytes, kPrefix);
  ASSERT_EQ(placed.size(), c.strings);
  for (size_t k = 0; k < c.strings; ++k) {
    ASSERT_EQ(placed[k].text, sst.GetString(k));
    const TSSTEntry entry = sst.GetEntry(sst.EntryAt(k));
    ASSERT_EQ(entry.StreamPos(), placed[k].stream_pos);
    ASSERT_EQ(entry.RecordOffset(), placed[k].stream_pos - placed[k].record_pos);
    ASSERT_EQ(entry.PosInTable(), k);
  }

  const auto records = SplitRecords(bytes, kPrefix);
  const auto& ext = records.back();
  ASSERT_EQ(ext.id, kExtSstId);
  ASSERT_EQ(ext.data.size(), 2 + 8 * c.buckets);
  EXPECT_EQ(get_u16(ext.data, 0), c.dsst);
  for (size_t b = 0; b < c.buckets; ++b) {
    const Placed& first = placed[b * c.dsst];
    EXPECT_EQ(get_u32(ext.data, 2 + 8 * b), first.stream_pos);
    EXPECT_EQ(get_u16(ext.data, 6 + 8 * b), first.stream_pos - first.record_pos);
    EXPECT_EQ(get_u16(ext.data, 8 + 8 * b), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SstExtSst,
                         ::testing::Values(ExtSstCase{1, 8, 1}, ExtSstCase{9, 8, 2},
                                           ExtSstCase{1000, 8, 125}, ExtSstCase{5000, 40, 125}),
                         [](const auto& info) { return std::to_string(info.param.strings); });

// --- Sizes and round trips -------------------------------------------------------------------

struct TableCase {
  const char* name;
  std::function<void(TSST&)> fill;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class SstTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(SstTable, SizeIsWhatIsWrittenAndReloadGivesTheSameStrings) {
  TSST sst;
  GetParam().fill(sst);
  const std::vector<uint8_t> bytes = Save(sst);  // checks TotalSize
  EXPECT_EQ(Contents(*Reload(bytes)), Contents(sst));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SstTable,
    ::testing::Values(TableCase{"Empty", [](TSST&) {}},
                      TableCase{"Mixed",
                                [](TSST& s) {
                                  s.AddString(u"");
                                  s.AddString(u"abc");
                                  s.AddString(u"\u00e9t\u00e9");
                                  s.AddString(u"\u03a9mega");
                                  s.AddString(u"abc", {{0, 5}, {2, 9}});
                                }},
                      TableCase{"LongEightBit", [](TSST& s) { s.AddString(Letters(10000)); }},
                      TableCase{"LongestWide", [](TSST& s) { s.AddString(MixedWide(65535)); }},
                      TableCase{"LongRich",
                                [](TSST& s) {
                                  s.AddString(Letters(9000), Runs(3000));
                                  s.AddString(MixedWide(5000), Runs(2500));
                                }},
                      TableCase{"ManyShort",
                                [](TSST& s) {
                                  for (size_t k = 0; k < 5000; ++k) s.AddString(ShortText(k));
                                }},
                      TableCase{"ManyRich",
                                [](TSST& s) {
                                  for (size_t k = 0; k < 300; ++k)
                                    s.AddString(ShortText(k), Runs(20));
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Loading -----------------------------------------------------------------------------------

TEST(Sst, SameStringTwiceInFileKeepsBothAndAnEqualTextFindsOne) {
  TSST sst;
  const auto dup = FormOf(u"dup", false);
  sst.Load(*SstRecordOf({dup, FormOf(u"x", false), dup}, 3));
  ASSERT_EQ(sst.Count(), 3u);
  EXPECT_EQ(sst.GetString(0), u"dup");
  EXPECT_EQ(sst.GetString(2), u"dup");
  EXPECT_EQ(sst.GetRefs(0) + sst.GetRefs(1) + sst.GetRefs(2), 0u);

  sst.Sort();
  size_t found = 99;
  ASSERT_TRUE(sst.Find(u"dup", found));
  EXPECT_EQ(sst.GetString(found), u"dup");
  EXPECT_EQ(sst.AddString(u"dup"), found);
  EXPECT_EQ(sst.GetRefs(found), 1u);
  EXPECT_EQ(sst.Count(), 3u);
  EXPECT_FALSE(sst.Find(u"dux", found));

  sst.FixRefs();  // the copy nobody uses goes
  EXPECT_EQ(sst.Count(), 1u);
}

// Texts taken again and again, in any order, each find their own entry: texts alike in
// length and ends, and texts whose characters differ only in the high byte, included.
TEST(Sst, TextsTakenAgainFindTheirOwnEntry) {
  const std::vector<std::u16string> texts = {
      u"a", u"\u0161", u"b", u"ab", u"ba", u"aab", u"abb", u"S37", u"S38", u"S47",
      u"harbour", u"centre", u"\u6709\u4e2a", u"\u6709a", u"a\u0100", u"a\u00ff"};
  TSST sst;
  std::map<std::u16string, uint32_t> entries;
  std::map<std::u16string, uint32_t> adds;
  for (int round = 0; round < 7; ++round) {
    for (size_t k = 0; k < texts.size(); ++k) {
      const std::u16string& text = texts[(k * 5 + static_cast<size_t>(round) * 3) % texts.size()];
      const uint32_t entry = sst.AddStringEntry(text);
      EXPECT_EQ(sst.GetEntry(entry).Text(), text);
      const auto [known, added] = entries.emplace(text, entry);
      EXPECT_EQ(known->second, entry) << Utf16ToUtf8(text);
      ++adds[text];
    }
  }
  EXPECT_EQ(sst.Count(), texts.size());
  for (const auto& [text, entry] : entries) EXPECT_EQ(sst.GetEntry(entry).Refs(), adds[text]);

  // A text that went from the table is made again, not found where it was.
  const uint32_t gone = entries[u"S37"];
  for (uint32_t i = 0; i < adds[u"S37"]; ++i) sst.ReleaseRef(gone);
  sst.FixRefs();
  ASSERT_EQ(sst.Count(), texts.size() - 1);
  sst.AddStringEntry(u"harbour");
  const uint32_t again = sst.AddStringEntry(u"S37");
  EXPECT_EQ(sst.Count(), texts.size());
  size_t found = 0;
  sst.Sort();
  ASSERT_TRUE(sst.Find(u"S37", found));
  EXPECT_EQ(sst.EntryAt(found), again);
}

// Other writers store Latin text as 16-bit characters too; the writer puts such text out 8-bit.
// Loaded, it is the same string as the 8-bit one, so a saved table reloads in the same order and
// saves to the same bytes, and the text is found again.
TEST(Sst, LatinTextStoredWideIsKeptEightBitSoASavedTableReloadsAlike) {
  TSST sst;
  sst.Load(*SstRecordOf(
      {FormOf(u"\u6709", true), FormOf(u"0", true), FormOf(u"\u4e2a", true), FormOf(u"10", false)},
      4));
  sst.Sort();
  size_t found = 99;
  ASSERT_TRUE(sst.Find(u"0", found));
  EXPECT_EQ(sst.GetString(found), u"0");
  EXPECT_EQ(sst.GetEntry(sst.EntryAt(found)).OptionFlags(), 0);

  const std::vector<uint8_t> bytes = Save(sst);
  const auto again = Reload(bytes);
  again->Sort();
  EXPECT_EQ(Contents(*again), Contents(sst));
  EXPECT_EQ(ToHex(Save(*again)), ToHex(bytes));
}

TEST(Sst, DamagedTableLoadsNothing) {
  TSST sst;
  sst.Load(*SstRecordOf({FormOf(u"zz", false)}, 1));
  // Three strings announced, two present.
  const auto bad = SstRecordOf({FormOf(u"a", false), FormOf(u"b", false)}, 3);
  EXPECT_EQ(ErrorOf([&] { sst.Load(*bad); }), msg::kErrorReadingRecord);
  EXPECT_EQ(Contents(sst), (std::vector<TRichString>{{u"zz", {}}}));
  EXPECT_EQ(ErrorOf([] { TSSTRecord(kSstId, FromHex("00000000 000000")); }),
            msg::kErrorReadingRecord);
}

TEST(Sst, TextLongerThan65535CharactersIsRefused) {
  TSST sst;
  sst.AddString(u"x");
  EXPECT_EQ(ErrorOf([&] { sst.AddString(Letters(70000)); }),
            FormatText(msg::kTextTooLong, 70000LL));
  EXPECT_EQ(Contents(sst), (std::vector<TRichString>{{u"x", {}}}));
  EXPECT_EQ(sst.GetRefs(0), 1u);
  EXPECT_EQ(sst.AddString(Letters(65535)), 1u);
}

// --- LABELSST --------------------------------------------------------------------------------

TEST(SstLabel, AttachTakesTheStringAtIsstAndRefusesOneOutOfRange) {
  TSST sst;
  sst.Load(*SstRecordOf({FormOf(u"one", false), FormOf(u"two", false)}, 2));
  TLabelSSTRecord outside(TLabelSSTRecord::kId, FromHex("0100 0200 0f00 02000000"));
  EXPECT_EQ(ErrorOf([&] { outside.AttachToSST(sst); }), msg::kExcelFileInvalid);
  EXPECT_EQ(sst.GetRefs(0) + sst.GetRefs(1), 0u);
  EXPECT_EQ(outside.GetAsString(), u"");

  TLabelSSTRecord inside(TLabelSSTRecord::kId, FromHex("0100 0200 0f00 01000000"));
  inside.AttachToSST(sst);
  EXPECT_EQ(inside.GetAsString(), u"two");
  EXPECT_EQ(sst.GetRefs(1), 1u);

  EXPECT_EQ(
      ErrorOf([] { TLabelSSTRecord(TLabelSSTRecord::kId, FromHex("0100 0200 0f00 010000")); }),
      "Record with ID 0xfd is invalid");
}

TEST(SstLabel, SeventyThousandCellsShareOneStringWithoutLosingCount) {
  TSST sst;
  auto other = TLabelSSTRecord::CreateFromData(0, 0, 15, sst);
  other->SetAsString(u"a");
  std::vector<std::unique_ptr<TLabelSSTRecord>> cells;
  for (uint32_t i = 0; i < 70000; ++i) {
    cells.push_back(TLabelSSTRecord::CreateFromData(static_cast<uint16_t>(1 + i % 65535),
                                                    static_cast<uint16_t>(i / 65535), 15, sst));
    cells.back()->SetAsString(u"shared");
  }
  sst.FixRefs();
  ASSERT_EQ(sst.Count(), 2u);
  EXPECT_EQ(sst.GetString(1), u"shared");
  EXPECT_EQ(sst.GetRefs(1), 70000u);
  const std::vector<uint8_t> bytes = Save(sst);
  EXPECT_EQ(get_u32(bytes, 4), 70001u);  // cstTotal
  EXPECT_EQ(get_u32(bytes, 8), 2u);      // cstUnique
  for (const auto& cell : cells) {
    ASSERT_EQ(cell->SSTEntry(), sst.EntryAt(1));
  }
  EXPECT_EQ(ToHex(Written(*cells.back())), HexText("fd00 0a00 7111 0100 0f00 01000000"));

  cells.resize(60000);
  sst.FixRefs();
  EXPECT_EQ(sst.Count(), 2u);
  EXPECT_EQ(sst.GetRefs(1), 60000u);
  cells.clear();
  sst.FixRefs();
  EXPECT_EQ(Contents(sst), (std::vector<TRichString>{{u"a", {}}}));
}

TEST(SstLabel, CopySharesTheStringAndEachRecordReleasesItsReference) {
  TSST sst;
  auto cell = TLabelSSTRecord::CreateFromData(2, 3, 15, sst);
  cell->SetAsString(u"x");
  std::unique_ptr<TBaseRecord> copy = cell->CopyTo();
  auto* label = dynamic_cast<TLabelSSTRecord*>(copy.get());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->GetAsString(), u"x");
  EXPECT_EQ(label->SSTEntry(), cell->SSTEntry());
  EXPECT_EQ(sst.GetRefs(0), 2u);
  cell.reset();
  EXPECT_EQ(sst.GetRefs(0), 1u);
  label->SetAsString(u"y");
  EXPECT_EQ(sst.GetRefs(0), 0u);  // "x"
  copy.reset();
  sst.FixRefs();
  EXPECT_EQ(sst.Count(), 0u);
}

TEST(SstLabel, RichTextRoundTripsAndAFailedChangeKeepsTheOldText) {
  TSST sst;
  auto cell = TLabelSSTRecord::CreateFromData(0, 0, 15, sst);
  const TRichString rich{u"bold", {{0, 5}, {2, 6}}};
  cell->SetAsRichString(rich);
  EXPECT_EQ(cell->GetAsRichString(), rich);
  EXPECT_EQ(cell->GetAsString(), u"bold");

  auto plain = TLabelSSTRecord::CreateFromData(1, 0, 15, sst);
  plain->SetAsString(u"bold");
  EXPECT_EQ(sst.Count(), 2u);  // runs make another string
  EXPECT_NE(plain->SSTEntry(), cell->SSTEntry());

  EXPECT_EQ(ErrorOf([&] { cell->SetAsString(Letters(65536)); }),
            FormatText(msg::kTextTooLong, 65536LL));
  EXPECT_EQ(cell->GetAsRichString(), rich);
  EXPECT_EQ(sst.Count(), 2u);
  EXPECT_EQ(sst.GetEntry(static_cast<uint32_t>(cell->SSTEntry())).Refs(), 1u);
}

}  // namespace
}  // namespace quarvel
