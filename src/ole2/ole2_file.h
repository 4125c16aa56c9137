#pragma once

// Compound documents ([MS-CFB] version 3 and 4): reading one stream, and writing a copy of a
// document with one stream replaced.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/stream.h"

namespace quarvel {

// Special sector numbers.
inline constexpr uint32_t kFreeSect = 0xFFFFFFFF;
inline constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr uint32_t kFatSect = 0xFFFFFFFD;
inline constexpr uint32_t kDifSect = 0xFFFFFFFC;

inline constexpr int kHeaderDifatEntries = 109;
inline constexpr int kHeaderFieldsSize = 76;  // 512 - 109 * 4
inline constexpr int kHeaderSize = 512;
inline constexpr int kDirEntrySize = 128;
inline constexpr uint32_t kMiniStreamCutoff = 4096;  // streams below it live in the mini stream

/// The fixed part of the document header, kept verbatim and rewritten by the writer.
class TOle2Header {
 public:
  std::array<uint8_t, kHeaderFieldsSize> Data{};
  bool NotXls97 = false;
  int64_t StartOfs = 0;
  uint32_t SectorSize = 512;
  uint32_t uSectorShift = 9;
  uint32_t ulMiniSectorCutoff = 4096;

  uint32_t uMiniSectorShift() const;
  uint32_t MiniSectorSize() const { return 1u << uMiniSectorShift(); }
  uint32_t csectFat() const;
  uint32_t sectDirStart() const;
  uint32_t FulMiniSectorCutoff() const;
  uint32_t sectMiniFatStart() const;
  uint32_t csectMiniFat() const;
  uint32_t sectDifStart() const;
  uint32_t csectDif() const;
  void set_csectFat(uint32_t v);
  void set_sectDirStart(uint32_t v);
  void set_sectMiniFatStart(uint32_t v);
  void set_sectDifStart(uint32_t v);
  void set_csectDif(uint32_t v);

  /// Host-stream position of sector `sector` (plus a byte offset inside it).
  int64_t SectToStPos(uint64_t sector, uint64_t offset = 0) const;
};

/// One 128-byte directory entry and the size of its stream.
class TOle2Directory {
 public:
  std::array<uint8_t, kDirEntrySize> Data{};
  uint64_t ulSize = 0;

  explicit TOle2Directory(const uint8_t* entry);
  std::u16string Name() const;
  uint8_t ObjectType() const { return Data[66]; }
  uint32_t StartSector() const;
  void SetStartSector(uint32_t sector);
  void SetSize(uint32_t size);
};

/// Directory entry object types.
inline constexpr uint8_t kTypeStorage = 1;
inline constexpr uint8_t kTypeStream = 2;
inline constexpr uint8_t kTypeRoot = 5;

/// True when two directory names match: equal ignoring the case of ASCII letters only.
bool SameDirName(std::u16string_view a, std::u16string_view b);

/// A compound document: read one stream of it, or (after PrepareForWrite) write a copy of it
/// with that stream replaced.
class TOle2File {
 public:
  /// Opens the document that begins at the current position of `stream` (not owned).
  explicit TOle2File(TStream& stream, bool avoid_exceptions = false);
  /// Finalises a prepared document if Finish was not called; errors are swallowed there.
  ~TOle2File();
  TOle2File(const TOle2File&) = delete;
  TOle2File& operator=(const TOle2File&) = delete;

  bool NotXls97() const { return header_.NotXls97; }
  const TOle2Header& Header() const { return header_; }

  /// Makes the named stream current, at position 0.
  void SelectStream(std::u16string_view name);
  /// Copies `count` bytes of the current stream and advances.
  void ReadMem(void* buffer, size_t count);
  void Read(std::vector<uint8_t>& buffer, size_t count);
  /// Moves the read position of the current stream (0 to its length).
  void Seek(int64_t position);
  /// Bytes of the current stream, from its start, that its sector chains deliver: its length
  /// unless a chain ends early.
  int64_t ReadableLength() const;
  /// True when no more than `count` bytes remain.
  bool NextEof(int64_t count) const;
  bool Eof() const;
  /// Read position; while writing, the bytes written so far.
  int64_t Position() const;
  int64_t Length() const;
  std::string FileName() const { return std::string(); }

  std::unique_ptr<TOle2Directory> FindDir(std::u16string_view name) const;
  std::unique_ptr<TOle2Directory> FindRoot() const;
  /// Follows the directory tree from the root entry; one that loops, points to an entry twice
  /// or past the directory's end is refused as invalid.
  void CheckDirectoryTree() const;

  /// Copies the document to `out` from its current position, leaving room for a new stream
  /// named `stream_name` that the Write calls then fill. The output's position must not be
  /// moved by anyone else until Finish.
  void PrepareForWrite(TStream& out, std::u16string_view stream_name);
  /// Appends bytes to the new stream.
  void WriteMem(const void* buffer, size_t count);
  void Write16(uint16_t value);
  void Write32(uint32_t value);
  /// Writes the new stream's padding, the FAT, the DIFAT, its directory entry and the header.
  void Finish();

  bool PreparedForWrite() const { return prepared_; }

 private:
  struct Chain {
    std::vector<uint32_t> sectors;  // the chain's sectors in order
    bool broken = false;            // the chain left the table before it ended
    bool outside = false;           // the chain left the document before it ended
  };

  void LoadFat();
  void LoadMiniFat();
  void ProcessDifatBlock(const uint8_t* block, size_t entries);
  void ReadSector(uint32_t sector, uint8_t* buffer) const;
  void ReadHost(int64_t position, uint8_t* buffer, size_t count) const;
  const uint8_t* LoadSector(uint32_t sector);
  Chain FollowChain(const std::vector<uint32_t>& table, uint32_t start, uint64_t max_steps) const;
  uint32_t ChainSector(const Chain& chain, uint64_t index) const;
  [[noreturn]] void RaiseChainEnd(const Chain& chain) const;
  void CheckNotPrepared() const;
  void CheckOutputPosition(const std::vector<uint32_t>& new_fat, const TStream& out) const;
  void CopyChain(uint32_t start, uint64_t size, std::vector<uint32_t>& new_fat, TStream& out);
  void WriteZeros(uint64_t count);
  uint64_t DocumentSectors() const;

  TStream* stream_;
  int64_t host_size_ = 0;  // size of the input; it does not change while it is read
  TOle2Header header_;
  std::vector<uint32_t> fat_;
  uint64_t fat_limit_ = 0;  // FAT entries beyond this describe no sector of the document
  std::vector<uint32_t> mini_fat_;
  std::unique_ptr<TOle2Directory> root_;
  std::unique_ptr<TOle2Directory> dir_;
  int64_t stream_pos_ = 0;

  // The selected stream's sector chain, and for a mini stream also the root's chain.
  Chain chain_;
  Chain root_chain_;
  bool in_mini_stream_ = false;

  // One-sector cache for reading.
  std::vector<uint8_t> sector_buffer_;
  int64_t buffered_sector_ = -1;

  // Writing.
  bool prepared_ = false;
  bool finished_ = false;
  int64_t dir_start_pos_ = -1;
  int64_t out_start_ = 0;
};

}  // namespace quarvel
