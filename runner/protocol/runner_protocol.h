#pragma once

// The conversation between vesk-host and vesk-plugin-runner, one process per
// plug-in. Both ends compile this header and runner_protocol.cpp; nothing
// else crosses the pipes.
//
// Transport: the runner reads the host's messages on its standard input and
// writes its own on its standard output, both of which it takes for itself
// before the module is loaded (the plug-in's standard output then goes to its
// standard error, a file the host owns and shows as debug lines). Once the
// runner has mapped the file the host names in load, both ends put their
// messages in its rings instead (ring_link.h), and the pipes carry only a
// wake for an end that sleeps, what does not fit in a ring, the runner's
// crash report, and each end's end.
//
// Frame: a 4-byte little-endian length of what follows, then one byte of
// message_type, then the fields in declaration order. Integers are fixed
// width, little-endian; a text is a 4-byte length and its bytes.
//
// The conversation, every request followed by its answer:
//
//   runner: hello                         (once, first, before anything else)
//   host:   load      -> runner: loaded
//   host:   create    -> runner: created | fault
//   host:   callback  -> runner: returned | fault
//   host:   destroy   -> runner: destroyed | fault
//   host:   echo      -> runner: echo     (the transport alone, for the benchmark)
//   host:   quit                          (no answer: the runner exits)
//
// While create, callback or destroy runs, the plug-in's calls back into the
// host arrive nested, on the same pipes, before the answer:
//
//   runner: command   -> host: command_reply
//   runner: command, answered                  (no reply: see below)
//   runner: release                            (no reply)
//
// A command whose reply the plug-in does not use (by the verb table of
// vesk_commands.h) and a hand-back are answered by the runner itself with
// the reply the host gives them, null, and sent without waiting: a call
// costs one round trip, plus one for each command whose reply is used. They
// wake no one: the host carries them out in order as it finds them in the
// ring, naming each in the trace as if it had waited. A message that does
// not fit in its ring goes on the pipe, and so does every one after it from
// that end until it is answered; an end takes its ring before each message
// it reads on its pipe, and the host once more when a call ends without its
// answer.
//
// When the host reads a message that waits for its answer, the plug-in's
// output file holds exactly what was written before it. One sent without
// waiting carries where that output stood (output), since the plug-in has
// gone on writing since.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "data_form.h"

namespace vesk_runner {

// Raised whenever a message changes shape; both ends must agree on it.
constexpr std::uint32_t protocolVersion = 5;

// A frame longer than this is refused unread: no message of ours comes near
// it, so it can only be a broken or foreign peer.
constexpr std::uint32_t maxFrame = 16u * 1024u * 1024u;

// Every message, by its type byte, once: the type, decode and name are made
// from this list, so a new message is its struct and one line here.
#define VESK_RUNNER_MESSAGES(X) \
  X(hello, 1)                   \
  X(load, 2)                    \
  X(loaded, 3)                  \
  X(create, 4)                  \
  X(created, 5)                 \
  X(callback, 6)                \
  X(returned, 7)                \
  X(destroy, 8)                 \
  X(destroyed, 9)               \
  X(command, 10)                \
  X(command_reply, 11)          \
  X(release, 12)                \
  X(fault, 13)                  \
  X(quit, 14)                   \
  X(echo, 15)                   \
  X(wake, 16)

enum class message_type : std::uint8_t {
#define VESK_RUNNER_MESSAGE_TYPE(n, v) n = v,
  VESK_RUNNER_MESSAGES(VESK_RUNNER_MESSAGE_TYPE)
#undef VESK_RUNNER_MESSAGE_TYPE
};

// runner -> host, first. A host that speaks another protocolVersion ends the
// runner and names both versions.
struct hello {
  static constexpr message_type type = message_type::hello;
  std::uint32_t protocol = protocolVersion;
  std::string build;              // "vesk-plugin-runner 1.0.0.1 (Linux x86_64)"
  std::uint32_t pointerSize = 0;  // of the plug-in's address space
  bool windows = false;           // the runner is the Windows program
};

// host -> runner: load the module at path. Answer: loaded.
struct load {
  static constexpr message_type type = message_type::load;
  std::string path;
  std::string ring;  // the rings' file (ring_link.h), as Linux names it; empty: none
  // The plug-in's output file begins with this many bytes of zeros, so that
  // the runner can tell by a look at the byte where its output stood whether
  // anything was written since; 0: it cannot.
  std::uint64_t outputWindow = 0;
  // The same file by a name Linux opens it by, for a runner that cannot
  // map its standard error (Wine hands it over open for writing only).
  std::string outputPath;
};

struct loaded {
  static constexpr message_type type = message_type::loaded;
  bool ok = false;
  std::string error;       // when not ok: why, naming the path
  std::string version;     // the module's version record, "1.0.0.1 (description)"; may be empty
  std::uint64_t base = 0;  // where the module lies in the runner's memory, for a debugger
};

// host -> runner: call the factory with the panel directory. Answer:
// created, or fault.
struct create {
  static constexpr message_type type = message_type::create;
  std::string panelDirectory;
};

struct created {
  static constexpr message_type type = message_type::created;
  bool made = false;  // the factory returned an object
};

// host -> runner: callback(data, kind) on the object. Answer: returned, or
// fault.
struct callback {
  static constexpr message_type type = message_type::callback;
  std::int32_t kind = 0;
  data_form form = data_form::null;
  std::string bytes;
  std::string panel;
  std::string control;
  std::string message;
  std::uint64_t serial = 0;
  std::int64_t word = 0;  // word: the value; reply: the handle
};

struct returned {
  static constexpr message_type type = message_type::returned;
  bool nonNull = false;
  // Kind 3 only: the reply copied out and the handle to give it back by.
  std::string text;
  std::int64_t handle = 0;
};

// host -> runner: delete the object. Answer: destroyed, or fault.
struct destroy {
  static constexpr message_type type = message_type::destroy;
};

struct destroyed {
  static constexpr message_type type = message_type::destroyed;
};

// Where the plug-in's output stood is unknown (it is not a file): all of it
// that has been written comes before.
constexpr std::uint64_t unknownOutput = ~std::uint64_t{0};

// runner -> host during a call: the plug-in called command(text, kind) with a
// kind other than 5. Answer: command_reply, unless answered.
struct command {
  static constexpr message_type type = message_type::command;
  std::int32_t kind = 0;
  bool null = false;  // the text pointer was null
  std::string text;
  bool answered = false;                 // the runner gave the plug-in null itself
  std::uint64_t output = unknownOutput;  // answered: bytes of output written before it
};

// The host's result. The runner copies text into a buffer of its own and
// gives the plug-in that; id is how the host knows the buffer when it comes
// back.
struct command_reply {
  static constexpr message_type type = message_type::command_reply;
  bool nonNull = false;
  std::string text;
  std::uint64_t id = 0;
};

// What the plug-in handed back with command kind 5.
enum class release_form : std::uint8_t {
  reply = 0,  // one of the runner's reply copies: id names the host's reply
  foreign,    // a pointer the runner never gave out
  null,       // a null pointer
};

// runner -> host during a call: command(pointer, 5). No answer: kind 5's
// result is null, which the runner gave the plug-in itself.
struct release {
  static constexpr message_type type = message_type::release;
  release_form form = release_form::reply;
  std::uint64_t id = 0;
  std::uint64_t output = unknownOutput;  // bytes of output written before it
};

enum class fault_kind : std::uint8_t {
  exception = 0,  // an exception came out of the plug-in; the object lives
  crash,          // a signal or a Windows exception; the runner ends after this
};

// runner -> host: the current call did not come back normally.
struct fault {
  static constexpr message_type type = message_type::fault;
  fault_kind what = fault_kind::exception;
  std::string cause;  // "raised an exception: ...", "Windows exception 0xc0000005 ..."
  // A crash's place in the plug-in's module, as offsets from where it is
  // loaded: the faulting instruction first (0 when it lies outside the
  // module), then each call above it that lies in it. At most
  // maxCrashFrames; 0 stands for none.
  std::vector<std::uint64_t> frames;
};

constexpr std::size_t maxCrashFrames = 32;

// A signal handler may not allocate, so it reports from a fault encoded
// beforehand with maxCrashFrames zero frames, which this fills in place.
void fillCrashFrames(std::string& encodedFault, const std::uint64_t* offsets, std::size_t count);

// host -> runner: delete nothing more, exit.
struct quit {
  static constexpr message_type type = message_type::quit;
};

// host -> runner, and back unchanged: a round trip that calls nothing, the
// limit the benchmark holds the calls to.
struct echo {
  static constexpr message_type type = message_type::echo;
  std::string bytes;
};

// Either way, on the pipe: the end that receives it slept, and now looks
// at its ring.
struct wake {
  static constexpr message_type type = message_type::wake;
};

namespace detail {
// The leading type only absorbs the list's first comma.
template <typename Ignored, typename... T>
using variant_of = std::variant<T...>;
}  // namespace detail

#define VESK_RUNNER_MESSAGE_STRUCT(n, v) , n
using message = detail::variant_of<void VESK_RUNNER_MESSAGES(VESK_RUNNER_MESSAGE_STRUCT)>;
#undef VESK_RUNNER_MESSAGE_STRUCT

// The whole frame, length prefix included.
std::string encode(const message& m);
// The same into out, which keeps its room from one frame to the next.
void encode(const message& m, std::string& out);
// And for each type, with no message made around it: one made from it
// would copy its texts.
#define VESK_RUNNER_ENCODE_TYPED(n, v) void encode(const struct n& m, std::string& out);
VESK_RUNNER_MESSAGES(VESK_RUNNER_ENCODE_TYPED)
#undef VESK_RUNNER_ENCODE_TYPED

// One frame's body (after the length): the message, or nullopt with what is
// wrong in error.
std::optional<message> decode(std::string_view body, std::string& error);
// The same into into, whose texts keep their room when it holds a message
// of that type already: false with what is wrong in error, and into then
// holds a message of no use.
bool decode(std::string_view body, message& into, std::string& error);

// The wake frame, made once, and whether a frame's body is one: both ends
// write it to an end that sleeps and read past it.
const std::string& wakeFrame();
bool isWake(std::string_view body);

// The name of a message's type, for error lines: "callback".
const char* name(message_type type);
message_type typeOf(const message& m);

// Collects bytes as they arrive and cuts them into frames.
class frame_reader {
 public:
  void feed(const char* data, std::size_t size);
  // The next complete frame's body, valid until the next feed, or nullopt
  // when more bytes are needed. Sets error (and returns nullopt) on a length
  // over maxFrame or of zero.
  std::optional<std::string_view> next(std::string& error);
  // Bytes of a frame not yet whole are held: the rest is on its way.
  bool holdsPart() const { return buffer_.size() > start_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;
};

}  // namespace vesk_runner
