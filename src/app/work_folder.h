#pragma once

// The folder the window works in when it is started from the desktop menu, where the current
// folder is the home folder: "Quarvel" in the home folder, made on the first start with an
// example link file that explains the format.

#include <filesystem>
#include <string_view>

namespace quarvel {

/// The working folder of a start from the desktop menu: "Quarvel" in `home`.
std::filesystem::path MenuWorkFolder(const std::filesystem::path& home);

/// The link file a new working folder gets: the format in comments and one link to the demo
/// server (`quarvel-cli serve-demo --port 8080`).
extern const std::string_view kExampleLinkFile;

/// Makes `folder` ready to work in: creates it (with its parents) when missing and writes
/// kExampleLinkFile as links.ini when there is nothing of that name. Returns whether links.ini
/// was written. Raises an error naming the folder when it cannot be made or is not a folder.
bool PrepareWorkFolder(const std::filesystem::path& folder);

}  // namespace quarvel
