// Opening a file with the desktop's default program: a stand-in xdg-open on PATH records what it
// was given and who started it.

#include "app/default_program.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quarvel {
namespace {

namespace fs = std::filesystem;

class DefaultProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "default_program.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ / "bin");
    const char* path = std::getenv("PATH");
    saved_path_ = path != nullptr ? path : "";
    setenv("PATH", ((dir_ / "bin").string() + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(dir_);
  }

  // An xdg-open that writes its parent's process id, its argument count and its arguments, one
  // a line, into args.txt, and `done` once it has slept `seconds`.
  void InstallOpener(int seconds) const {
    const std::string log = (dir_ / "args.txt").string();
    const std::string done = (dir_ / "done").string();
    std::ofstream script(dir_ / "bin" / "xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$PPID\" \"$#\" \"$@\" > '" << log << ".part'\n"
           << "mv '" << log << ".part' '" << log << "'\nsleep " << seconds << "\ntouch '" << done
           << "'\n";
    script.close();
    fs::permissions(dir_ / "bin" / "xdg-open", fs::perms::owner_all);
  }

  // The lines the opener wrote, once it has written them; empty after five seconds without.
  std::vector<std::string> OpenerLines() const {
    const fs::path log = dir_ / "args.txt";
    for (int i = 0; i < 500 && !fs::exists(log); ++i) usleep(10000);
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path dir_;
  std::string saved_path_;
};

// The name goes over as one argument, never through a shell, and never reads as an option.
TEST_F(DefaultProgram, GetsTheFileNameAsItsOneArgument) {
  InstallOpener(0);
  const std::string odd = (dir_ / "a b; touch $(echo pwned) `x`.xls").string();
  for (const auto& [name, expected] :
       {std::pair{odd, odd}, std::pair{std::string("-n.xls"), std::string("./-n.xls")}}) {
    fs::remove(dir_ / "args.txt");
    OpenWithDefaultProgram(name);
    const std::vector<std::string> lines = OpenerLines();
    ASSERT_EQ(lines.size(), 3u) << name;
    EXPECT_EQ(lines[1], "1") << name;
    EXPECT_EQ(lines[2], expected);
  }
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
}

// The call neither waits for the program nor leaves it as a child of this process (no thread
// waits for it, no zombie is left behind): the system reaps it.
TEST_F(DefaultProgram, ReturnsAtOnceAndLeavesTheProgramToTheSystem) {
  InstallOpener(3);
  const auto start = std::chrono::steady_clock::now();
  OpenWithDefaultProgram((dir_ / "book.xls").string());
  const auto took = std::chrono::steady_clock::now() - start;
  const std::vector<std::string> lines = OpenerLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0], std::to_string(getpid())) << "the program is not a child of the caller";
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_FALSE(fs::exists(dir_ / "done")) << "the program is still running";
}

}  // namespace
}  // namespace quarvel
