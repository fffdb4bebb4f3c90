/*
 * Tests whether a file can be run, and tries the folders of PATH in order until one holds such a
 * file.
 */
#include "executable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace vesk_host {

bool isExecutableFile(const std::string& path) {
  // stat follows links, so a link to a program counts; S_ISREG keeps out folders, whose execute
  // bit means search.
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::string findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (isExecutableFile(candidate)) return candidate;
  }
  return "";
}

}  // namespace vesk_host
