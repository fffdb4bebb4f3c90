#include <fmt/format.h>

#include "check_context.h"
#include "checks.h"

namespace vesk_host {

void checkParentRequests(check_context& c) {
  if (!c.start()) return;
  const std::vector<std::string> texts = {"return=all",
                                          "return=myParam",
                                          "return=instance",
                                          "return",
                                          "myParam=abc",
                                          "myParam",
                                          "myParam.a=def",
                                          "instance=x",
                                          "instance=x",
                                          "instance",
                                          "_events",
                                          "_events=1",
                                          "_commands",
                                          "a.b.c",
                                          "a.b=c",
                                          "x=",
                                          "=",
                                          "=v",
                                          "",
                                          std::string(33, '.'),
                                          std::string(32, '.') + "=v",
                                          "a=b=c",
                                          "\x01\x7f\xff",
                                          std::string(65536, 'r'),
                                          "return=all"};
  for (const std::string& text : texts) c.host().request(text.c_str());
  c.host().request(nullptr);
  c.info(
      fmt::format("{} requests: with and without '=', with parts, empty, null; {} replies "
                  "handed back",
                  texts.size() + 1, c.host().ledger().pluginRepliesBack()));
}

}  // namespace vesk_host
