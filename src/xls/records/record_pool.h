#pragma once

// Memory for record objects. A sheet of 65,536 rows holds hundreds of thousands of small cell
// records that are made one by one and freed together; taking them from per-thread free lists
// over large blocks costs a fraction of the general heap's time and overhead. The blocks stay
// with the process and are reused by the next workbook. Sanitizer builds use the general heap,
// so that the address checker still sees every record's lifetime.

#include <cstddef>
#include <functional>

namespace quarvel {

/// Memory for one object of `size` bytes (any size; large ones come from the general heap).
void* AllocateRecord(size_t size);
/// Gives back memory AllocateRecord returned for `size` bytes.
void FreeRecord(void* memory, size_t size) noexcept;

/// Runs `release` (which frees a large model) on a thread kept for that, after the releases
/// given before it, and returns at once; the records it frees go back to the pool for every
/// thread. `release` must own what it frees and touch nothing else.
void ReleaseInBackground(std::function<void()> release);
/// Returns once the releases given so far are done.
void WaitForBackgroundReleases();
/// False in the builds that take every record from the general heap (sanitizer builds), where
/// releases also run at once.
bool RecordsArePooled();
/// The memory the pool has taken from the general heap so far.
size_t RecordPoolBytes();

/// While one lives on a thread, the records made there come from the general heap, though in the
/// pool's sizes, so that they join a free list like any other when freed. For a thread that
/// makes a few records and ends: it would leave the rest of a pool block unused.
class TRecordPoolBypass {
 public:
  TRecordPoolBypass();
  ~TRecordPoolBypass();
  TRecordPoolBypass(const TRecordPoolBypass&) = delete;
  TRecordPoolBypass& operator=(const TRecordPoolBypass&) = delete;

 private:
  [[maybe_unused]] bool FWas;
};

}  // namespace quarvel
