#include "xls/records/record_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "xls/records/base_record.h"

namespace quarvel {
namespace {

std::vector<uint8_t> Bytes(size_t count, uint8_t first = 1) {
  std::vector<uint8_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

// Record data lives inside the object up to 16 bytes and on the heap past that. Every way of
// growing it must keep the bytes already there, whether it crosses that line or not.
TEST(RecordData, GrowingKeepsTheBytesAcrossTheInlineLimit) {
  struct Case {
    const char* name;
    size_t start;
    std::function<void(TRecordData&, std::vector<uint8_t>&)> grow;
  };
  const std::vector<Case> cases = {
      {"resize inside", 6,
       [](TRecordData& d, std::vector<uint8_t>& m) {
         d.resize(14, 0xEE);
         m.resize(14, 0xEE);
       }},
      {"resize across", 14,
       [](TRecordData& d, std::vector<uint8_t>& m) {
         d.resize(40, 0xEE);
         m.resize(40, 0xEE);
       }},
      {"resize on the heap", 30,
       [](TRecordData& d, std::vector<uint8_t>& m) {
         d.resize(200, 0xEE);
         m.resize(200, 0xEE);
       }},
      {"push_back across", 15,
       [](TRecordData& d, std::vector<uint8_t>& m) {
         for (uint8_t b = 0xA0; b < 0xA4; ++b) {
           d.push_back(b);
           m.push_back(b);
         }
       }},
      {"insert across", 12,
       [](TRecordData& d, std::vector<uint8_t>& m) {
         const std::vector<uint8_t> more = Bytes(9, 0x80);
         d.insert(d.begin() + 5, more.begin(), more.end());
         m.insert(m.begin() + 5, more.begin(), more.end());
       }},
      {"reserve, then append", 10,
       [](TRecordData& d, std::vector<uint8_t>& m) {
         d.reserve(64);
         const std::vector<uint8_t> more = Bytes(20, 0x40);
         d.insert(d.end(), more.begin(), more.end());
         m.insert(m.end(), more.begin(), more.end());
       }},
      {"assign from itself across", 16,
       [](TRecordData& d, std::vector<uint8_t>& m) {
         d.resize(20, 0x11);
         m.resize(20, 0x11);
         TRecordData copy = d;
         d.assign(copy.begin() + 2, copy.end());
         m.assign(m.begin() + 2, m.end());
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> model = Bytes(c.start);
    TRecordData data(model);
    c.grow(data, model);
    EXPECT_EQ(data, model) << c.name;
    EXPECT_GE(data.capacity(), data.size()) << c.name;

    // Copies and moves keep the bytes too, from either place.
    TRecordData copied(data);
    EXPECT_EQ(copied, model) << c.name;
    TRecordData moved(std::move(copied));
    EXPECT_EQ(moved, model) << c.name;
    EXPECT_TRUE(copied.empty()) << c.name;  // NOLINT: a moved-from object is left empty
    TRecordData assigned{1, 2, 3};
    assigned = std::move(moved);
    EXPECT_EQ(assigned, model) << c.name;
  }
}

// A record keeps its id in the unused end of its data object; the two must not overlap.
TEST(RecordData, RecordIdAndDataDoNotOverlap) {
  for (size_t size : {size_t{0}, size_t{10}, size_t{16}, size_t{17}, size_t{300}}) {
    TBaseRecord record(0xBEEF, TRecordData(Bytes(size)));
    record.Data.resize(size + 3, 0xFF);
    std::vector<uint8_t> expected = Bytes(size);
    expected.resize(size + 3, 0xFF);
    EXPECT_EQ(record.Id, 0xBEEF) << size;
    EXPECT_EQ(record.Data, expected) << size;
    record.Id = 0x1234;
    EXPECT_EQ(record.Data, expected) << size;
  }
}

}  // namespace
}  // namespace quarvel
