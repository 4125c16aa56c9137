/*
 * Builds the desktop-menu working folder path and gets it ready. PrepareWorkFolder creates the
 * folder with its parents, fails loudly when the path is something other than a folder, and writes
 * the example link file only when links.ini does not exist yet, so a user's own file is never
 * replaced.
 */
#include "app/work_folder.h"

#include <system_error>
#include <vector>

#include "common/error.h"
#include "common/messages.h"
#include "common/stream.h"

namespace quarvel {

// A raw string, so the quotes, "|" and "#" characters go into links.ini exactly as typed.
const std::string_view kExampleLinkFile =
    R"(# Quarvel's link file: one data link per line. The window reads it when it starts, from
# the folder it works in (this folder when Quarvel is started from the desktop menu), and
# writes its workbooks beside it.
#
#   name|URL template|data locale
#
# name          shown in the window's link list and the first part of each workbook's name,
#               "<name>_<yyyymmdd>-<yyyymmdd>_<term>.xls"; it may not hold a "/".
# URL template  the address of the CSV data: its first #DATE becomes the two days as
#               yyyymmdd-yyyymmdd, then its first #TERM the term (15m, 30m, 1h, 2h, 6h, 8h
#               or 24h).
# data locale   optional: the locale the data is written in (en-US, de-DE, de_DE.UTF-8, C).
#               Its decimal and thousand separators and its date order read the texts;
#               without it the user's locale does. The number formats written stay the
#               user's.
#
# Nothing is trimmed: spaces around "|" belong to the fields. A line starting with "#" or ";"
# is a comment. Save the file as UTF-8.
#
# The link below downloads made-up series from Quarvel's demo server. Start the server in a
# terminal with
#   quarvel-cli serve-demo --port 8080
# then pick "Demo station", two days and a term, and press Go. Replace it with your own links.
Demo station|http://127.0.0.1:8080/series/station-a?range=#DATE&term=#TERM|en-US
)";

// For a home of /home/u this gives /home/u/Quarvel.
std::filesystem::path MenuWorkFolder(const std::filesystem::path& home) { return home / "Quarvel"; }

bool PrepareWorkFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // When the folder already exists as a plain file, the call may report no error. This check turns
  // that case into not_a_directory. The trailing !error keeps a failing status query from being
  // overwritten.
  if (!error && !std::filesystem::is_directory(folder, error) && !error) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
  if (error) RaiseError(msg::kCannotCreateWorkFolder, folder.c_str(), error.message().c_str());

  const std::filesystem::path links = folder / "links.ini";
  // Anything named links.ini stays as it is, a dangling symbolic link too.
  if (std::filesystem::symlink_status(links, error).type() !=
      std::filesystem::file_type::not_found) {
    return false;
  }
  WriteFileAtomically(links.string(),
                      std::vector<uint8_t>(kExampleLinkFile.begin(), kExampleLinkFile.end()));
  return true;
}

}  // namespace quarvel
