// The runner protocol's frames: every message survives the trip, and what
// is not a message of ours is refused with a reason, never misread.
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "crash_cause.h"
#include "runner_protocol.h"

namespace {

using namespace vesk_runner;

// One message per case, with the name that gtest shows for it. The message is built in full when
// the case is made, so the test needs nothing but its parameter.
struct round_trip_case {
  const char* name;
  message m;
};
// gtest finds this by argument-dependent lookup and prints the name for a failing case; without it
// the parameter would be shown as raw bytes.
void PrintTo(const round_trip_case& c, std::ostream* out) { *out << c.name; }

class RoundTrip : public ::testing::TestWithParam<round_trip_case> {};

// Drops the four bytes of length that open an encoded frame. What remains is what decode takes and
// what frame_reader::next hands out: the type byte, then the fields.
std::string bodyOf(const message& m) { return encode(m).substr(4); }

TEST_P(RoundTrip, DecodesToWhatWasEncoded) {
  const message& original = GetParam().m;
  std::string error;
  const std::optional<message> back = decode(bodyOf(original), error);
  ASSERT_TRUE(back) << error;
  // Checked before the frames are compared, so that a message read as another type is reported as
  // that and not as a difference in bytes.
  ASSERT_EQ(typeOf(*back), typeOf(original));
  // Encoding is a function of the fields, so equal frames mean equal fields.
  EXPECT_EQ(encode(*back), encode(original));
}

callback pressCallback() {
  callback c;
  c.kind = 2;
  c.form = data_form::button;
  c.panel = "1";
  c.control = "CCU_4";
  c.message = "x.y=v";
  // All eight bytes differ, so a decode that lost the upper half or swapped bytes would encode
  // differently again.
  c.serial = 0xfedcba9876543210ull;
  return c;
}

callback junkCallback() {
  callback c;
  c.kind = 6;
  c.form = data_form::bytes;
  // The explicit length of 8 is needed: the text begins with a zero byte, and a string made from
  // the bare literal would be empty.
  c.bytes = std::string("\0\xff\x01 junk", 8);
  return c;
}

// The values sit where a narrow field would fail: a text of 70000 bytes is more than a 16-bit
// length can count (65535), 1ll << 40 does not fit in 32 bits, -7 must keep its sign, and the echo
// of three zero bytes must not be taken for an empty text.
INSTANTIATE_TEST_SUITE_P(
    EveryMessage, RoundTrip,
    ::testing::Values(
        round_trip_case{"hello", hello{protocolVersion, "vesk-plugin-runner 1 (x)", 4, true}},
        round_trip_case{"load", load{"/a path/with 'quotes'.dll", "/tmp/vesk-ring-x", 1u << 24,
                                     "/proc/7/fd/5"}},
        round_trip_case{"loaded", loaded{false, "cannot load x", "1.0.0.1 (a panel)"}},
        round_trip_case{"create", create{""}}, round_trip_case{"created", created{true}},
        round_trip_case{"press", pressCallback()}, round_trip_case{"junk", junkCallback()},
        round_trip_case{"negative_word", callback{4, data_form::word, "", "", "", "", 0, -7}},
        round_trip_case{"returned", returned{true, "myParam=abc", 1ll << 40}},
        round_trip_case{"destroy", destroy{}}, round_trip_case{"destroyed", destroyed{}},
        round_trip_case{"null_command", command{3, true, ""}},
        round_trip_case{"command_reply", command_reply{true, std::string(70000, 'v'), 9}},
        round_trip_case{"release", release{release_form::foreign, 0, 77}},
        round_trip_case{"fault", fault{fault_kind::crash, "signal 11", {0x1139, 0x2a0f}}},
        round_trip_case{"quit", quit{}}, round_trip_case{"echo", echo{std::string(3, '\0')}},
        round_trip_case{"answered_command", command{0, false, "TP 'a=b' '1' 'x'", true, 1234}}),
    [](const auto& info) { return std::string(info.param.name); });

// Both ends decode every message into the one they decoded before: a text
// keeps its room, and nothing of the message before may show through.
TEST(DecodeInPlace, LeavesNothingOfTheMessageBefore) {
  // The order matters: fuller messages come before sparser ones of the same type. The 70000 byte
  // reply is followed by an empty one, a fault with two frames by one with none, and a press with
  // its texts by callbacks that leave them empty, so a field that decode failed to reset would
  // show.
  const message sequence[] = {
      command_reply{true, std::string(70000, 'v'), 9},
      command_reply{false, "", 0},
      command_reply{true, "short", 10},
      command{0, false, "TP 'a=b' '1' 'x'", true, 1234},
      command{3, true, ""},
      command{0, false, "TG 'label' '1' 'CCU_4'", false, unknownOutput},
      fault{fault_kind::crash, "signal 11", {0x1139, 0x2a0f}},
      fault{fault_kind::exception, "raised an exception", {}},
      pressCallback(),
      callback{4, data_form::word, "", "", "", "", 0, -7},
      junkCallback(),
      callback{1, data_form::null, "", "", "", "", 0, 0},
      loaded{true, "", "1.0.0.1 (a panel)", 0x400000},
      loaded{false, "cannot load x", "", 0},
  };
  // Declared outside the loop on purpose: a fresh slot for each message would have nothing left
  // over to find.
  message slot;
  std::string error;
  for (const message& m : sequence) {
    ASSERT_TRUE(decode(bodyOf(m), slot, error)) << error;
    EXPECT_EQ(encode(slot), encode(m)) << name(typeOf(m));
  }
  // A frame refused halfway leaves the slot of no use, and the next decodes whole.
  std::string cut = bodyOf(pressCallback());
  // Three bytes short, the type and the first fields are still whole, so decoding has begun to
  // read before it fails.
  cut.resize(cut.size() - 3);
  EXPECT_FALSE(decode(cut, slot, error));
  // The same slot is used again with no reset between, as a caller may do after a refusal.
  ASSERT_TRUE(decode(bodyOf(junkCallback()), slot, error)) << error;
  EXPECT_EQ(encode(slot), encode(junkCallback()));
}

// A body without its length prefix, and a part of the reason decode must give. The reason is
// searched for within the error, so the wording around it may change.
struct refused_case {
  const char* name;
  std::string body;
  const char* reason;
};
void PrintTo(const refused_case& c, std::ostream* out) { *out << c.name; }

class Refused : public ::testing::TestWithParam<refused_case> {};

TEST_P(Refused, SaysWhy) {
  std::string error;
  EXPECT_FALSE(decode(GetParam().body, error));
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

// Takes the body by value and changes only that copy. The position must lie inside the body, as
// the index is not checked.
std::string withByteAt(std::string body, std::size_t at, char value) {
  body[at] = value;
  return body;
}

// Most bodies are valid ones with one thing spoiled. A created cut to one byte keeps its type but
// loses its flag; the load cut to six keeps a text's length but not all of the text. Byte 1 is the
// first after the type, and byte 5 of a callback holds its data form.
INSTANTIATE_TEST_SUITE_P(
    BrokenBodies, Refused,
    ::testing::Values(refused_case{"empty", "", "empty frame"},
                      refused_case{"unknown_type", std::string(1, '\x7f'), "unknown type 127"},
                      refused_case{"type_zero", std::string(1, '\0'), "unknown type 0"},
                      refused_case{"cut_inside_a_field", bodyOf(created{true}).substr(0, 1),
                                   "created: the frame ends inside a field"},
                      refused_case{"text_past_the_end", bodyOf(load{"abc", "", 0, {}}).substr(0, 6),
                                   "load: a text runs past the end"},
                      refused_case{"bytes_after_the_last_field", bodyOf(quit{}) + "x",
                                   "bytes are left"},
                      refused_case{"flag_neither_0_nor_1",
                                   withByteAt(bodyOf(created{true}), 1, '\x02'), "neither 0 nor 1"},
                      refused_case{"unknown_data_form",
                                   withByteAt(bodyOf(junkCallback()), 5, '\x05'), "no known value"},
                      refused_case{"unknown_fault_kind", withByteAt(bodyOf(fault{}), 1, '\x02'),
                                   "no known value"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameReader, CutsFramesFedOneByteAtATime) {
  const std::string stream = encode(load{"x", "", 0, {}}) + encode(quit{}) + encode(created{false});
  frame_reader reader;
  std::vector<message_type> seen;
  for (const char c : stream) {
    reader.feed(&c, 1);
    std::string error;
    // The view points at bytes the reader holds, so it is decoded before the next byte is fed.
    while (std::optional<std::string_view> body = reader.next(error)) {
      const std::optional<message> m = decode(*body, error);
      ASSERT_TRUE(m) << error;
      seen.push_back(typeOf(*m));
    }
    // next also returns nothing while a frame is incomplete; only an empty error tells that apart
    // from a refusal.
    ASSERT_TRUE(error.empty()) << error;
  }
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(seen, (std::vector<message_type>{message_type::load, message_type::quit,
                                             message_type::created}));
}

TEST(FrameReader, RefusesLengthsNoMessageHas) {
  // Zero is too short, since a body has at least its type byte, and four 0xff bytes are the
  // largest length in either byte order. The zeros need their explicit count, or nothing would be
  // fed.
  for (const std::string& prefix : {std::string("\0\0\0\0", 4), std::string("\xff\xff\xff\xff")}) {
    frame_reader reader;
    reader.feed(prefix.data(), prefix.size());
    std::string error;
    // Only the prefix was fed, so the refusal must come from the length alone, without waiting for
    // a body.
    EXPECT_FALSE(reader.next(error));
    EXPECT_NE(error.find("at most"), std::string::npos) << error;
  }
}

struct cause_case {
  const char* name;
  std::string cause;
  const char* words;
};
void PrintTo(const cause_case& c, std::ostream* out) { *out << c.name; }

class CrashCause : public ::testing::TestWithParam<cause_case> {};

TEST_P(CrashCause, IsWordedOnce) { EXPECT_EQ(GetParam().cause, GetParam().words); }

// Signals are a POSIX runner's: MinGW's signal.h numbers them otherwise and
// has no SIGKILL.
#ifndef _WIN32
INSTANTIATE_TEST_SUITE_P(
    Signals, CrashCause,
    ::testing::Values(
        cause_case{"Segv", signalCause(SIGSEGV), "signal 11 (SIGSEGV, an invalid memory access)"},
        cause_case{"Abort", signalCause(SIGABRT), "signal 6 (SIGABRT, the process aborted)"},
        cause_case{"Kill", signalCause(SIGKILL), "signal 9 (SIGKILL, killed)"},
        cause_case{"Unknown", signalCause(64), "signal 64 (an unexpected signal)"}),
    [](const auto& info) { return std::string(info.param.name); });
#endif
// Outside the #ifndef because exceptionCause takes a plain number and needs no Windows header. A
// code without words of its own still appears in hexadecimal.
INSTANTIATE_TEST_SUITE_P(
    Exceptions, CrashCause,
    ::testing::Values(cause_case{"AccessViolation", exceptionCause(0xc0000005u),
                                 "Windows exception 0xc0000005 (an access violation)"},
                      cause_case{"UnknownException", exceptionCause(0xe06d7363u),
                                 "Windows exception 0xe06d7363 (an exception)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A signal handler's report: encoded before the crash, its frames filled in.
TEST(CrashFrames, FilledInPlaceReadBackAsSent) {
  fault report{fault_kind::crash, "crashed with signal 11", {}};
  // The room for the addresses is made before encoding, so that filling them in later overwrites
  // bytes and the frame's length stays right. A signal handler cannot safely allocate memory to
  // make it grow.
  report.frames.assign(maxCrashFrames, 0);
  std::string frame = encode(report);
  // The zero in the middle shows that a zero address does not end the list.
  const std::uint64_t frames[] = {0x131f, 0, 0x2a0f0};
  fillCrashFrames(frame, frames, 3);
  frame_reader reader;
  reader.feed(frame.data(), frame.size());
  std::string error;
  const std::optional<std::string_view> body = reader.next(error);
  ASSERT_TRUE(body) << error;
  const std::optional<message> back = decode(*body, error);
  ASSERT_TRUE(back) << error;
  const fault& read = std::get<fault>(*back);
  EXPECT_EQ(read.cause, "crashed with signal 11");
  // All the slots come back, not just the three filled; this must hold before the frames are
  // indexed.
  ASSERT_EQ(read.frames.size(), maxCrashFrames);
  EXPECT_EQ(read.frames[0], 0x131fu);
  EXPECT_EQ(read.frames[1], 0u);
  EXPECT_EQ(read.frames[2], 0x2a0f0u);
  // The first slot past the three given keeps the zero it was encoded with.
  EXPECT_EQ(read.frames[3], 0u);
}

}  // namespace
