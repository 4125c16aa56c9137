#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/stream.h"
#include "test_util.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadWithStreams(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Files read whole come back byte for byte: small ones, ones large enough for huge pages, an
// empty one, and one whose size the system gives as 0 though it has bytes (read until its end).
TEST(FileRead, GivesEveryByteOfTheFile) {
  const fs::path dir =
      fs::temp_directory_path() /
      ("quarvel-read-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(dir);
  std::vector<std::string> paths = {"/proc/self/cmdline"};
  for (const size_t size : {size_t{0}, size_t{1}, size_t{4097}, size_t{3} << 20}) {
    const std::string path = (dir / ("f" + std::to_string(size))).string();
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + i / 7);
    WriteFileNamingPath(path, bytes);
    paths.push_back(path);
  }
  for (const std::string& path : paths) {
    const std::vector<uint8_t> expected = ReadWithStreams(path);
    const TFileBytes file = ReadFileBytes(path);
    EXPECT_TRUE(std::vector<uint8_t>(file.Bytes().begin(), file.Bytes().end()) == expected) << path;
    EXPECT_EQ(ReadFileNamingPath(path), expected) << path;
  }
  EXPECT_FALSE(ReadFileBytes("/proc/self/cmdline").Bytes().empty());
  EXPECT_NE(testing::ErrorOf([&] { ReadFileBytes(dir.string()); }).find("Cannot open file"),
            std::string::npos);
  EXPECT_NE(
      testing::ErrorOf([&] { ReadFileBytes((dir / "missing").string()); }).find("Cannot open file"),
      std::string::npos);
  fs::remove_all(dir);
}

// Only regular files are read: a device that never ends and a FIFO without a writer are refused
// at once. The limit holds however small the system says the file is.
TEST(FileRead, SpecialFilesAreRefusedAndTheLimitHoldsWhateverTheSizeSays) {
  const fs::path dir =
      fs::temp_directory_path() /
      ("quarvel-special-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(dir);
  const fs::path fifo = dir / "pipe.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {std::string("/dev/zero"), fifo.string()}) {
    EXPECT_EQ(testing::ErrorOf([&] { ReadFileBytes(path); }),
              "The file \"" + path +
                  "\" is not a regular file (a pipe, a device or a socket) and is not read or "
                  "written");
    EXPECT_NE(testing::ErrorOf([&] { TFileStream(path, TFileStream::Mode::kRead); }), "");
  }
  // /proc files report a size of 0 and hold more.
  uint64_t seen = 0;
  EXPECT_EQ(testing::ErrorOf([&] {
              ReadFileBytes("/proc/self/maps", 10, [&](uint64_t size) {
                seen = size;
                RaiseError("%s", "too large");
              });
            }),
            "too large");
  EXPECT_GT(seen, 10u);
  const TFileBytes whole = ReadFileBytes("/proc/self/maps", 1 << 20,
                                         [](uint64_t) { throw std::runtime_error("not reached"); });
  EXPECT_GT(whole.Bytes().size(), 10u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quarvel
