#include "xls/records/record_pool.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QUARVEL_RECORD_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARVEL_RECORD_POOL 0
#endif
#endif
#ifndef QUARVEL_RECORD_POOL
#define QUARVEL_RECORD_POOL 1
#endif

namespace quarvel {

#if QUARVEL_RECORD_POOL

namespace {

constexpr size_t kGrain = 8;           // sizes are rounded up to this
constexpr size_t kMaxPooled = 192;     // larger objects come from the general heap
constexpr size_t kClasses = kMaxPooled / kGrain;
// A thread's first blocks are small, so that one making a few records takes little memory; a
// thread that keeps making them gets large blocks in huge pages, where the kernel maps 2 MB at
// a time instead of faulting each 4 KB page in on its own.
constexpr size_t kSmallBlockBytes = 256 * 1024;
constexpr size_t kSmallBlocks = 4;  // per thread, before its blocks are large
constexpr size_t kLargeBlockBytes = 2 * 1024 * 1024;

struct TFreeItem {
  TFreeItem* Next;
};

struct TBlockFree {
  void operator()(char* block) const { std::free(block); }
};

// Every block ever taken, so that they stay reachable for the process's lifetime.
class TBlockStore {
 public:
  char* NewBlock(size_t bytes) {
    // Not zeroed: every record is constructed in place, and untouched pages stay unmapped.
    // Large blocks are aligned to the huge page size, so that each can be one.
    void* memory = bytes >= kLargeBlockBytes ? std::aligned_alloc(kLargeBlockBytes, bytes)
                                             : std::malloc(bytes);
    if (memory == nullptr) throw std::bad_alloc();
    std::unique_ptr<char, TBlockFree> block(static_cast<char*>(memory));
#ifdef MADV_HUGEPAGE
    // Only advice: where huge pages are off, the block is mapped page by page as before.
    if (bytes >= kLargeBlockBytes) ::madvise(memory, bytes, MADV_HUGEPAGE);
#endif
    const std::lock_guard<std::mutex> lock(FMutex);
    FBlocks.push_back(std::move(block));
    FBytes += bytes;
    return static_cast<char*>(memory);
  }
  size_t Bytes() {
    const std::lock_guard<std::mutex> lock(FMutex);
    return FBytes;
  }

 private:
  std::mutex FMutex;
  std::vector<std::unique_ptr<char, TBlockFree>> FBlocks;
  size_t FBytes = 0;
};

TBlockStore& Blocks() {
  static auto* store = new TBlockStore;  // never destroyed: records may outlive static objects
  return *store;
}

struct TThreadPool {
  TFreeItem* Free[kClasses] = {};
  // The last item of each list that is not empty, so that a whole list can be handed on without
  // walking it (a model of many cells frees hundreds of thousands of records).
  TFreeItem* Tail[kClasses] = {};
  char* Next = nullptr;  // unused part of the current block
  char* End = nullptr;
  size_t BlockCount = 0;  // blocks this thread has taken
};

thread_local TThreadPool t_pool;
thread_local bool t_bypass = false;

// Free records handed over by the thread that releases models in the background, for any
// thread to take: a whole list of one size at a time.
struct TDepot {
  std::mutex Mutex;
  TFreeItem* Heads[kClasses] = {};
  TFreeItem* Tails[kClasses] = {};  // of the lists that are not empty
  std::atomic<bool> Filled[kClasses] = {};
};

TDepot& Depot() {
  static auto* depot = new TDepot;  // never destroyed, as the blocks
  return *depot;
}

// Gives the depot this thread's free lists.
void HandFreeListsToDepot() {
  TThreadPool& pool = t_pool;
  TDepot& depot = Depot();
  for (size_t cls = 0; cls < kClasses; ++cls) {
    TFreeItem* head = pool.Free[cls];
    if (head == nullptr) continue;
    TFreeItem* tail = pool.Tail[cls];
    const std::lock_guard<std::mutex> lock(depot.Mutex);
    tail->Next = depot.Heads[cls];
    if (depot.Heads[cls] == nullptr) depot.Tails[cls] = tail;
    depot.Heads[cls] = head;
    depot.Filled[cls].store(true, std::memory_order_release);
    pool.Free[cls] = nullptr;
  }
}

// The depot's whole list of class `cls`, and its last item in `tail`; null when it has none.
TFreeItem* TakeFromDepot(size_t cls, TFreeItem*& tail) {
  TDepot& depot = Depot();
  if (!depot.Filled[cls].load(std::memory_order_acquire)) return nullptr;
  const std::lock_guard<std::mutex> lock(depot.Mutex);
  TFreeItem* head = depot.Heads[cls];
  tail = depot.Tails[cls];
  depot.Heads[cls] = nullptr;
  depot.Filled[cls].store(false, std::memory_order_relaxed);
  return head;
}

// The thread that runs the background releases, one after another.
class TReleaser {
 public:
  // Starts the thread if it is not running; throws when no thread can be had.
  void Start() {
    const std::lock_guard<std::mutex> lock(FMutex);
    if (FStarted) return;
    std::thread([this] { Run(); }).detach();
    FStarted = true;
  }
  void Add(std::function<void()> release) {
    const std::lock_guard<std::mutex> lock(FMutex);
    FJobs.push_back(std::move(release));
    ++FPending;
    FChanged.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(FMutex);
    FChanged.wait(lock, [this] { return FPending == 0; });
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(FMutex);
    for (;;) {
      FChanged.wait(lock, [this] { return !FJobs.empty(); });
      std::function<void()> job = std::move(FJobs.front());
      FJobs.pop_front();
      lock.unlock();
      try {
        job();
        job = nullptr;
      } catch (...) {
        // A release has nobody to tell of its failure; what it freed so far is freed.
      }
      HandFreeListsToDepot();
      lock.lock();
      --FPending;
      FChanged.notify_all();
    }
  }

  std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<std::function<void()>> FJobs;
  size_t FPending = 0;
  bool FStarted = false;
};

TReleaser& Releaser() {
  static auto* releaser = new TReleaser;  // never destroyed: its thread may outlive main
  return *releaser;
}

}  // namespace

void* AllocateRecord(size_t size) {
  if (size == 0 || size > kMaxPooled) return ::operator new(size);
  const size_t cls = (size - 1) / kGrain;
  if (t_bypass) return ::operator new((cls + 1) * kGrain);
  TThreadPool& pool = t_pool;
  if (TFreeItem* item = pool.Free[cls]) {
    pool.Free[cls] = item->Next;
    return item;
  }
  TFreeItem* tail = nullptr;
  if (TFreeItem* item = TakeFromDepot(cls, tail)) {
    pool.Free[cls] = item->Next;
    pool.Tail[cls] = tail;
    return item;
  }
  const size_t bytes = (cls + 1) * kGrain;
  if (static_cast<size_t>(pool.End - pool.Next) < bytes) {
    const size_t block_bytes = pool.BlockCount < kSmallBlocks ? kSmallBlockBytes : kLargeBlockBytes;
    pool.Next = Blocks().NewBlock(block_bytes);
    pool.End = pool.Next + block_bytes;
    ++pool.BlockCount;
  }
  void* memory = pool.Next;
  pool.Next += bytes;
  return memory;
}

void FreeRecord(void* memory, size_t size) noexcept {
  if (memory == nullptr) return;
  if (size == 0 || size > kMaxPooled) {
    ::operator delete(memory);
    return;
  }
  auto* item = static_cast<TFreeItem*>(memory);
  TThreadPool& pool = t_pool;
  const size_t cls = (size - 1) / kGrain;
  if (pool.Free[cls] == nullptr) pool.Tail[cls] = item;
  item->Next = pool.Free[cls];
  pool.Free[cls] = item;
}

TRecordPoolBypass::TRecordPoolBypass() : FWas(t_bypass) { t_bypass = true; }
TRecordPoolBypass::~TRecordPoolBypass() { t_bypass = FWas; }

void ReleaseInBackground(std::function<void()> release) {
  try {
    Releaser().Start();
  } catch (const std::exception&) {
    release();  // no thread to be had
    return;
  }
  // Moved, so that the last reference to what it frees is the job's.
  Releaser().Add(std::move(release));
}

bool RecordsArePooled() { return true; }

size_t RecordPoolBytes() { return Blocks().Bytes(); }

void WaitForBackgroundReleases() { Releaser().Wait(); }

#else

void* AllocateRecord(size_t size) { return ::operator new(size); }
void FreeRecord(void* memory, size_t) noexcept { ::operator delete(memory); }

TRecordPoolBypass::TRecordPoolBypass() : FWas(false) {}
TRecordPoolBypass::~TRecordPoolBypass() = default;

// Without the pool (sanitizer builds) releases happen at once, where the checker sees them.
void ReleaseInBackground(std::function<void()> release) { release(); }
void WaitForBackgroundReleases() {}
bool RecordsArePooled() { return false; }
size_t RecordPoolBytes() { return 0; }

#endif

}  // namespace quarvel
