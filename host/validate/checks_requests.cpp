#include <fmt/format.h>

#include "check_context.h"
#include "checks.h"

namespace vesk_host {

void checkParentRequests(check_context& c) {
  if (!c.start()) return;
  // The generic probes first; what the plug-in names in its replies is then
  // set, read back and asked about.
  const std::vector<std::string> learned = c.learnParameterNames();
  std::vector<std::string> texts = {"return",
                                    "_events=1",
                                    "a.b.c",
                                    "a.b=c",
                                    "x",
                                    "x=",
                                    "=",
                                    "=v",
                                    "",
                                    std::string(33, '.'),
                                    std::string(32, '.') + "=v",
                                    "a=b=c",
                                    "\x01\x7f\xff",
                                    std::string(65536, 'r')};
  for (const std::string& name : learned)
    for (const std::string& text : {name + "=abc", name, name + "=", name + ".a=def",
                                    "return=" + name, name + "=abc", "return=" + name})
      texts.push_back(text);
  texts.push_back("return=all");
  for (const std::string& text : texts) c.host().request(text.c_str());
  c.host().request(nullptr);
  std::string names;
  for (const std::string& name : learned) names += (names.empty() ? "" : ", ") + name;
  c.info(
      fmt::format("{} requests: with and without '=', with parts, empty, null{}; {} replies "
                  "handed back",
                  texts.size() + 4,
                  learned.empty() ? "" : fmt::format("; parameters named in replies: {}", names),
                  c.host().ledger().pluginRepliesBack()));
}

}  // namespace vesk_host
