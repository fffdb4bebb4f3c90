// Drives the text and list types through a byte-coded program over four
// texts, each shadowed by a std::string that is updated by an independent
// rule. Operations pick their operands by index, so an output or an argument
// is often the text itself or another output.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_text.h"
#include "vesk_string.h"
#include "vesk_stringlist.h"
#include "vesk_text_view.h"

namespace {

constexpr std::size_t slotCount = 4;
// Steps that could grow a text past this are skipped before the text or its model changes, so the
// two stay in step.
constexpr std::size_t maxLength = 4096;

[[noreturn]] void differs(const char* what, const std::string& got, const std::string& want) {
  fuzzFail(std::string(what) + ": got \"" + got + "\", expected \"" + want + "\"");
}

// Copies by the stored length rather than up to the first NUL, so bytes behind an early terminator
// are compared as well.
std::string text(const vesk_string& s) { return std::string(s.c_str(), s.length()); }

// The length is compared with strlen first: a stale length or a stray NUL is then reported as such
// and not as a puzzling difference in the text.
void same(const char* what, const vesk_string& s, const std::string& model) {
  if (std::strlen(s.c_str()) != s.length()) differs(what, "(length disagrees)", model);
  if (text(s) != model) differs(what, text(s), model);
}

// Decimal digits from at, saturated to the int range; negative when negate.
int saturated(const std::string& s, std::size_t at, bool negate) {
  // Once value reaches 10000000000 further digits are passed over without being added, so it never
  // exceeds 99999999999 and cannot overflow, yet it is already beyond the int range for either
  // sign.
  long long value = 0;
  for (; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at) {
    if (value < 10000000000LL) value = value * 10 + (s[at] - '0');
  }
  // The sign is applied before clamping: 2147483648 does not fit an int, but its negative is
  // exactly INT_MIN.
  if (negate) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// Reads the first run of digits anywhere in the text. A minus counts only directly before it:
// "a-12b7" gives -12, "- 5" gives 5, and a text without digits gives 0.
int modelFirstInt(const std::string& s) {
  const std::size_t at = s.find_first_of("0123456789");
  if (at == std::string::npos) return 0;
  return saturated(s, at, at > 0 && s[at - 1] == '-');
}

// Unlike modelFirstInt, this reads only from the start, after blanks and tabs and at most one
// sign: "  -42x" gives -42, while "abc 5" and "--5" give 0 because no digit follows where one is
// due.
int modelToInt(const std::string& s) {
  std::size_t at = s.find_first_not_of(" \t");
  if (at == std::string::npos) return 0;
  bool negate = false;
  if (s[at] == '+' || s[at] == '-') negate = s[at++] == '-';
  return saturated(s, at, negate);
}

// Fills every occurrence of the lowest marker from %1 to %9 and leaves the higher ones for later
// calls. With "x", "%2-%1-%1" becomes "%2-x-x", and "%10" becomes "x0" since a marker has one
// digit. The first pass finds the marker, the second builds the result, so markers inside the
// inserted text are not filled.
std::string modelArg(const std::string& s, const std::string& with) {
  char lowest = 0;
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] == '%' && s[i + 1] >= '1' && s[i + 1] <= '9' && (!lowest || s[i + 1] < lowest))
      lowest = s[i + 1];
  }
  if (!lowest) return s;
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == lowest) {
      out += with;
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Bases outside 2 to 36 count as 10, and a fill of 0 means a blank. The padding goes in front of
// the sign: -5 with fill '0' and width 4 gives "00-5". The magnitude is a long long because
// INT_MIN has no positive int, and the do loop gives zero its one digit.
std::string modelNumber(int value, char fill, unsigned width, int base) {
  if (base < 2 || base > 36) base = 10;
  long long magnitude = value < 0 ? -static_cast<long long>(value) : value;
  std::string digits;
  do {
    const int d = static_cast<int>(magnitude % base);
    digits.insert(digits.begin(), static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10));
    magnitude /= base;
  } while (magnitude);
  if (value < 0) digits.insert(digits.begin(), '-');
  if (width > digits.size()) digits.insert(0, width - digits.size(), fill ? fill : ' ');
  return digits;
}

// An empty text has no entries; otherwise there is one more entry than separators, so "a,,b,"
// gives "a", "", "b" and "". A NUL separator cannot occur in the text and yields the whole text as
// one entry.
std::vector<std::string> modelList(const std::string& s, char separator) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  if (separator == '\0') return {s};
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = s.find(separator, start);
    out.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// A text without NULs: the types are NUL-terminated, so a NUL only ends them.
std::string cText(FuzzedDataProvider& in, std::size_t most) {
  std::string s = in.ConsumeRandomLengthString(most);
  s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  vesk_string slots[slotCount];
  std::string models[slotCount];
  int steps = 0;
  // Caps the work per input at 64 steps. Operation 15 is the one that reaches the default case.
  while (in.remaining_bytes() > 0 && steps++ < 64) {
    const auto op = in.ConsumeIntegralInRange<int>(0, 15);
    const std::size_t a = in.ConsumeIntegralInRange<std::size_t>(0, slotCount - 1);
    const std::size_t b = in.ConsumeIntegralInRange<std::size_t>(0, slotCount - 1);
    const std::size_t c = in.ConsumeIntegralInRange<std::size_t>(0, slotCount - 1);
    // Appending a text to itself doubles it; keep the texts small and fast.
    if ((op == 3 || op == 12) && models[a].size() + models[b].size() > maxLength) continue;
    switch (op) {
      case 0: {  // assign a raw text
        const std::string t = cText(in, 80);
        slots[a] = t.c_str();
        models[a] = t;
        break;
      }
      case 1: {  // assign a tail of another text's own buffer
        const std::size_t from = in.ConsumeIntegralInRange<std::size_t>(0, models[b].size());
        // When a equals b the source lies inside the buffer being assigned, so the assignment must
        // cope with the overlap: "hello" from 2 becomes "llo". From may equal the length, which
        // gives an empty tail.
        slots[a] = slots[b].c_str() + from;
        models[a] = models[b].substr(from);
        break;
      }
      case 2: {  // append a piece of another text, possibly of itself
        const std::size_t from = in.ConsumeIntegralInRange<std::size_t>(0, models[b].size());
        const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, models[b].size() - from);
        const std::string piece = models[b].substr(from, n);
        if (models[a].size() + n > maxLength) break;
        // The piece is bounded by n and not by a terminator, and with a equal to b it must survive
        // its own buffer growing.
        slots[a].append(slots[b].c_str() + from, n);
        models[a] += piece;
        break;
      }
      case 3:
        slots[a] += slots[b];
        models[a] += std::string(models[b]);
        break;
      case 4:
        slots[a] = slots[b];
        models[a] = models[b];
        break;
      case 5:
        slots[a] = std::move(slots[b]);
        // A move leaves the source empty, but a text moved onto itself must keep its value, so the
        // model then stays as it is.
        if (a != b) models[a] = std::exchange(models[b], std::string());
        break;
      case 6: {  // split with the outputs and the separator taken from the slots
        const bool ownSeparator = in.ConsumeBool();
        std::string separator;
        const char* sep = nullptr;
        std::string sepModel;
        if (ownSeparator) {
          const std::size_t from = in.ConsumeIntegralInRange<std::size_t>(0, models[c].size());
          sepModel = models[c].substr(from);
          // The separator may point into the slot that also receives the right-hand part, so split
          // must not lose it while writing its outputs. The model keeps its own copy.
          sep = slots[c].c_str() + from;
        } else {
          separator = cText(in, 4);
          sepModel = separator;
          sep = separator.c_str();
        }
        // The expected result is worked out before the call and from a copy, because a, b and c
        // may be the same slot. An empty separator counts as absent, although find would report it
        // at 0.
        const std::string whole = models[a];
        const std::size_t at = sepModel.empty() ? std::string::npos : whole.find(sepModel);
        const int got = slots[a].split(sep, slots[b], slots[c]);
        if (at == std::string::npos) {
          fuzzCheck(got == -1, "split: found a separator that is absent");
          models[b] = whole;
          models[c] = "";
        } else {
          fuzzCheck(got == static_cast<int>(at), "split: wrong position");
          // Splitting "key=value=x" at "=" gives 3, "key" and "value=x". When b and c are the same
          // slot, the right-hand part is the one that remains, so the left must be stored first.
          models[b] = whole.substr(0, at);
          models[c] = whole.substr(at + sepModel.size());
        }
        break;
      }
      case 7: {
        const std::string with = in.ConsumeBool() ? cText(in, 40) : models[b];
        // If the argument equals slot b's text, the slot's own pointer is passed, so the argument
        // may share its buffer with the format or the destination.
        const char* arg = with == models[b] ? slots[b].c_str() : with.c_str();
        const std::string want = modelArg(models[a], with);
        if (want.size() > maxLength) break;
        slots[c] = slots[a].arg(arg);
        models[c] = want;
        break;
      }
      case 8:
        fuzzCheck(slots[a].firstInt() == modelFirstInt(models[a]), "firstInt");
        fuzzCheck(slots[a].toInt() == modelToInt(models[a]), "toInt");
        fuzzCheck(vesk_text_view(slots[a]).firstInt() == modelFirstInt(models[a]), "view firstInt");
        break;
      case 9: {
        const int value = in.ConsumeIntegral<int>();
        const char fill = in.ConsumeIntegral<char>();
        const auto width = in.ConsumeIntegralInRange<unsigned>(0, 300);
        const int base = in.ConsumeIntegralInRange<int>(-1, 40);
        slots[a] = vesk_string(value, fill, width, base);
        models[a] = modelNumber(value, fill, width, base);
        const vesk_decimal digits(value);
        fuzzCheck(std::string(digits.c_str(), digits.length()) == modelNumber(value, 0, 0, 10),
                  "vesk_decimal");
        fuzzCheck((vesk_text_view(slots[b]) == value) == (slots[b] == value), "view == int");
        const bool decimal = slots[b] == value;
        // A text equals a number only in its plain decimal spelling: "7" equals 7, but "007" and
        // "+7" do not.
        fuzzCheck(decimal == (models[b] == modelNumber(value, 0, 0, 10)), "== int");
        break;
      }
      case 10: {
        const char separator = in.ConsumeIntegral<char>();
        vesk_stringlist list(slots[a], separator);
        const std::vector<std::string> want = modelList(models[a], separator);
        // The count is compared first because the loop below takes one element of want for each
        // entry.
        fuzzCheck(list.count() == want.size(), "list: entry count");
        std::size_t i = 0;
        for (const vesk_string& entry : list) same("list entry", entry, want[i++]);
        if (separator != '\0') same("list joined", list.toString(separator), models[a]);
        if (!list.isEmpty()) {
          list << list[0];  // the entry is the list's own, across a reallocation
          same("list self-append", list[list.count() - 1], want[0]);
        }
        break;
      }
      case 11: {
        const std::string prefix = in.ConsumeBool() ? cText(in, 8) : models[b];
        // Searching backwards from position 0 can match only at the start, and an empty prefix
        // matches every text.
        fuzzCheck(slots[a].startsWith(prefix.c_str()) == (models[a].rfind(prefix, 0) == 0),
                  "startsWith");
        fuzzCheck((slots[a] == slots[b]) == (models[a] == models[b]), "== text");
        fuzzCheck((slots[a] == prefix.c_str()) == (models[a] == prefix), "== raw text");
        break;
      }
      case 12:
        slots[c] = slots[a] + slots[b];
        models[c] = models[a] + models[b];
        break;
      case 13: {  // a counted text may hold NULs; it keeps its length
        const std::string raw = in.ConsumeRandomLengthString(60);
        // This text stays out of the slots: a NUL inside it would fail the strlen comparison in
        // same.
        const vesk_string counted(raw.data(), raw.size());
        fuzzCheck(counted.length() == raw.size(), "counted length");
        fuzzCheck(std::memcmp(counted.c_str(), raw.data(), raw.size()) == 0, "counted bytes");
        fuzzCheck(counted.c_str()[raw.size()] == '\0', "counted terminator");
        break;
      }
      case 14:
        slots[a] = vesk_string(nullptr);
        models[a] = "";
        break;
      default: {
        // The move takes from a copy, so slot a must still hold its text when all slots are
        // compared below.
        vesk_string copy(slots[a]);
        vesk_string moved(std::move(copy));
        same("copy then move", moved, models[a]);
        same("moved from", copy, "");
        break;
      }
    }
    // All four texts are compared after a step, not just its target, so damage to an uninvolved
    // text shows at the step that caused it.
    for (std::size_t i = 0; i < slotCount; ++i) same("text", slots[i], models[i]);
  }
  return 0;
}
