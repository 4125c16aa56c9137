#include "app/default_program.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

extern char** environ;

namespace quarvel {
namespace {

constexpr const char* kOpener = "xdg-open";

// The first executable `program` in the folders of PATH, as execvp would find it; empty when
// there is none.
std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    const size_t colon = rest.find(':');
    std::string folder(rest.substr(0, colon));
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

void OpenWithDefaultProgram(const std::string& file_name) {
  std::string target = file_name;
  if (!target.empty() && target[0] == '-') target.insert(0, "./");
  const std::string opener = FindOnPath(kOpener);
  if (opener.empty()) return;
  // Everything the children use is made before the fork: between fork and exec a process of
  // several threads may make only async-signal-safe calls (fork, execve, _exit).
  std::vector<char*> argv = {const_cast<char*>(kOpener), const_cast<char*>(target.c_str()),
                             nullptr};
  const pid_t go_between = fork();
  if (go_between < 0) return;
  if (go_between == 0) {
    // The opener may run as long as the document is open; its parent ends at once, so it is
    // handed to the system, which reaps it.
    const pid_t program = fork();
    if (program == 0) {
      execve(opener.c_str(), argv.data(), environ);
      _exit(127);
    }
    _exit(program < 0 ? 1 : 0);
  }
  while (waitpid(go_between, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace quarvel
