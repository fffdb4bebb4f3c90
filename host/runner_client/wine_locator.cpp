/*
 * Settles which wine and wineserver programs to use and proves that wine starts by running it once
 * for its version. The choice goes from the explicit path to VESK_WINE to PATH, and the server is
 * then looked for relative to the wine that was chosen. On failure the error text is built from
 * the same facts, so it names the source of the choice.
 */
#include "wine_locator.h"

#include <chrono>
#include <cstdlib>

#include "captured_run.h"
#include "child_environment.h"
#include "executable.h"

namespace vesk_host {

const char* const wineInstallLine =
    "dpkg --add-architecture i386 && apt-get update && apt-get install wine wine32:i386";

namespace {

std::string folderOf(const std::string& path) {
  // "/usr/bin/wine" gives "/usr/bin", and a bare "wine" gives ".". "/wine" gives an empty string,
  // which still makes "/wineserver" once the caller adds its slash.
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string firstLine(const std::string& text) {
  // Leading line ends are skipped: in "\r\nwine-8.0\n" the text starts at 2 and ends at 10, so 8
  // characters are kept. With no line end after it, the count is larger than the text and substr
  // takes the rest.
  const std::size_t start = text.find_first_not_of("\r\n");
  if (start == std::string::npos) return "";
  return text.substr(start, text.find_first_of("\r\n", start) - start);
}

}  // namespace

bool locateWine(const std::string& explicitWine, wine_installation& found, std::string& error) {
  const std::string install = "Install it (Debian, as root: " + std::string(wineInstallLine) +
                              "), or name it with --wine PATH or VESK_WINE";
  const char* variable = std::getenv("VESK_WINE");
  // An empty VESK_WINE counts as unset. A named Wine that cannot be used is an error; PATH is not
  // tried in its place.
  const bool named = !explicitWine.empty() || (variable && *variable);
  const std::string by = !explicitWine.empty() ? "--wine" : "VESK_WINE";
  if (named) {
    found.wine = !explicitWine.empty() ? explicitWine : variable;
    if (!isExecutableFile(found.wine)) {
      error = "the Wine named by " + by + " (" + found.wine + ") is not an executable file";
      return false;
    }
  } else {
    found.wine = findOnPath("wine");
    if (found.wine.empty()) {
      error = "a Windows DLL runs under Wine, and wine is not on PATH. " + install;
      return false;
    }
  }
  const std::string sibling = folderOf(found.wine) + "/wineserver";
  found.wineserver = isExecutableFile(sibling) ? sibling : findOnPath("wineserver");
  if (found.wineserver.empty()) {
    error = "wineserver was found neither beside " + found.wine + " nor on PATH. " + install;
    return false;
  }

  // Asks nothing of a prefix: a Wine that fails here fails alone.
  const captured_run asked =
      runCaptured({found.wine, "--version"}, childEnvironment(), std::chrono::seconds(20));
  found.version = firstLine(asked.output);
  // A zero exit status is not enough: a program that prints no version line is refused too.
  if (asked.started && !asked.timedOut && asked.status == 0 && !found.version.empty()) return true;
  const std::string printed = lastLines(asked.output, 6);
  const std::string how = !asked.started   ? asked.error
                          : asked.timedOut ? "did not end within 20 s"
                                           : "ended with " + describeEnd(asked);
  error = "Wine (" + found.wine + (named ? ", named by " + by : std::string()) +
          ") does not start: `" + found.wine + " --version` " + how +
          (printed.empty() ? " and printed nothing" : "; the end of what it printed:" + printed) +
          "\nCheck that Wine runs here (" + found.wine + " --version), or " +
          (named ? "name another Wine with --wine PATH or VESK_WINE"
                 : "install it again (Debian, as root: " + std::string(wineInstallLine) + ")");
  return false;
}

std::string describe(const wine_installation& wine) {
  return wine.wine + (wine.version.empty() ? "" : ", " + wine.version);
}

}  // namespace vesk_host
