/*
 * Gives record code two byte streams. The first sits over a compound document: reads come from a
 * 64 KB window filled from the document, and writes collect in a buffer of the same size. The two
 * uses share one buffer, so a stream either reads or writes. The second is a plain byte vector
 * that is either read from or appended to. Position is worked out from the window or the write
 * buffer rather than taken from the document, which is ahead of the caller by whatever is
 * buffered.
 */
#include "xls/records/record_stream.h"

#include <algorithm>
#include <cstring>

#include "common/error.h"
#include "common/messages.h"
#include "ole2/ole2_file.h"

namespace quarvel {

// When the document is set for writing, Position uses the document's own position plus the
// buffered bytes, so window_pos_ starts at 0.
TOle2RecordStream::TOle2RecordStream(TOle2File& file)
    : file_(file), window_pos_(file.PreparedForWrite() ? 0 : file.Position()) {}

void TOle2RecordStream::ReadMem(void* buffer, size_t count) {
  if (count <= window_size_ - window_next_) {
    if (count != 0) std::memcpy(buffer, buffer_.get() + window_next_, count);
    window_next_ += count;
    return;
  }
  ReadPastWindow(static_cast<uint8_t*>(buffer), count);
}

// Example: a full 65536-byte window with 10 bytes left and a request for 100 copies those 10,
// seeks to the next byte, fills a new window of up to 64 KB, copies 90 from it and leaves
// window_next_ at 90.
void TOle2RecordStream::ReadPastWindow(uint8_t* out, size_t count) {
  int64_t pos = window_pos_ + static_cast<int64_t>(window_next_);
  const auto end = static_cast<uint64_t>(pos) + count;
  if (file_.PreparedForWrite() || end > static_cast<uint64_t>(file_.ReadableLength())) {
    // Past the end or the damaged part of a chain: the document reads (and refuses) the bytes
    // itself, so the failure is the one a direct read gives.
    if (!file_.PreparedForWrite()) file_.Seek(pos);
    file_.ReadMem(out, count);
    window_pos_ = file_.Position();
    window_size_ = window_next_ = 0;
    return;
  }
  const size_t have = window_size_ - window_next_;
  if (have != 0) std::memcpy(out, buffer_.get() + window_next_, have);
  out += have;
  count -= have;
  pos += static_cast<int64_t>(have);
  window_pos_ = pos;
  window_size_ = window_next_ = 0;
  file_.Seek(pos);
  // A request of a whole window or more goes straight into the caller's memory; the window stays
  // empty at the new position.
  if (count >= kBufferSize) {
    file_.ReadMem(out, count);
    window_pos_ += static_cast<int64_t>(count);
    return;
  }
  // Never ask the document for bytes past the readable part: a damaged chain fails only when a
  // record reaches it.
  const auto fill = static_cast<size_t>(
      std::min<int64_t>(static_cast<int64_t>(kBufferSize), file_.ReadableLength() - pos));
  if (!buffer_) buffer_ = std::make_unique<uint8_t[]>(kBufferSize);
  file_.ReadMem(buffer_.get(), fill);
  window_size_ = fill;
  std::memcpy(out, buffer_.get(), count);
  window_next_ = count;
}

// This uses the logical read position; the document's position already lies past the bytes in the
// window.
bool TOle2RecordStream::NextEof(int64_t count) const {
  if (file_.PreparedForWrite()) return file_.NextEof(count);  // refuses
  return window_pos_ + static_cast<int64_t>(window_next_) + count >= file_.Length();
}
void TOle2RecordStream::WriteMem(const void* buffer, size_t count) {
  // The buffer is flushed first so that bytes reach the document in order. A piece of kBufferSize
  // or more then skips the buffer.
  if (count > kBufferSize - buffered_) {
    Flush();
    if (count >= kBufferSize) {
      file_.WriteMem(buffer, count);
      return;
    }
  }
  if (!buffer_) buffer_ = std::make_unique<uint8_t[]>(kBufferSize);
  std::memcpy(buffer_.get() + buffered_, buffer, count);
  buffered_ += count;
}

void TOle2RecordStream::Flush() {
  if (buffered_ == 0) return;
  const size_t count = buffered_;
  // buffered_ is cleared before the write, so if WriteMem raises, a later Flush does not send the
  // same bytes again.
  buffered_ = 0;
  file_.WriteMem(buffer_.get(), count);
}

int64_t TOle2RecordStream::Position() const {
  if (!file_.PreparedForWrite()) return window_pos_ + static_cast<int64_t>(window_next_);
  return file_.Position() + static_cast<int64_t>(buffered_);
}

void TMemoryRecordStream::ReadMem(void* buffer, size_t count) {
  if (count == 0) return;
  const auto size = static_cast<int64_t>(bytes_.size());
  const int64_t end = read_pos_ + static_cast<int64_t>(count);
  // The error reports the shortfall. Example: with 10 bytes, read_pos_ at 8 and 4 bytes asked for,
  // end is 12 and 2 is reported.
  if (end > size) RaiseError(msg::kEndOfStream, static_cast<long long>(end - size));
  std::memcpy(buffer, bytes_.data() + read_pos_, count);
  read_pos_ = end;
}

bool TMemoryRecordStream::NextEof(int64_t count) const {
  return read_pos_ + count >= static_cast<int64_t>(bytes_.size());
}

void TMemoryRecordStream::WriteMem(const void* buffer, size_t count) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  bytes_.insert(bytes_.end(), bytes, bytes + count);
}

int64_t TMemoryRecordStream::Position() const {
  // reading_ is set only by the constructor that takes bytes.
  return reading_ ? read_pos_ : static_cast<int64_t>(bytes_.size());
}

}  // namespace quarvel
