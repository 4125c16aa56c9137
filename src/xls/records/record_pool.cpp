#include "xls/records/record_pool.h"

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QUARVEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARVEL_ASAN 1
#endif
#endif

#ifdef QUARVEL_ASAN
#include <sanitizer/asan_interface.h>
#define QUARVEL_POISON(memory, bytes) ASAN_POISON_MEMORY_REGION(memory, bytes)
#define QUARVEL_UNPOISON(memory, bytes) ASAN_UNPOISON_MEMORY_REGION(memory, bytes)
#else
#define QUARVEL_POISON(memory, bytes) ((void)(memory), (void)(bytes))
#define QUARVEL_UNPOISON(memory, bytes) ((void)(memory), (void)(bytes))
#endif

namespace quarvel {

namespace {

// Every block has this size and alignment, so that a record's block (and its arena) is found by
// clearing the low bits of its address. Blocks after an arena's first are put in huge pages,
// where the kernel maps 2 MB at a time instead of faulting each 4 KB page in on its own; a small
// workbook touches only the first pages of its one block.
constexpr size_t kBlockBytes = 2 * 1024 * 1024;

// At the start of every block; records follow it.
struct TBlockHeader {
  TRecordArena* owner;
  char* previous;  // the arena's block before this one
};
constexpr size_t kHeaderBytes = 64;
static_assert(sizeof(TBlockHeader) <= kHeaderBytes);

TBlockHeader* HeaderOf(const void* memory) {
  return reinterpret_cast<TBlockHeader*>(reinterpret_cast<uintptr_t>(memory) &
                                         ~uintptr_t{kBlockBytes - 1});
}

thread_local TRecordArena* t_current = nullptr;

#ifndef QUARVEL_ASAN
// Blocks of arenas that went, kept for the next arena: a workbook made after another (every
// export, every Go) then finds its pages mapped instead of having the kernel fault them in and
// zero them again (about a tenth of an export's time). At most kSpareBlocks (128 MB); beyond
// that a block goes back to the system at once.
constexpr size_t kSpareBlocks = 64;

class TSpareBlocks {
 public:
  static TSpareBlocks& Get() {
    static auto* spare = new TSpareBlocks;  // outlives every arena, also static ones
    return *spare;
  }
  char* Take() {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (blocks_.empty()) return nullptr;
    char* block = blocks_.back();
    blocks_.pop_back();
    return block;
  }
  bool Keep(char* block) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (blocks_.size() >= kSpareBlocks) return false;
    blocks_.push_back(block);
    return true;
  }

 private:
  TSpareBlocks() { blocks_.reserve(kSpareBlocks); }
  std::mutex mutex_;
  std::vector<char*> blocks_;
};
#endif

// A block of kBlockBytes at an address that is a multiple of kBlockBytes; not zeroed (every
// record is constructed in place), and its pages are only mapped when touched.
char* TakeBlock() {
#ifdef QUARVEL_ASAN
  // From the general heap, so that a use after the arena went is reported as one.
  void* memory = std::aligned_alloc(kBlockBytes, kBlockBytes);
  if (memory == nullptr) throw std::bad_alloc();
  return static_cast<char*>(memory);
#else
  if (char* spare = TSpareBlocks::Get().Take()) return spare;
  // Mapped on its own, so that it can go back to the system: twice the size, then the parts
  // before and after the aligned block are given back.
  void* memory = ::mmap(nullptr, 2 * kBlockBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(memory);
  const uintptr_t aligned = (start + kBlockBytes - 1) & ~uintptr_t{kBlockBytes - 1};
  if (aligned > start) ::munmap(memory, aligned - start);
  const uintptr_t tail = start + 2 * kBlockBytes - (aligned + kBlockBytes);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + kBlockBytes), tail);
  return reinterpret_cast<char*>(aligned);
#endif
}

void GiveBackBlock(char* block) {
#ifdef QUARVEL_ASAN
  QUARVEL_UNPOISON(block, kBlockBytes);
  std::free(block);
#else
  if (!TSpareBlocks::Get().Keep(block)) ::munmap(block, kBlockBytes);
#endif
}

}  // namespace

// The arena of records made outside any workbook (a record built by a caller before it is added
// to one, a test's records, the exporter's second thread); shared, so used under its lock. It
// lives as long as the process, as records may outlive static objects.
class TLooseArena {
 public:
  static TRecordArena& Get() {
    static auto* loose = new TLooseArena;
    return loose->arena_;
  }

 private:
  TLooseArena() {
    arena_.lock_ = &mutex_;
    // Reused even under AddressSanitizer (poisoned while free): a fuzzer run makes such records
    // without end.
    arena_.reuses_ = true;
  }
  std::mutex mutex_;
  TRecordArena arena_;
};

TRecordArena::TRecordArena() : reuses_(RecordArenasReuseMemory()) {}

TRecordArena::~TRecordArena() {
  while (blocks_ != nullptr) {
    char* block = blocks_;
    blocks_ = reinterpret_cast<TBlockHeader*>(block)->previous;
    GiveBackBlock(block);
  }
}

bool TRecordArena::Holds(const void* record) const {
  const auto* at = static_cast<const char*>(record);
  for (const char* block = blocks_; block != nullptr;
       block = reinterpret_cast<const TBlockHeader*>(block)->previous) {
    if (at >= block && at < block + kBlockBytes) return true;
  }
  return false;
}

void TRecordArena::NewBlock() {
  char* block = TakeBlock();
  auto* header = reinterpret_cast<TBlockHeader*>(block);
  header->owner = this;
  header->previous = blocks_;
  blocks_ = block;
  next_ = block + kHeaderBytes;
  end_ = block + kBlockBytes;
  QUARVEL_POISON(next_, kBlockBytes - kHeaderBytes);
  ++block_count_;
  block_bytes_ += kBlockBytes;
}

void* TRecordArena::Allocate(size_t cls) {
  const size_t bytes = (cls + 1) * kGrain;
  if (TFreeItem* item = free_[cls]) {
    QUARVEL_UNPOISON(item, bytes);
    free_[cls] = item->next;
    return item;
  }
  if (static_cast<size_t>(end_ - next_) < bytes) NewBlock();
  void* memory = next_;
  next_ += bytes;
  QUARVEL_UNPOISON(memory, bytes);
  return memory;
}

void TRecordArena::Free(void* memory, size_t cls) noexcept {
  const size_t bytes = (cls + 1) * kGrain;
  if (reuses_) {
    auto* item = static_cast<TFreeItem*>(memory);
    item->next = free_[cls];
    free_[cls] = item;
  }
  QUARVEL_POISON(memory, bytes);
}

TRecordArenaScope::TRecordArenaScope(TRecordArena* arena) : previous_(t_current) {
  if (arena != nullptr) t_current = arena;
}

TRecordArenaScope::~TRecordArenaScope() { t_current = previous_; }

void* AllocateRecord(size_t size) {
  if (size == 0 || size > TRecordArena::kMaxPooled) return ::operator new(size);
  const size_t cls = (size - 1) / TRecordArena::kGrain;
  if (TRecordArena* arena = t_current) {
    return arena->Allocate(cls);
  }
  TRecordArena& loose = TLooseArena::Get();
  const std::lock_guard<std::mutex> lock(*loose.lock_);
  return loose.Allocate(cls);
}

void FreeRecord(void* memory, size_t size) noexcept {
  if (memory == nullptr) return;
  if (size == 0 || size > TRecordArena::kMaxPooled) {
    ::operator delete(memory);
    return;
  }
  const size_t cls = (size - 1) / TRecordArena::kGrain;
  TRecordArena* arena = HeaderOf(memory)->owner;
  if (arena->lock_ != nullptr) {
    const std::lock_guard<std::mutex> lock(*arena->lock_);
    arena->Free(memory, cls);
  } else if (arena == t_current) {
    arena->Free(memory, cls);
  } else {
    // Freed away from its workbook's operations (when the workbook goes, or on another thread):
    // the memory waits for the arena to go, which keeps the arena to one thread.
    QUARVEL_POISON(memory, (cls + 1) * TRecordArena::kGrain);
  }
}

bool RecordArenasReuseMemory() {
#ifdef QUARVEL_ASAN
  return false;
#else
  return true;
#endif
}

}  // namespace quarvel
