/*
 * Tests setup of the program's working folder. MenuWorkFolder places a "Quarvel" folder under a
 * base path, and PrepareWorkFolder creates that folder and writes kExampleLinkFile as links.ini
 * only when no links.ini entry exists yet, returning true only when it wrote one. Failures raise
 * an error naming the folder and the system reason. The example text is also run through the
 * link-list reader to check that it parses into one usable entry.
 */
#include "app/work_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/link_list.h"
#include "common/utf.h"
#include "test_util.h"

namespace quarvel {
namespace {

using testing::ErrorOf;

class WorkFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "work_folder.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
  }
  void TearDown() override {
    // Owner permissions are set back on home_ before removal, so remove_all can delete everything
    // inside it.
    std::filesystem::permissions(home_, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(home_);
  }
  static std::string Read(const std::filesystem::path& path) {
    // Read in binary mode, so line ends are compared byte for byte with the expected text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path home_;
};

// The example is read by the same reader as any links.ini: its comments give no entry, and its
// one link has a name, a URL template with both placeholders and a data locale.
TEST(ExampleLinkFile, IsOneDemoLinkBetweenComments) {
  // The example is copied into bytes so that it goes through the same decoder and comment filter
  // as a real file.
  const std::vector<uint8_t> bytes(kExampleLinkFile.begin(), kExampleLinkFile.end());
  const std::vector<std::u16string> lines = LoadLinkListFromBytes(bytes);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(ExtractField(lines[0], 1, kLinkSeparator), u"Demo station");
  const std::u16string url = ExtractField(lines[0], 2, kLinkSeparator);
  EXPECT_EQ(url, u"http://127.0.0.1:8080/series/station-a?range=#DATE&term=#TERM");
  EXPECT_EQ(ExtractField(lines[0], 3, kLinkSeparator), u"en-US");
  // No empty line: it would be an empty entry of the link list.
  EXPECT_NE(kExampleLinkFile.find("name|URL template|data locale"), std::string_view::npos);
  // An empty line would become an empty link entry, and the text must end with a newline.
  EXPECT_EQ(kExampleLinkFile.find("\n\n"), std::string_view::npos);
  EXPECT_EQ(kExampleLinkFile.back(), '\n');
}

TEST_F(WorkFolderTest, FirstStartMakesTheFolderWithTheExample) {
  // The base folder need not exist yet, and PrepareWorkFolder creates the missing levels too.
  const std::filesystem::path folder = MenuWorkFolder(home_ / "not yet");
  EXPECT_EQ(folder, home_ / "not yet" / "Quarvel");
  EXPECT_TRUE(PrepareWorkFolder(folder));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(Read(folder / "links.ini"), kExampleLinkFile);
  // Nothing else: no temporary file of the write is left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(WorkFolderTest, LaterStartsKeepTheUsersLinkFile) {
  const std::filesystem::path folder = MenuWorkFolder(home_);
  ASSERT_TRUE(PrepareWorkFolder(folder));
  std::ofstream(folder / "links.ini", std::ios::trunc) << "Mine|http://example.invalid/\n";
  // Returns false because links.ini already exists, and the user's content is left untouched.
  EXPECT_FALSE(PrepareWorkFolder(folder));
  EXPECT_EQ(Read(folder / "links.ini"), "Mine|http://example.invalid/\n");

  // An emptied file and a dangling symbolic link are the user's too.
  std::ofstream(folder / "links.ini", std::ios::trunc);
  EXPECT_FALSE(PrepareWorkFolder(folder));
  EXPECT_EQ(Read(folder / "links.ini"), "");
  std::filesystem::remove(folder / "links.ini");
  std::filesystem::create_symlink(home_ / "elsewhere.ini", folder / "links.ini");
  // A dangling symbolic link counts as an existing file: nothing is written through it, so its
  // target is never created.
  EXPECT_FALSE(PrepareWorkFolder(folder));
  EXPECT_FALSE(std::filesystem::exists(home_ / "elsewhere.ini"));
}

TEST_F(WorkFolderTest, AFolderThatCannotBeMadeIsNamed) {
  // A regular file takes the folder's name, so creating the folder fails with "Not a directory"
  // and the file keeps its text.
  std::ofstream(home_ / "Quarvel") << "a file, not a folder";
  const std::filesystem::path folder = MenuWorkFolder(home_);
  EXPECT_EQ(ErrorOf([&] { PrepareWorkFolder(folder); }),
            "Cannot make the working folder \"" + folder.string() + "\": Not a directory");
  EXPECT_EQ(Read(folder), "a file, not a folder");

  // The locked case runs only for a non-root user, since root ignores these permission bits.
  if (geteuid() != 0) {  // root may write anywhere
    const std::filesystem::path locked = home_ / "locked";
    std::filesystem::create_directory(locked);
    // Read and execute without write lets the folder be listed but not given a new subfolder,
    // which gives "Permission denied".
    std::filesystem::permissions(
        locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_EQ(ErrorOf([&] { PrepareWorkFolder(MenuWorkFolder(locked)); }),
              "Cannot make the working folder \"" + (locked / "Quarvel").string() +
                  "\": Permission denied");
    // Write permission is restored so that TearDown can remove the locked folder.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
  }
}

}  // namespace
}  // namespace quarvel
