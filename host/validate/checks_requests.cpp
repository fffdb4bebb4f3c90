#include <fmt/format.h>

#include <algorithm>

#include "check_context.h"
#include "checks.h"
#include "counted.h"

namespace vesk_host {

void checkParentRequests(check_context& c) {
  if (!c.start()) return;
  // An empty reply must reach the host as null: a host that gets a buffer
  // holding nothing has to hand it back for no answer at all.
  int emptyReplies = 0;
  std::string firstEmpty;
  std::size_t sent = 0;
  const auto ask = [&](const char* text) {
    ++sent;
    std::optional<std::string> reply = c.host().request(text).reply;
    if (reply && reply->empty() && emptyReplies++ == 0) firstEmpty = text ? quoted(text) : "null";
    return reply;
  };

  // The generic probes first; what the plug-in names in its replies is then
  // set, read back and asked about.
  std::vector<std::string> listed;
  std::vector<std::string> emptyProbes;
  const std::vector<std::string> learned = c.learnParameterNames(&listed, &emptyProbes);
  sent += 3;
  if (!emptyProbes.empty()) {
    emptyReplies += static_cast<int>(emptyProbes.size());
    firstEmpty = quoted(emptyProbes.front());
  }
  const std::vector<std::string> generic = {"return",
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
  for (const std::string& text : generic) ask(text.c_str());
  for (const std::string& name : learned) {
    for (const std::string& text :
         {name + "=abc", name, name + "=", name + ".a=def", "return=" + name})
      ask(text.c_str());
    // What was set must read back as it was set; a parameter that "return=all"
    // lists must read back at all.
    const std::string set = name + "=abc";
    ask(set.c_str());
    const std::optional<std::string> back = ask(("return=" + name).c_str());
    const bool readable = std::find(listed.begin(), listed.end(), name) != listed.end();
    if (back ? *back != set : readable)
      c.fail(fmt::format("{} was set, then return={} read back {}, not {}", quoted(set), name,
                         back ? quoted(*back) : "null", quoted(set)));
  }
  ask("return=all");
  ask(nullptr);
  if (emptyReplies > 0) {
    const std::string problem =
        fmt::format("{} answered with an empty text, the first {}; an empty reply must be null",
                    counted(emptyReplies, "request", "requests"), firstEmpty);
    if (c.options().strict)
      c.fail(problem);
    else
      c.warn(problem);
  }
  std::string names;
  for (const std::string& name : learned) names += (names.empty() ? "" : ", ") + name;
  c.info(fmt::format("{}: with and without '=', with parts, empty, null{}; {} handed back",
                     counted(static_cast<long long>(sent), "request", "requests"),
                     learned.empty() ? "" : fmt::format("; parameters named in replies: {}", names),
                     counted(c.host().ledger().pluginRepliesBack(), "reply", "replies")));
}

}  // namespace vesk_host
