// The session-line parser. A line built from parts (every word quoted, so
// none is read as a keyword) must parse to those parts; any other line must
// parse to a command, to nothing, or to a reason.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "fuzz_text.h"
#include "session_parser.h"

using namespace vesk_host;

namespace {

// Keeps only letters, digits and underscores from up to eight drawn bytes, because the name goes
// into the line without quotes, where a blank or an equals sign would change how the line splits:
// "a b=" becomes "ab". If nothing is left, "value" is used, so the name is never empty.
std::string plainName(FuzzedDataProvider& in) {
  std::string name;
  for (const char c : in.ConsumeRandomLengthString(8))
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
      name += c;
  return name.empty() ? "value" : name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // The first bool picks the mode. Free text may yield a command, an error or neither, so only the
  // two together count as a failure.
  if (in.ConsumeBool()) {
    const session_parse p = parseSessionLine(in.ConsumeRemainingBytesAsString());
    fuzzCheck(!(p.command && !p.error.empty()), "a command and an error at once");
    return 0;
  }
  // The parts go through oneLine before the line is built, so the comparisons below use exactly
  // what was written into it.
  const std::string a = oneLine(in.ConsumeRandomLengthString(24));
  const std::string b = oneLine(in.ConsumeRandomLengthString(24));
  const std::string c = oneLine(in.ConsumeRandomLengthString(24));
  const auto number = in.ConsumeIntegral<std::int32_t>();
  const bool flag = in.ConsumeBool();
  std::string line;
  session_parse p;
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: {
      line = "press " + quotedWord(a) + " on " + quotedWord(b) + " message " + quotedWord(c) +
             (flag ? " force" : "");
      p = parseSessionLine(line);
      fuzzCheck(p.command && p.command->what == session_command::verb::press &&
                    p.command->control == a && p.command->panel == b && p.command->message == c &&
                    p.command->force == flag,
                "press parts: " + line);
      break;
    }
    case 1: {
      line = "request " + (flag ? std::string("null") : quotedWord(a)) + " expect " + quotedWord(b);
      p = parseSessionLine(line);
      // A bare null must come back as no text at all, while a quoted word, even one that spells
      // null, must come back as text.
      fuzzCheck(p.command && p.command->what == session_command::verb::request &&
                    p.command->text == (flag ? std::nullopt : std::optional<std::string>(a)) &&
                    p.command->checkReply && p.command->reply == b,
                "request parts: " + line);
      break;
    }
    case 2: {
      // The number covers the whole 32-bit range, so negative ids and -2147483648 must survive the
      // trip through text.
      line = "tick " + std::to_string(number);
      p = parseSessionLine(line);
      fuzzCheck(p.command && p.command->what == session_command::verb::tick &&
                    p.command->number == number,
                "tick id: " + line);
      break;
    }
    case 3: {
      const int kind = flag ? 6 : 7;
      line = "notify " + std::to_string(kind) + " " + quotedWord(a);
      p = parseSessionLine(line);
      fuzzCheck(p.command && p.command->number == kind && p.command->text == a, "notify: " + line);
      break;
    }
    default: {
      const std::string name = plainName(in);
      line = "expect " + quotedWord(a) + " on " + quotedWord(b) + " " + name + "=" + quotedWord(c);
      p = parseSessionLine(line);
      fuzzCheck(p.command && p.command->what == session_command::verb::expect &&
                    p.command->control == a && p.command->panel == b &&
                    p.command->checks.size() == 1 &&
                    p.command->checks[0].name == (name == "style" ? "statesheet" : name) &&
                    p.command->checks[0].value == c,
                "expect parts: " + line);
      break;
    }
  }
  return 0;
}
