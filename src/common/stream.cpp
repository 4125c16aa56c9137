#include "common/stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <new>
#include <random>
#include <string_view>
#include <thread>
#include <utility>

#include "common/error.h"
#include "common/messages.h"

namespace quarvel {

void TMemoryStream::Seek(int64_t position) {
  if (position < 0) RaiseError("%s", msg::kArgumentOutOfRange);
  pos_ = position;
}

size_t TMemoryStream::Read(void* buffer, size_t count) {
  const int64_t size = Size();
  if (pos_ >= size || count == 0) return 0;
  const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size - pos_));
  std::memcpy(buffer, data_.data() + pos_, n);
  pos_ += static_cast<int64_t>(n);
  return n;
}

void TMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return;
  const size_t end = static_cast<size_t>(pos_) + count;
  if (end > data_.size()) data_.resize(end, 0);
  std::memcpy(data_.data() + pos_, buffer, count);
  pos_ = static_cast<int64_t>(end);
}

TFileStream::TFileStream(const std::string& path, Mode mode) : path_(path) {
  if (mode == Mode::kRead) {
    // A FIFO or a device is refused at once instead of waited for or read without end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) RaiseError(msg::kCannotOpenFile, path.c_str(), std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
      ::close(fd);
      RaiseError(msg::kNotARegularFile, FullPath(path).c_str());
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file_ = ::fdopen(fd, "rb");
    if (file_ == nullptr) {
      const int saved = errno;
      ::close(fd);
      errno = saved;
    }
  } else {
    file_ = std::fopen(path.c_str(), "w+b");
  }
  if (file_ == nullptr) {
    RaiseError(mode == Mode::kRead ? msg::kCannotOpenFile : msg::kCannotCreateFile, path.c_str(),
               std::strerror(errno));
  }
}

TFileStream::~TFileStream() {
  if (file_ != nullptr) std::fclose(file_);
}

int64_t TFileStream::Size() const {
  const int64_t here = ftello(file_);
  fseeko(file_, 0, SEEK_END);
  const int64_t size = ftello(file_);
  fseeko(file_, here, SEEK_SET);
  return size;
}

int64_t TFileStream::Position() const { return ftello(file_); }

void TFileStream::Seek(int64_t position) {
  if (position < 0 || fseeko(file_, position, SEEK_SET) != 0) {
    RaiseError("%s", msg::kArgumentOutOfRange);
  }
}

size_t TFileStream::Read(void* buffer, size_t count) {
  const size_t n = std::fread(buffer, 1, count, file_);
  if (n < count && std::ferror(file_)) {
    RaiseError(msg::kCannotReadFile, path_.c_str(), std::strerror(errno));
  }
  return n;
}

void TFileStream::Write(const void* buffer, size_t count) {
  if (count != 0 && std::fwrite(buffer, 1, count, file_) != count) {
    RaiseError(msg::kCannotWriteFile, path_.c_str(), std::strerror(errno));
  }
}

void TFileStream::Close() {
  if (file_ == nullptr) return;
  std::FILE* f = file_;
  file_ = nullptr;
  const bool failed = std::fflush(f) != 0 || std::ferror(f) != 0;
  const int saved = errno;
  if (std::fclose(f) != 0 || failed) {
    RaiseError(msg::kCannotWriteFile, path_.c_str(), std::strerror(failed ? saved : errno));
  }
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  TFileStream in(path, TFileStream::Mode::kRead);
  const int64_t size = in.Size();
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(size, 0)));
  bytes.resize(in.Read(bytes.data(), bytes.size()));
  return bytes;
}

namespace {

// Writes every byte to `fd`; returns 0 or the errno of the failed write.
int WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

std::string FullPath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  return ec ? path : full.lexically_normal().string();
}

namespace {
constexpr size_t kHugePageBytes = 2 * 1024 * 1024;
}  // namespace

TFileBytes& TFileBytes::operator=(TFileBytes&& other) noexcept {
  if (this != &other) {
    Free();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

void TFileBytes::Free() noexcept {
  if (mapped_ != 0) {
    ::munmap(data_, mapped_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  capacity_ = mapped_ = 0;
}

void TFileBytes::Grow(size_t capacity) {
  uint8_t* memory = nullptr;
  size_t mapped = 0;
  if (capacity >= kHugePageBytes) {
    // Mapped on its own, at a huge page boundary: freed, it goes back to the system at once.
    const size_t rounded = (capacity + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    void* area = ::mmap(nullptr, rounded + kHugePageBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area != MAP_FAILED) {
      const auto start = reinterpret_cast<uintptr_t>(area);
      const uintptr_t aligned = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
      if (aligned > start) ::munmap(area, aligned - start);
      ::munmap(reinterpret_cast<void*>(aligned + rounded), start + kHugePageBytes - aligned);
#ifdef MADV_HUGEPAGE
      // Only advice: where huge pages are off, the memory is mapped page by page.
      ::madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);
#endif
      memory = reinterpret_cast<uint8_t*>(aligned);
      mapped = rounded;
    }
  }
  if (memory == nullptr) {
    memory = static_cast<uint8_t*>(std::malloc(std::max<size_t>(capacity, 1)));
    if (memory == nullptr) throw std::bad_alloc();
  }
  if (size_ != 0) std::memcpy(memory, data_, size_);
  const size_t size = size_;
  Free();
  data_ = memory;
  size_ = size;
  capacity_ = capacity;
  mapped_ = mapped;
}

TFileBytes ReadFileBytes(const std::string& path, uint64_t limit,
                         const std::function<void(uint64_t)>& on_limit) {
  // Without blocking: opening a FIFO would otherwise wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) RaiseError(msg::kCannotOpenFile, FullPath(path).c_str(), std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    RaiseError(msg::kCannotOpenFile, FullPath(path).c_str(), std::strerror(errno));
  }
  if (S_ISDIR(info.st_mode)) {
    RaiseError(msg::kCannotOpenFile, FullPath(path).c_str(), std::strerror(EISDIR));
  }
  if (!S_ISREG(info.st_mode)) RaiseError(msg::kNotARegularFile, FullPath(path).c_str());
  const auto over = [&](uint64_t size) { return size > limit; };
  if (over(static_cast<uint64_t>(info.st_size)) && on_limit) {
    on_limit(static_cast<uint64_t>(info.st_size));
  }
  TFileBytes file;
  file.Grow(info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0);
  uint8_t more[4096];  // a file that grew since fstat
  for (;;) {
    const bool full = file.size_ == file.capacity_;
    const ssize_t n = full ? ::read(fd, more, sizeof more)
                           : ::read(fd, file.data_ + file.size_, file.capacity_ - file.size_);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseError(msg::kCannotReadFile, FullPath(path).c_str(), std::strerror(errno));
    }
    if (n == 0) break;
    if (over(file.size_ + static_cast<uint64_t>(n)) && on_limit) {
      on_limit(file.size_ + static_cast<uint64_t>(n));
    }
    if (full) {
      file.Grow(std::max(2 * file.capacity_, file.capacity_ + static_cast<size_t>(n)));
      std::memcpy(file.data_ + file.size_, more, static_cast<size_t>(n));
    }
    file.size_ += static_cast<size_t>(n);
  }
  return file;
}

std::vector<uint8_t> ReadFileNamingPath(const std::string& path) {
  const TFileBytes file = ReadFileBytes(path);
  return std::vector<uint8_t>(file.Bytes().begin(), file.Bytes().end());
}

void WriteFileNamingPath(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) RaiseError(msg::kCannotCreateFile, FullPath(path).c_str(), std::strerror(errno));
  int error = WriteAll(fd, bytes);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) RaiseError(msg::kCannotWriteFile, FullPath(path).c_str(), std::strerror(error));
}

namespace {

// A stream over a file being written: small writes gather in a buffer, so that a document
// written record by record costs few system calls. Seeking and reading write the buffer first.
class TBufferedFileWriter : public TStream {
 public:
  static constexpr size_t kBufferBytes = 1 << 20;

  TBufferedFileWriter(int fd, const std::string& path) : fd_(fd), path_(path) {
    buffer_.reserve(kBufferBytes);
  }

  int64_t Size() const override { return std::max(extent_, Position()); }
  int64_t Position() const override { return start_ + static_cast<int64_t>(buffer_.size()); }
  void Seek(int64_t position) override {
    if (position < 0) RaiseError("%s", msg::kArgumentOutOfRange);
    Flush();
    start_ = position;
  }
  size_t Read(void* buffer, size_t count) override {
    Flush();
    size_t done = 0;
    while (done < count) {
      const ssize_t n = ::pread(fd_, static_cast<uint8_t*>(buffer) + done, count - done, start_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail(errno);
      if (n == 0) break;
      done += static_cast<size_t>(n);
      start_ += n;
    }
    return done;
  }
  void Write(const void* buffer, size_t count) override {
    if (buffer_.size() + count > kBufferBytes) Flush();
    if (count >= kBufferBytes) {
      WriteAt(static_cast<const uint8_t*>(buffer), count);
      return;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    buffer_.insert(buffer_.end(), bytes, bytes + count);
  }
  void Flush() {
    if (buffer_.empty()) return;
    WriteAt(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

 private:
  void WriteAt(const uint8_t* bytes, size_t count) {
    const int64_t first = start_;
    size_t done = 0;
    while (done < count) {
      const ssize_t n = ::pwrite(fd_, bytes + done, count - done, start_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail(errno);
      done += static_cast<size_t>(n);
      start_ += n;
    }
    extent_ = std::max(extent_, start_);
#ifdef SYNC_FILE_RANGE_WRITE
    // The file is synced before it replaces the target: its pages start going to the disk now,
    // while the rest is made, so that the sync at the end has less to wait for. Only a start;
    // a failure here changes nothing.
    if (count >= kBufferBytes / 2) {
      ::sync_file_range(fd_, first, static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE);
    }
#endif
  }
  [[noreturn]] void Fail(int error) const {
    RaiseError(msg::kCannotWriteFile, path_.c_str(), std::strerror(error));
  }

  int fd_;
  std::string path_;  // the target, for messages
  std::vector<uint8_t> buffer_;
  int64_t start_ = 0;   // file position of the buffer's first byte
  int64_t extent_ = 0;  // bytes the file holds
};

}  // namespace

void WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteFileAtomically(path, [&](TStream& out) { out.Write(bytes.data(), bytes.size()); });
}

namespace {

// The temporary files being written and the lock files held, for the signal handler to remove:
// fixed slots, so that the handler neither allocates nor locks.
constexpr int kTempSlots = 16;
constexpr size_t kTempNameSize = 4096;
char g_temp_names[kTempSlots][kTempNameSize];
volatile sig_atomic_t g_temp_used[kTempSlots];  // the slot's name is to be removed
bool g_temp_taken[kTempSlots];                  // the slot is in use (under the mutex)
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[std::size(kCleanedSignals)];
std::mutex g_temp_mutex;
int g_temp_count = 0;

extern "C" void RemoveTempFilesAndResignal(int signal_number) {
  for (int i = 0; i < kTempSlots; ++i) {
    if (g_temp_used[i]) ::unlink(g_temp_names[i]);
  }
  // The handler that was there before (or the default one) then gets the signal.
  for (size_t i = 0; i < std::size(kCleanedSignals); ++i) {
    if (kCleanedSignals[i] == signal_number) ::sigaction(signal_number, &g_previous[i], nullptr);
  }
  ::raise(signal_number);
}

// Registers a file for removal on SIGINT, SIGTERM and SIGHUP while it exists. For a temporary
// file, the handler is in place and the name registered before the file is made (Register,
// then create), so that no signal finds a file that the handler does not know.
class TTempFileGuard {
 public:
  TTempFileGuard() {
    std::lock_guard<std::mutex> lock(g_temp_mutex);
    for (int i = 0; i < kTempSlots; ++i) {
      if (g_temp_taken[i]) continue;
      g_temp_taken[i] = true;
      slot_ = i;
      break;
    }
    if (slot_ >= 0 && g_temp_count++ == 0) {
      struct sigaction action {};
      action.sa_handler = RemoveTempFilesAndResignal;
      sigemptyset(&action.sa_mask);
      for (size_t i = 0; i < std::size(kCleanedSignals); ++i) {
        ::sigaction(kCleanedSignals[i], &action, &g_previous[i]);
      }
    }
  }
  ~TTempFileGuard() {
    if (slot_ < 0) return;
    std::lock_guard<std::mutex> lock(g_temp_mutex);
    g_temp_used[slot_] = 0;
    g_temp_taken[slot_] = false;
    if (--g_temp_count == 0) {
      for (size_t i = 0; i < std::size(kCleanedSignals); ++i) {
        ::sigaction(kCleanedSignals[i], &g_previous[i], nullptr);
      }
    }
  }
  TTempFileGuard(const TTempFileGuard&) = delete;
  TTempFileGuard& operator=(const TTempFileGuard&) = delete;

  // The name the file is about to get (replacing an earlier one that was taken already); an
  // empty one when there is no file after all.
  void Register(const std::string& name) {
    if (slot_ < 0) return;
    g_temp_used[slot_] = 0;
    if (name.empty() || name.size() >= kTempNameSize) return;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(g_temp_names[slot_], name.c_str(), name.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_temp_used[slot_] = 1;
  }

 private:
  int slot_ = -1;
};

// Creates ".<name>.XXXXXX" (six random letters and digits) in `dir` for the target's file name,
// registered with `guard` before it exists. Returns the descriptor, or -1 with errno set.
int CreateTempFile(const std::filesystem::path& dir, const std::string& name, TTempFileGuard& guard,
                   std::string& temp) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::string prefix = (dir / ("." + name + ".")).string();
  // Drawn from the system's random source each time: no state that a forked process shares.
  std::random_device source;
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t bits = static_cast<uint64_t>(source()) << 32 | source();
    temp = prefix;
    for (int i = 0; i < 6; ++i, bits /= std::size(kLetters) - 1) {
      temp += kLetters[bits % (std::size(kLetters) - 1)];
    }
    guard.Register(temp);
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  const int error = errno;
  guard.Register(std::string());
  errno = error;
  return -1;
}

// Whether `name` is a temporary file of a save to `target` (".<target>.XXXXXX") or, whatever
// the target, of a workbook's save (".<name>.xls.XXXXXX").
bool IsTempFileName(const std::string& name, const std::string& target) {
  constexpr size_t kSuffix = 7;  // "." and the six random characters
  if (name.size() < 1 + kSuffix + 1 || name[0] != '.' || name[name.size() - kSuffix] != '.') {
    return false;
  }
  const std::string_view saved = std::string_view(name).substr(1, name.size() - 1 - kSuffix);
  return saved == target || saved.ends_with(".xls");
}

// Whether a process still writes the temporary file `path`: its writer holds a lock on it until
// the file is complete, however long that takes (a slow download).
bool IsBeingWritten(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// Removes what a killed process left of its saves in `dir`: temporary files of `target` or of a
// workbook, of this user, older than an hour and no longer held by their writer.
void RemoveStaleTempFiles(const std::filesystem::path& dir, const std::string& target) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!IsTempFileName(name, target)) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid()) {
      continue;
    }
    std::error_code time_error;
    const auto written = fs::last_write_time(it->path(), time_error);
    if (!time_error && now - written > std::chrono::hours(1) && !IsBeingWritten(it->path())) {
      ::unlink(it->path().c_str());
    }
  }
}

}  // namespace

std::string TWorkbookLock::LockFileName(const std::string& path) {
  namespace fs = std::filesystem;
  // Two names of one workbook (a symbolic link, a relative path) share its lock.
  fs::path target(path);
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(target, ec);
  if (!ec) target = resolved;
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  return (dir / ("." + target.filename().string() + ".quarvel-lock")).string();
}

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

struct TWorkbookLock::TOnSignal {
  TTempFileGuard guard;
};

TWorkbookLock::TWorkbookLock(const std::string& path, std::chrono::milliseconds wait)
    : lock_path_(LockFileName(path)) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // Read-only is enough for flock, and opens a lock file another user of the folder made.
    const int fd = ::open(lock_path_.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;  // no right to create files here: the save fails with its own message
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // The lock counts only on the file that still has the name: a holder removes it before
      // letting go, and a waiter that got the lock on the removed file tries again.
      struct stat held {};
      struct stat named {};
      if (::fstat(fd, &held) == 0 && ::lstat(lock_path_.c_str(), &named) == 0 &&
          SameFile(held, named)) {
        fd_ = fd;
        // Only now: the file at the name is this holder's to remove. (Removing a file another
        // process holds would let a third one in beside it.)
        on_signal_ = std::make_unique<TOnSignal>();
        on_signal_->guard.Register(lock_path_);
        return;
      }
      ::close(fd);
      continue;
    }
    const int error = errno;
    ::close(fd);
    if ((error != EWOULDBLOCK && error != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      RaiseError(msg::kWorkbookInUse, path.c_str(), static_cast<long long>(wait.count() / 1000));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TWorkbookLock::~TWorkbookLock() {
  if (fd_ < 0) return;
  on_signal_.reset();  // before the removal: the name may be another holder's soon after
  struct stat held {};
  struct stat named {};
  if (::fstat(fd_, &held) == 0 && ::lstat(lock_path_.c_str(), &named) == 0 &&
      SameFile(held, named)) {
    ::unlink(lock_path_.c_str());
  }
  ::close(fd_);  // closing releases the lock
}

void WriteFileAtomically(const std::string& path, const std::function<void(TStream&)>& write) {
  namespace fs = std::filesystem;
  // A link at the target is written through: the file it names gets the new content.
  fs::path target(path);
  std::error_code link_error;
  if (fs::is_symlink(target, link_error)) {
    const fs::path resolved = fs::canonical(target, link_error);
    if (!link_error) target = resolved;
  }
  // An existing target keeps its permissions, owner and group; one this user may not write is
  // refused, as writing it in place would be.
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) {
    RaiseError(msg::kCannotCreateFile, FullPath(path).c_str(), std::strerror(EISDIR));
  }
  if (exists && !S_ISREG(existing.st_mode)) RaiseError(msg::kNotARegularFile, path.c_str());
  if (exists && existing.st_nlink > 1) {
    RaiseError(msg::kTargetHasOtherNames, FullPath(path).c_str(),
               static_cast<long long>(existing.st_nlink));
  }
  if (exists && ::access(target.c_str(), W_OK) != 0) {
    RaiseError(msg::kCannotWriteFile, path.c_str(), std::strerror(errno));
  }

  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  RemoveStaleTempFiles(dir, target.filename().string());
  TTempFileGuard guard;
  std::string temp;
  const int fd = CreateTempFile(dir, target.filename().string(), guard, temp);
  if (fd < 0) RaiseError(msg::kCannotCreateFile, path.c_str(), std::strerror(errno));
  // Marks the file as in use for the removal of leftovers; released when the file is closed.
  ::flock(fd, LOCK_EX | LOCK_NB);

  try {
    TBufferedFileWriter out(fd, path);
    write(out);
    out.Flush();
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  int error = 0;
  if (exists) {
    // Owner and group only where this process may set them; the mode bits always.
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
      [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
    }
    if (::fchmod(fd, existing.st_mode & 07777) != 0) error = errno;
  } else {
    // The temporary file is made readable by the owner only; give it the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0) error = errno;
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    RaiseError(msg::kCannotWriteFile, path.c_str(), std::strerror(error));
  }
}

}  // namespace quarvel
