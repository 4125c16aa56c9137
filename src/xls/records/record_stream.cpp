#include "xls/records/record_stream.h"

#include <cstring>

#include "common/error.h"
#include "common/messages.h"
#include "ole2/ole2_file.h"

namespace quarvel {

void TOle2RecordStream::ReadMem(void* buffer, size_t count) { file_.ReadMem(buffer, count); }
bool TOle2RecordStream::NextEof(int64_t count) const { return file_.NextEof(count); }
void TOle2RecordStream::WriteMem(const void* buffer, size_t count) {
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
  buffered_ = 0;
  file_.WriteMem(buffer_.get(), count);
}

int64_t TOle2RecordStream::Position() const {
  return file_.Position() + static_cast<int64_t>(buffered_);
}

void TMemoryRecordStream::ReadMem(void* buffer, size_t count) {
  if (count == 0) return;
  const auto size = static_cast<int64_t>(bytes_.size());
  const int64_t end = read_pos_ + static_cast<int64_t>(count);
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
  return reading_ ? read_pos_ : static_cast<int64_t>(bytes_.size());
}

}  // namespace quarvel
