#pragma once

// Memory for record objects. A sheet of 65,536 rows holds hundreds of thousands of small cell
// records that are made one by one and freed together; each workbook takes them from an arena of
// its own (large blocks cut into records of a few sizes, with a free list per size), and gives
// the blocks back at once when it goes.
//
// Which arena a new record comes from: the one a TRecordArenaScope made current on this thread
// (the workbook and sheet operations that make records set it), else the loose arena, a locked
// one shared by the records made outside any workbook. A freed record goes back to the arena of
// its block, found from its address: to the free list when that arena is current on the freeing
// thread (or is the loose one), otherwise it waits for its arena to go. So an arena's state is
// only ever touched by the one thread that works on its workbook.
//
// Under AddressSanitizer the arenas stay on: what no record holds is poisoned, and a workbook's
// arena never gives a freed record's memory out again, so any use of a freed record is reported.

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace quarvel {

/// The memory of one workbook's records; every record made in it must be gone before it goes.
class TRecordArena {
 public:
  TRecordArena();
  ~TRecordArena();
  TRecordArena(const TRecordArena&) = delete;
  TRecordArena& operator=(const TRecordArena&) = delete;

  /// Bytes of the blocks this arena has taken from the general heap.
  size_t BlockBytes() const { return block_bytes_; }
  /// True when `record` lies in one of this arena's blocks.
  bool Holds(const void* record) const;

  /// Records up to this size come from arenas; larger ones from the general heap.
  static constexpr size_t kMaxPooled = 192;

 private:
  friend void* AllocateRecord(size_t size);
  friend void FreeRecord(void* memory, size_t size) noexcept;
  struct TFreeItem {
    TFreeItem* next;
  };
  static constexpr size_t kGrain = 8;  // sizes are rounded up to this
  static constexpr size_t kClasses = kMaxPooled / kGrain;

  void* Allocate(size_t cls);
  void Free(void* memory, size_t cls) noexcept;
  void NewBlock();

  TFreeItem* free_[kClasses] = {};
  char* next_ = nullptr;  // unused part of the newest block
  char* end_ = nullptr;
  char* blocks_ = nullptr;  // newest block; each block's header links the one before
  size_t block_count_ = 0;
  size_t block_bytes_ = 0;
  bool reuses_;                 // false: freed records stay unused until the arena goes
  std::mutex* lock_ = nullptr;  // the loose arena's, held around every use
  friend class TLooseArena;
};

/// Makes `arena` the one new records come from on this thread while it lives; a null arena
/// leaves the current one as it is.
class TRecordArenaScope {
 public:
  explicit TRecordArenaScope(TRecordArena* arena);
  ~TRecordArenaScope();
  TRecordArenaScope(const TRecordArenaScope&) = delete;
  TRecordArenaScope& operator=(const TRecordArenaScope&) = delete;

 private:
  TRecordArena* previous_;
};

/// Memory for one record object of `size` bytes.
void* AllocateRecord(size_t size);
/// Gives back memory AllocateRecord returned for `size` bytes.
void FreeRecord(void* memory, size_t size) noexcept;
/// False in the builds where a workbook's arena never reuses a freed record (AddressSanitizer).
bool RecordArenasReuseMemory();

}  // namespace quarvel
