#include "xls/records/record_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "common/side_task.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUARVEL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARVEL_TEST_ASAN 1
#endif
#endif

namespace quarvel {
namespace {

constexpr size_t kCellSize = 40;  // a cell record

std::vector<void*> Allocate(size_t count, size_t size) {
  std::vector<void*> records;
  records.reserve(count);
  for (size_t i = 0; i < count; ++i) records.push_back(AllocateRecord(size));
  return records;
}

void Free(const std::vector<void*>& records, size_t size) {
  for (void* record : records) FreeRecord(record, size);
}

bool AllDistinct(std::vector<void*> records) {
  std::sort(records.begin(), records.end());
  return std::adjacent_find(records.begin(), records.end()) == records.end();
}

TEST(RecordArena, TheInnermostScopeChoosesWhereNewRecordsComeFrom) {
  TRecordArena first, second;
  void* loose = AllocateRecord(kCellSize);
  EXPECT_FALSE(first.Holds(loose));
  EXPECT_FALSE(second.Holds(loose));
  {
    const TRecordArenaScope outer(&first);
    void* a = AllocateRecord(kCellSize);
    EXPECT_TRUE(first.Holds(a));
    {
      const TRecordArenaScope inner(&second);
      void* b = AllocateRecord(24);
      EXPECT_TRUE(second.Holds(b));
      EXPECT_FALSE(first.Holds(b));
      {
        const TRecordArenaScope none(nullptr);  // keeps the current one
        void* c = AllocateRecord(TRecordArena::kMaxPooled);
        EXPECT_TRUE(second.Holds(c));
        FreeRecord(c, TRecordArena::kMaxPooled);
      }
      FreeRecord(b, 24);
    }
    void* d = AllocateRecord(kCellSize);
    EXPECT_TRUE(first.Holds(d));
    FreeRecord(a, kCellSize);
    FreeRecord(d, kCellSize);
  }
  void* after = AllocateRecord(kCellSize);
  EXPECT_FALSE(first.Holds(after));
  FreeRecord(after, kCellSize);
  FreeRecord(loose, kCellSize);
  EXPECT_GT(first.BlockBytes(), 0u);
}

// Records freed under their arena's scope serve the next ones of their size; one freed outside
// it waits for the arena to go.
TEST(RecordArena, ARecordFreedUnderItsArenasScopeIsMadeAgainWithoutNewMemory) {
  if (!RecordArenasReuseMemory()) GTEST_SKIP() << "freed records are never reused in this build";
  constexpr size_t kRecords = 100000;  // about two blocks
  TRecordArena arena;
  std::vector<void*> first;
  {
    const TRecordArenaScope scope(&arena);
    first = Allocate(kRecords, kCellSize);
  }
  const size_t bytes = arena.BlockBytes();
  std::vector<void*> again;
  {
    const TRecordArenaScope scope(&arena);
    Free(first, kCellSize);
    again = Allocate(kRecords, kCellSize);
  }
  EXPECT_EQ(arena.BlockBytes(), bytes);
  EXPECT_TRUE(AllDistinct(again));
  std::vector<void*> sorted_first = first, sorted_again = again;
  std::sort(sorted_first.begin(), sorted_first.end());
  std::sort(sorted_again.begin(), sorted_again.end());
  EXPECT_EQ(sorted_again, sorted_first);

  void* away = again.back();
  again.pop_back();
  FreeRecord(away, kCellSize);  // no scope
  {
    const TRecordArenaScope scope(&arena);
    void* next = AllocateRecord(kCellSize);
    EXPECT_NE(next, away);
    again.push_back(next);
    Free(again, kCellSize);
  }
}

// An arena is only ever changed by the thread whose scope it is in: records of it freed on
// another thread while this one makes records are not taken back (ThreadSanitizer would see a
// race on the free lists otherwise).
TEST(RecordArena, RecordsFreedOnAnotherThreadLeaveTheArenaAlone) {
  constexpr size_t kRecords = 20000;
  TRecordArena arena;
  const TRecordArenaScope scope(&arena);
  const std::vector<void*> handed = Allocate(kRecords, kCellSize);
  std::vector<void*> made;
  made.reserve(kRecords);
  {
    TSideTask other([&] { Free(handed, kCellSize); });
    for (size_t i = 0; i < kRecords; ++i) {
      made.push_back(AllocateRecord(kCellSize));
      if (i % 2 == 0) {  // this thread's own frees are reused meanwhile
        FreeRecord(made.back(), kCellSize);
        made.pop_back();
      }
    }
    other.Join();
  }
  const std::set<void*> freed(handed.begin(), handed.end());
  for (void* record : made) EXPECT_EQ(freed.count(record), 0u);
  EXPECT_TRUE(AllDistinct(made));
  Free(made, kCellSize);
}

// Records made outside any workbook come from the loose arena, shared by every thread.
TEST(RecordArena, TheLooseArenaServesSeveralThreadsAtOnce) {
  constexpr size_t kRecords = 20000;
  std::vector<void*> first, second;
  {
    TSideTask other([&] {
      for (int round = 0; round < 3; ++round) Free(Allocate(kRecords, 56), 56);
      second = Allocate(kRecords, 56);
    });
    for (int round = 0; round < 3; ++round) Free(Allocate(kRecords, 56), 56);
    first = Allocate(kRecords, 56);
    other.Join();
  }
  std::vector<void*> both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_TRUE(AllDistinct(both));
  Free(both, 56);
}

TEST(RecordArena, LargeRecordsComeFromTheGeneralHeap) {
  TRecordArena arena;
  const TRecordArenaScope scope(&arena);
  void* large = AllocateRecord(TRecordArena::kMaxPooled + 8);
  EXPECT_EQ(arena.BlockBytes(), 0u);
  FreeRecord(large, TRecordArena::kMaxPooled + 8);
}

// The arena stays on under AddressSanitizer, and a freed record is poisoned there.
TEST(RecordArenaDeathTest, AUseOfAFreedRecordIsReportedByAddressSanitizer) {
#ifdef QUARVEL_TEST_ASAN
  EXPECT_FALSE(RecordArenasReuseMemory());
  EXPECT_DEATH(
      {
        TRecordArena arena;
        const TRecordArenaScope scope(&arena);
        auto* record = static_cast<volatile char*>(AllocateRecord(kCellSize));
        record[8] = 1;
        FreeRecord(const_cast<char*>(record), kCellSize);
        record[8] = 2;
      },
      "use-after-poison");
#else
  GTEST_SKIP() << "a build without AddressSanitizer";
#endif
}

}  // namespace
}  // namespace quarvel
