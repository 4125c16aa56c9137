#include "xls/records/record_pool.h"

#include <memory>
#include <mutex>
#include <new>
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
constexpr size_t kBlockBytes = 256 * 1024;

struct TFreeItem {
  TFreeItem* Next;
};

// Every block ever taken, so that they stay reachable for the process's lifetime.
class TBlockStore {
 public:
  char* NewBlock() {
    // Not zeroed: every record is constructed in place, and untouched pages stay unmapped.
    std::unique_ptr<char[]> block(new char[kBlockBytes]);
    char* raw = block.get();
    const std::lock_guard<std::mutex> lock(FMutex);
    FBlocks.push_back(std::move(block));
    return raw;
  }

 private:
  std::mutex FMutex;
  std::vector<std::unique_ptr<char[]>> FBlocks;
};

TBlockStore& Blocks() {
  static auto* store = new TBlockStore;  // never destroyed: records may outlive static objects
  return *store;
}

struct TThreadPool {
  TFreeItem* Free[kClasses] = {};
  char* Next = nullptr;  // unused part of the current block
  char* End = nullptr;
};

thread_local TThreadPool t_pool;
thread_local bool t_bypass = false;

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
  const size_t bytes = (cls + 1) * kGrain;
  if (static_cast<size_t>(pool.End - pool.Next) < bytes) {
    pool.Next = Blocks().NewBlock();
    pool.End = pool.Next + kBlockBytes;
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
  item->Next = pool.Free[cls];
  pool.Free[cls] = item;
}

TRecordPoolBypass::TRecordPoolBypass() : FWas(t_bypass) { t_bypass = true; }
TRecordPoolBypass::~TRecordPoolBypass() { t_bypass = FWas; }

#else

void* AllocateRecord(size_t size) { return ::operator new(size); }
void FreeRecord(void* memory, size_t) noexcept { ::operator delete(memory); }

TRecordPoolBypass::TRecordPoolBypass() : FWas(false) {}
TRecordPoolBypass::~TRecordPoolBypass() = default;

#endif

}  // namespace quarvel
