#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace quarvel {

class TOle2File;

/// The byte stream records are read from and written to: a compound document's workbook
/// stream, or memory.
class TRecordStream {
 public:
  virtual ~TRecordStream() = default;
  /// Copies `count` bytes and advances; fails past the end.
  virtual void ReadMem(void* buffer, size_t count) = 0;
  /// True when no more than `count` bytes remain to be read.
  virtual bool NextEof(int64_t count) const = 0;
  virtual void WriteMem(const void* buffer, size_t count) = 0;
  /// Read position, or while writing the bytes written so far.
  virtual int64_t Position() const = 0;
};

/// Records over the selected (or, after PrepareForWrite, the new) stream of a compound document,
/// from the document's current position. Reads are served from a window of the stream that is
/// filled in large pieces; writes are collected in a buffer: call Flush before finishing the
/// document.
class TOle2RecordStream : public TRecordStream {
 public:
  explicit TOle2RecordStream(TOle2File& file);
  void ReadMem(void* buffer, size_t count) override;
  bool NextEof(int64_t count) const override;
  void WriteMem(const void* buffer, size_t count) override;
  int64_t Position() const override;
  /// Hands the buffered bytes to the document.
  void Flush();

 private:
  static constexpr size_t kBufferSize = 64 * 1024;

  void ReadPastWindow(uint8_t* out, size_t count);

  TOle2File& file_;
  std::unique_ptr<uint8_t[]> buffer_;  // the write buffer or the read window, made when needed
  size_t buffered_ = 0;                // bytes waiting to be written
  // Reading: buffer_[0, window_size_) holds the stream from window_pos_ on; window_next_ is the
  // read position inside it.
  int64_t window_pos_ = 0;
  size_t window_size_ = 0;
  size_t window_next_ = 0;
};

/// Records in memory: made with bytes it reads them; made empty it collects what is written.
class TMemoryRecordStream : public TRecordStream {
 public:
  TMemoryRecordStream() = default;
  explicit TMemoryRecordStream(std::vector<uint8_t> bytes)
      : bytes_(std::move(bytes)), reading_(true) {}
  void ReadMem(void* buffer, size_t count) override;
  bool NextEof(int64_t count) const override;
  void WriteMem(const void* buffer, size_t count) override;
  int64_t Position() const override;
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  /// Room for `count` bytes written without moving the buffer.
  void Reserve(size_t count) { bytes_.reserve(count); }
  /// The bytes written, leaving the stream empty.
  std::vector<uint8_t> TakeBytes() { return std::exchange(bytes_, {}); }

 private:
  std::vector<uint8_t> bytes_;
  bool reading_ = false;
  int64_t read_pos_ = 0;
};

}  // namespace quarvel
