#pragma once

// Builds small compound documents for the reader and writer tests, with the positions of the
// places that damage tests patch.

#include <cstdint>
#include <string>
#include <vector>

namespace quarvel::testing {

struct TestStream {
  std::u16string name;
  std::vector<uint8_t> data;
};

struct BuiltDocument {
  std::vector<uint8_t> bytes;
  uint32_t dir_start = 0;
  uint32_t mini_fat_start = 0;
  uint32_t fat_sector = 0;                            // the first FAT sector
  std::vector<uint32_t> stream_starts;                // per stream, sector or mini sector
  std::vector<std::vector<uint32_t>> stream_sectors;  // per stream: its ordinary sectors, in order

  /// Byte offset of FAT entry `sector` (FAT sectors are contiguous).
  size_t FatEntryOffset(uint32_t sector) const;
  /// Byte offset of directory entry `index` (0 is the root).
  size_t DirEntryOffset(uint32_t index) const;
  /// Byte offset of sector `sector`.
  static size_t SectorOffset(uint32_t sector) { return 512 + 512 * static_cast<size_t>(sector); }
};

/// Lays out a version 3 document: streams of 4096 bytes and more in ordinary sectors, smaller ones
/// in the mini stream, then the mini FAT, the directory (root, then one entry per stream), the FAT.
BuiltDocument BuildDocument(const std::vector<TestStream>& streams);

/// `count` bytes of a repeatable pattern that differs at every offset within a sector.
std::vector<uint8_t> PatternBytes(size_t count, uint32_t seed = 1);

}  // namespace quarvel::testing
