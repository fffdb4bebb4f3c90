#pragma once

#include <string_view>
#include <vector>

namespace vesk_host {

// The web panel's files, built into the program so that it needs nothing
// beside it.
struct page_resource {
  const char* path;
  const char* type;
  std::string_view body;
};

const std::vector<page_resource>& pageResources();

}  // namespace vesk_host
