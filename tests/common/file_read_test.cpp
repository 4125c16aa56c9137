#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
  const fs::path dir = fs::temp_directory_path() /
                       ("quarvel-read-" +
                        std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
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
    EXPECT_TRUE(std::vector<uint8_t>(file.Bytes().begin(), file.Bytes().end()) == expected)
        << path;
    EXPECT_EQ(ReadFileNamingPath(path), expected) << path;
  }
  EXPECT_FALSE(ReadFileBytes("/proc/self/cmdline").Bytes().empty());
  EXPECT_NE(testing::ErrorOf([&] { ReadFileBytes(dir.string()); }).find("Cannot open file"),
            std::string::npos);
  EXPECT_NE(testing::ErrorOf([&] { ReadFileBytes((dir / "missing").string()); })
                .find("Cannot open file"),
            std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quarvel
