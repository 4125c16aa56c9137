#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/stream.h"
#include "test_util.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using testing::ErrorOf;

class AtomicWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quarvel-atomic-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename());
    return names;
  }

  fs::path dir_;
};

std::vector<uint8_t> Pattern(size_t count, uint8_t seed) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// The file written through the buffered stream holds what a memory stream holds after the same
// writes and seeks: pieces around the buffer's size, a jump back to patch earlier bytes, a jump
// past the end (a gap of zeros), and a read in the middle.
TEST_F(AtomicWrite, StreamedContentMatchesAMemoryStream) {
  const size_t mb = size_t{1} << 20;
  struct TCase {
    const char* name;
    std::function<void(TStream&)> steps;
  };
  const std::vector<TCase> cases = {
      {"small pieces over the buffer size",
       [&](TStream& s) {
         for (int i = 0; i < 300; ++i) s.Write(Pattern(4099, static_cast<uint8_t>(i)).data(), 4099);
       }},
      {"one piece larger than the buffer after a small one",
       [&](TStream& s) {
         s.Write(Pattern(10, 1).data(), 10);
         s.Write(Pattern(mb + 3, 2).data(), mb + 3);
         s.Write(Pattern(5, 3).data(), 5);
       }},
      {"header patched at the end, as a compound document is written",
       [&](TStream& s) {
         s.Write(Pattern(512, 0).data(), 512);
         s.Write(Pattern(3 * mb / 2, 4).data(), 3 * mb / 2);
         const int64_t end = s.Position();
         s.Seek(8);
         s.Write(Pattern(76, 9).data(), 76);
         s.Seek(end);
         s.Write(Pattern(100, 5).data(), 100);
       }},
      {"a gap past the end and a read back",
       [&](TStream& s) {
         s.Write(Pattern(1000, 6).data(), 1000);
         s.Seek(5000);
         s.Write(Pattern(10, 7).data(), 10);
         s.Seek(990);
         std::vector<uint8_t> back(20);
         const size_t n = s.Read(back.data(), back.size());
         // What was read goes back in after the end, so a wrong read shows in the bytes.
         s.Seek(s.Size());
         s.Write(back.data(), n);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream expected;
    c.steps(expected);
    const std::string path = (dir_ / "out.bin").string();
    int64_t size_seen = -1;
    WriteFileAtomically(path, [&](TStream& out) {
      c.steps(out);
      size_seen = out.Size();
    });
    EXPECT_EQ(size_seen, expected.Size());
    EXPECT_EQ(ReadWholeFile(path), expected.Bytes());
  }
}

// A writer that fails part way leaves the old file as it was and no temporary file; one that
// succeeds replaces it.
TEST_F(AtomicWrite, FailingWriterLeavesTheTargetAndNoTemporaryFile) {
  const std::string path = (dir_ / "book.xls").string();
  WriteFileAtomically(path, std::vector<uint8_t>{1, 2, 3});

  const auto fail_after_writing = [](TStream& out) {
    const std::vector<uint8_t> bytes = Pattern(3 << 20, 1);  // past the buffer: on disk already
    out.Write(bytes.data(), bytes.size());
    throw std::runtime_error("broken workbook");
  };
  EXPECT_THROW(WriteFileAtomically(path, fail_after_writing), std::runtime_error);
  EXPECT_EQ(ReadWholeFile(path), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(Listing(), std::set<std::string>{"book.xls"});

  WriteFileAtomically(path, [](TStream& out) { out.Write("abc", 3); });
  EXPECT_EQ(ReadWholeFile(path), (std::vector<uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(Listing(), std::set<std::string>{"book.xls"});
}

// Replacing a workbook keeps what the file was: its mode bits, and the file a link at the target
// names, which gets the content while the link stays a link.
TEST_F(AtomicWrite, ReplacementKeepsTheModeAndWritesThroughALink) {
  const fs::path real = dir_ / "real.xls";
  WriteFileAtomically(real.string(), std::vector<uint8_t>{1});
  for (const fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0644)}) {
    fs::permissions(real, mode);
    WriteFileAtomically(real.string(), std::vector<uint8_t>{2});
    EXPECT_EQ(fs::status(real).permissions(), mode);
  }
  const fs::path link = dir_ / "link.xls";
  fs::create_symlink(real.filename(), link);
  WriteFileAtomically(link.string(), std::vector<uint8_t>{3, 4});
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadWholeFile(real.string()), (std::vector<uint8_t>{3, 4}));
  EXPECT_EQ(Listing(), (std::set<std::string>{"link.xls", "real.xls"}));
}

TEST_F(AtomicWrite, SpecialTargetIsRefusedAndLeftoversOfKilledSavesGo) {
  const fs::path fifo = dir_ / "pipe.xls";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ErrorOf([&] { WriteFileAtomically(fifo.string(), std::vector<uint8_t>{1}); }),
            "The file \"" + fifo.string() +
                "\" is not a regular file (a pipe, a device or a socket) and is not read or "
                "written");
  EXPECT_TRUE(fs::is_fifo(fifo));

  // A save's temporary file left by a killed process an hour ago goes with the next save in the
  // folder; a recent one (maybe a save in progress) and other hidden files stay.
  const std::vector<std::string> names = {".old.xls.Ab12Cd", ".new.xls.Xy34Zw",
                                          ".notes.txt.Ab12Cd"};
  for (const std::string& name : names) WriteFileNamingPath((dir_ / name).string(), {7});
  const auto two_hours_ago = fs::file_time_type::clock::now() - std::chrono::hours(2);
  fs::last_write_time(dir_ / names[0], two_hours_ago);
  fs::last_write_time(dir_ / names[2], two_hours_ago);
  WriteFileAtomically((dir_ / "book.xls").string(), std::vector<uint8_t>{1});
  EXPECT_EQ(Listing(), (std::set<std::string>{".new.xls.Xy34Zw", ".notes.txt.Ab12Cd", "book.xls",
                                              "pipe.xls"}));
}

// One holder of a workbook's lock at a time, also through another name of the file; a second
// waits its bounded time and is refused naming the workbook, and gets the lock once it is free.
TEST_F(AtomicWrite, WorkbookLockLetsOneWriterInAtATime) {
  const std::string path = (dir_ / "book.xls").string();
  WriteFileAtomically(path, std::vector<uint8_t>{1});
  fs::create_symlink("book.xls", dir_ / "alias.xls");
  {
    const TWorkbookLock held(path);
    for (const std::string& name : {path, (dir_ / "alias.xls").string()}) {
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(ErrorOf([&] { TWorkbookLock second(name, std::chrono::milliseconds(300)); }),
                "The workbook \"" + name +
                    "\" is in use: another save to it did not end within 0 seconds");
      EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    }
  }
  { const TWorkbookLock free_again(path, std::chrono::milliseconds(0)); }
  // A workbook that is not there yet has its lock as well; another workbook of the folder does
  // not share it.
  const std::string fresh = (dir_ / "new.xls").string();
  {
    const TWorkbookLock first(fresh);
    EXPECT_NE(ErrorOf([&] { TWorkbookLock second(fresh, std::chrono::milliseconds(100)); }), "");
    EXPECT_EQ(ErrorOf([&] { TWorkbookLock other((dir_ / "other.xls").string(), {}); }), "");
  }
  EXPECT_EQ(Listing(), (std::set<std::string>{"alias.xls", "book.xls"}));
}

// The lock file a killed holder left is no obstacle: the next holder takes it and removes it.
TEST_F(AtomicWrite, LockFileOfADeadHolderIsTakenAndRemoved) {
  const std::string path = (dir_ / "book.xls").string();
  const std::string lock_file = TWorkbookLock::LockFileName(path);
  EXPECT_EQ(fs::path(lock_file).parent_path(), dir_);
  EXPECT_EQ(fs::path(lock_file).filename().string().front(), '.');
  WriteFileNamingPath(lock_file, {});
  {
    const TWorkbookLock lock(path, std::chrono::milliseconds(0));
    EXPECT_NE(ErrorOf([&] { TWorkbookLock second(path, std::chrono::milliseconds(0)); }), "");
  }
  EXPECT_EQ(Listing(), std::set<std::string>{});
}

// A save in progress of a.xls, new or not, does not hold up the save of b.xls beside it.
TEST_F(AtomicWrite, SaveOfOneWorkbookDoesNotWaitForAnother) {
  for (const bool a_exists : {false, true}) {
    SCOPED_TRACE(a_exists ? "a.xls exists" : "a.xls is new");
    const std::string a = (dir_ / "a.xls").string();
    const std::string b = (dir_ / "b.xls").string();
    fs::remove(a);
    fs::remove(b);
    if (a_exists) WriteFileAtomically(a, std::vector<uint8_t>{1});
    std::atomic<bool> saving{false};
    std::atomic<bool> release{false};
    std::thread slow([&] {
      const TWorkbookLock lock(a);
      WriteFileAtomically(a, [&](TStream& out) {
        out.Write("a", 1);
        saving = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!release && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      });
    });
    while (!saving) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = std::chrono::steady_clock::now();
    std::string error = ErrorOf([&] {
      const TWorkbookLock lock(b);
      WriteFileAtomically(b, std::vector<uint8_t>{2});
    });
    const auto took = std::chrono::steady_clock::now() - start;
    release = true;
    slow.join();
    EXPECT_EQ(error, "");
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    EXPECT_EQ(ReadWholeFile(b), std::vector<uint8_t>{2});
    EXPECT_EQ(ReadWholeFile(a), std::vector<uint8_t>{'a'});
  }
  EXPECT_EQ(Listing(), (std::set<std::string>{"a.xls", "b.xls"}));
}

// A file with a second hard link is not replaced under one of its names: both keep the content.
TEST_F(AtomicWrite, TargetWithAnotherHardLinkIsRefused) {
  const fs::path book = dir_ / "book.xls";
  WriteFileAtomically(book.string(), std::vector<uint8_t>{1, 2});
  fs::create_hard_link(book, dir_ / "copy.xls");
  for (const fs::path& name : {book, dir_ / "copy.xls"}) {
    EXPECT_EQ(ErrorOf([&] { WriteFileAtomically(name.string(), std::vector<uint8_t>{3}); }),
              "The file \"" + name.string() +
                  "\" is not written: it has 2 names (hard links), and a save would replace it "
                  "under this name only, leaving the old content under the others; save to a "
                  "file of its own");
  }
  EXPECT_EQ(ReadWholeFile(book.string()), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(fs::hard_link_count(book), 2u);
  EXPECT_EQ(Listing(), (std::set<std::string>{"book.xls", "copy.xls"}));
  fs::remove(dir_ / "copy.xls");
  WriteFileAtomically(book.string(), std::vector<uint8_t>{3});
  EXPECT_EQ(ReadWholeFile(book.string()), std::vector<uint8_t>{3});
}

// SIGTERM at any moment of a save, its start included, leaves no temporary file: a process
// saving without pause is stopped at random points.
TEST_F(AtomicWrite, TerminationAtAnyPointOfASaveLeavesNoTemporaryFile) {
  const std::string path = (dir_ / "book.xls").string();
  std::mt19937 random(::testing::UnitTest::GetInstance()->random_seed());
  constexpr int kRounds = 150;
  for (int round = 0; round < kRounds; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        for (;;) WriteFileAtomically(path, std::vector<uint8_t>{1, 2, 3});
      } catch (...) {
        ::_exit(2);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    ::kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "round " << round;
    std::set<std::string> names = Listing();
    names.erase("book.xls");
    ASSERT_EQ(names, std::set<std::string>{}) << "round " << round;
  }
}

// Writers of one new workbook, each reading it, adding its line and writing it back under the
// lock, keep every line: in a folder they may list, and in one they may write to but not list.
// As root, the writers run as nobody (root would list the folder anyway).
class WorkbookLockInFolder : public AtomicWrite, public ::testing::WithParamInterface<fs::perms> {};

TEST_P(WorkbookLockInFolder, WritersOfOneNewWorkbookTakeTurns) {
  const fs::path folder = dir_ / "folder";
  fs::create_directory(folder);
  fs::permissions(folder, GetParam());
  struct TListable {  // again, for the listing below and the removal of the test's folder
    fs::path folder;
    ~TListable() { fs::permissions(folder, fs::perms::owner_all); }
  } listable{folder};
  const uid_t nobody = 65534;
  constexpr int kWriters = 3;
  for (int round = 0; round < 5; ++round) {
    const std::string path = (folder / ("book" + std::to_string(round) + ".xls")).string();
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ::_exit(3);
        try {
          const TWorkbookLock lock(path);
          std::vector<uint8_t> lines;
          if (::access(path.c_str(), F_OK) == 0) lines = ReadWholeFile(path);
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          lines.push_back(static_cast<uint8_t>('a' + w));
          WriteFileAtomically(path, lines);
        } catch (...) {
          ::_exit(2);
        }
        ::_exit(0);
      }
      children.push_back(child);
    }
    for (const pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    std::vector<uint8_t> lines = ReadWholeFile(path);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<uint8_t>{'a', 'b', 'c'})) << "round " << round;
  }
  fs::permissions(folder, fs::perms::owner_all);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  EXPECT_EQ(names.size(), 5u);  // the workbooks, no lock or temporary files
}

INSTANTIATE_TEST_SUITE_P(Folders, WorkbookLockInFolder,
                         ::testing::Values(fs::perms::all,
                                           fs::perms::owner_write | fs::perms::owner_exec |
                                               fs::perms::group_write | fs::perms::group_exec |
                                               fs::perms::others_write | fs::perms::others_exec),
                         [](const auto& info) {
                           return (info.param & fs::perms::owner_read) != fs::perms::none
                                      ? "Listable"
                                      : "WriteButNotList";
                         });

}  // namespace
}  // namespace quarvel
