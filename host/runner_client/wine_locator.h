#pragma once

#include <string>

namespace vesk_host {

// The Wine that runs the Windows runner: its programs and what it says it is.
struct wine_installation {
  std::string wine;
  std::string wineserver;  // of the same installation: another version refuses its clients
  std::string version;     // as `wine --version` prints it
};

// Finds Wine (explicitWine, else $VESK_WINE, else PATH) and checks that it
// starts. False, with what to do in error: the install line when it is
// missing, its exit status and last lines when it does not start.
bool locateWine(const std::string& explicitWine, wine_installation& found, std::string& error);

// "/usr/bin/wine, wine-8.0", for banners.
std::string describe(const wine_installation& wine);

// The line that installs Wine on Debian, for messages.
extern const char* const wineInstallLine;

}  // namespace vesk_host
