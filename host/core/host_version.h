#pragma once

// The version of vesk-host (the project's), as --version and every report
// name it, so that a report can be matched with the program that wrote it.
namespace vesk_host {
inline constexpr const char* hostVersion = VESK_HOST_VERSION;
}  // namespace vesk_host
