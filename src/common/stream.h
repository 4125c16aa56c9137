#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quarvel {

/// A seekable byte stream: position, size, read, write, seek.
class TStream {
 public:
  virtual ~TStream() = default;
  virtual int64_t Size() const = 0;
  virtual int64_t Position() const = 0;
  /// Moves to an absolute position; a position past the end is allowed (writes fill with zeros).
  virtual void Seek(int64_t position) = 0;
  /// Reads up to `count` bytes; returns how many were there.
  virtual size_t Read(void* buffer, size_t count) = 0;
  /// Writes `count` bytes at the position, growing the stream as needed.
  virtual void Write(const void* buffer, size_t count) = 0;
};

/// A stream over an owned byte vector.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}

  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
  int64_t Position() const override { return pos_; }
  void Seek(int64_t position) override;
  size_t Read(void* buffer, size_t count) override;
  void Write(const void* buffer, size_t count) override;

  const std::vector<uint8_t>& Bytes() const { return data_; }
  std::vector<uint8_t> TakeBytes() {
    pos_ = 0;
    return std::move(data_);
  }

 private:
  std::vector<uint8_t> data_;
  int64_t pos_ = 0;
};

/// A stream over a file on disk.
class TFileStream : public TStream {
 public:
  enum class Mode { kRead, kCreate };
  /// Opens an existing file for reading, or creates (truncates) one for writing.
  TFileStream(const std::string& path, Mode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Size() const override;
  int64_t Position() const override;
  void Seek(int64_t position) override;
  size_t Read(void* buffer, size_t count) override;
  void Write(const void* buffer, size_t count) override;
  /// Flushes and closes; reports a failed write-back as an error.
  void Close();

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
};

/// Reads a whole file into memory.
std::vector<uint8_t> ReadWholeFile(const std::string& path);

/// The absolute, normalised form of `path` for messages (the path itself when that fails).
std::string FullPath(const std::string& path);

/// Reads a whole file (an empty vector for a 0-byte file). Failures, and a folder given as the
/// file, raise "Cannot open file"/"Cannot read file" with the full path and the system's reason.
std::vector<uint8_t> ReadFileNamingPath(const std::string& path);

/// A whole file's bytes in memory of their own: not zeroed before the read, and for a large
/// file mapped in huge pages where the kernel offers them, so that reading megabytes costs a
/// few page faults, not one per 4 KB. For files read once and parsed.
class TFileBytes {
 public:
  TFileBytes() = default;
  ~TFileBytes() { Free(); }
  TFileBytes(TFileBytes&& other) noexcept { *this = std::move(other); }
  TFileBytes& operator=(TFileBytes&& other) noexcept;
  TFileBytes(const TFileBytes&) = delete;
  TFileBytes& operator=(const TFileBytes&) = delete;

  std::span<const uint8_t> Bytes() const { return {data_, size_}; }

 private:
  friend TFileBytes ReadFileBytes(const std::string& path, uint64_t limit,
                                  const std::function<void(uint64_t)>& on_limit);
  /// Room for `capacity` bytes, the `size` first of them kept.
  void Grow(size_t capacity);
  void Free() noexcept;

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t mapped_ = 0;  // bytes mapped for the data on their own; 0 for heap memory
};

/// ReadFileNamingPath into a TFileBytes, with the same errors. Only regular files are read (a
/// FIFO or a device is refused without waiting for it). Reading stops
/// as soon as the file is found to hold more than `limit` bytes, whatever its size said, and
/// `on_limit` is called with the bytes seen so far; it must raise.
TFileBytes ReadFileBytes(const std::string& path, uint64_t limit = UINT64_MAX,
                         const std::function<void(uint64_t)>& on_limit = nullptr);

/// Creates or truncates `path` and writes every byte; failures name the full path.
void WriteFileNamingPath(const std::string& path, const std::vector<uint8_t>& bytes);

/// An exclusive lock on saving the workbook `path`, held for the object's life, so that two
/// programs that read, change and write back one workbook take turns instead of one losing the
/// other's sheet. It concerns that workbook only: saves of other workbooks in the folder never
/// wait for it. Waits up to `wait` for another holder, then fails saying the workbook is in use.
///
/// The lock is an flock on a hidden, empty file beside the workbook, ".<name>.quarvel-lock",
/// named after the workbook's resolved path (so a symbolic link and a relative path share it).
/// It needs the right to create files in the folder, as the save does, and none to list it.
/// The holder removes the file before it lets the lock go; a waiter that then gets the lock on
/// a file no longer at that name starts again on the one that is there. The kernel releases the
/// lock of a process that dies; the hidden file it leaves is taken and removed by the next save
/// of that workbook; one ended by SIGINT, SIGTERM or SIGHUP removes it as it removes its
/// temporary files. A folder where it cannot be created gets no lock: the save there fails on
/// its own.
class TWorkbookLock {
 public:
  explicit TWorkbookLock(const std::string& path,
                         std::chrono::milliseconds wait = std::chrono::seconds(10));
  ~TWorkbookLock();
  TWorkbookLock(const TWorkbookLock&) = delete;
  TWorkbookLock& operator=(const TWorkbookLock&) = delete;

  /// The name of the lock file for the workbook `path`.
  static std::string LockFileName(const std::string& path);

 private:
  struct TOnSignal;  // the lock file's entry for the signal handler

  int fd_ = -1;
  std::string lock_path_;
  std::unique_ptr<TOnSignal> on_signal_;
};

/// Writes `bytes` to `path` through a temporary file in the same folder that is renamed over
/// the target only when complete: a failure leaves whatever was at `path` untouched. The
/// temporary file is removed when SIGINT, SIGTERM or SIGHUP ends the process meanwhile. A
/// target with other names (hard links) is refused: the rename would give the new content to
/// this name only, and writing in place instead would give up the all-or-nothing replacement.
void WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);
/// The same with the content written by `write` into the temporary file's stream (buffered,
/// seekable), so that a large document need not be held in memory first. An exception from
/// `write` removes the temporary file and passes on.
void WriteFileAtomically(const std::string& path, const std::function<void(TStream&)>& write);

}  // namespace quarvel
