#include "xls/records/record_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quarvel {
namespace {

TEST(RecordPool, BackgroundReleasesRunInTheirOrderAndCanBeWaitedFor) {
  std::mutex mutex;
  std::vector<int> done;
  for (int i = 0; i < 50; ++i) {
    ReleaseInBackground([&, i] {
      const std::lock_guard<std::mutex> lock(mutex);
      done.push_back(i);
    });
  }
  WaitForBackgroundReleases();
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[static_cast<size_t>(i)] = i;
  const std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(done, expected);
}

// Records freed by a background release must serve the records made afterwards on any thread;
// otherwise every export, whose model is freed that way, would take fresh memory.
TEST(RecordPool, RecordsFreedInTheBackgroundAreMadeAgainWithoutNewMemory) {
  if (!RecordsArePooled()) GTEST_SKIP() << "records come from the general heap in this build";
  constexpr size_t kRecords = 100000;
  constexpr size_t kSize = 40;
  const auto round = [] {
    auto records = std::make_shared<std::vector<void*>>();
    records->reserve(kRecords);
    for (size_t i = 0; i < kRecords; ++i) records->push_back(AllocateRecord(kSize));
    // Lists handed on whole must not give one place twice.
    std::vector<void*> sorted = *records;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    ReleaseInBackground([records] {
      for (void* record : *records) FreeRecord(record, kSize);
    });
    WaitForBackgroundReleases();
  };
  round();
  const size_t before = RecordPoolBytes();
  for (int i = 0; i < 10; ++i) round();
  // Another thread takes them as well.
  std::thread([&] { round(); }).join();
  // Ten rounds without reuse would take 40 MB more; a block or two (2 MB each) may still be new.
  EXPECT_LE(RecordPoolBytes(), before + 4 * 1024 * 1024);
}

// A release may make records too, from the lists handed on before; what it frees afterwards
// goes back with them, none lost and none twice.
TEST(RecordPool, ARecordMadeAndFreedInABackgroundReleaseGoesBackWithTheRest) {
  if (!RecordsArePooled()) GTEST_SKIP() << "records come from the general heap in this build";
  constexpr size_t kRecords = 50000;
  constexpr size_t kSize = 48;
  // Two models freed one after the other: their lists are joined in the depot.
  std::shared_ptr<std::vector<void*>> models[2];
  for (auto& records : models) {
    records = std::make_shared<std::vector<void*>>();
    for (size_t i = 0; i < kRecords / 2; ++i) records->push_back(AllocateRecord(kSize));
  }
  for (auto& records : models) {
    ReleaseInBackground([records] {
      for (void* record : *records) FreeRecord(record, kSize);
    });
    WaitForBackgroundReleases();
  }
  ReleaseInBackground([] {
    std::vector<void*> made;
    for (int i = 0; i < 10; ++i) made.push_back(AllocateRecord(kSize));
    for (void* record : made) FreeRecord(record, kSize);
  });
  WaitForBackgroundReleases();
  const size_t before = RecordPoolBytes();
  std::vector<void*> again;
  for (size_t i = 0; i < kRecords; ++i) again.push_back(AllocateRecord(kSize));
  EXPECT_EQ(RecordPoolBytes(), before);
  std::sort(again.begin(), again.end());
  EXPECT_EQ(std::adjacent_find(again.begin(), again.end()), again.end());
  for (void* record : again) FreeRecord(record, kSize);
}

}  // namespace
}  // namespace quarvel
