#include "runner_protocol.h"

#include <cstring>
#include <type_traits>

namespace vesk_runner {

namespace {

// The bytes a message's fields take: a frame is sized once and written in
// place, not grown field by field.
class sizer {
 public:
  void operator()(bool) { size += 1; }
  void operator()(std::uint8_t) { size += 1; }
  void operator()(std::uint32_t) { size += 4; }
  void operator()(std::int32_t) { size += 4; }
  void operator()(std::uint64_t) { size += 8; }
  void operator()(std::int64_t) { size += 8; }
  void operator()(const std::string& v) { size += 4 + v.size(); }
  void operator()(const std::vector<std::uint64_t>& v) { size += 4 + 8 * v.size(); }
  template <typename E, typename = std::enable_if_t<std::is_enum<E>::value>>
  void operator()(E) {
    size += 1;
  }
  std::size_t size = 0;
};

// Writes into room the sizer measured.
class writer {
 public:
  explicit writer(char* at) : at_(at) {}
  void operator()(bool v) { *at_++ = v ? '\1' : '\0'; }
  void operator()(std::uint8_t v) { *at_++ = static_cast<char>(v); }
  void operator()(std::uint32_t v) { put(v, 4); }
  void operator()(std::int32_t v) { put(static_cast<std::uint32_t>(v), 4); }
  void operator()(std::uint64_t v) { put(v, 8); }
  void operator()(std::int64_t v) { put(static_cast<std::uint64_t>(v), 8); }
  void operator()(const std::string& v) {
    put(v.size(), 4);
    if (v.empty()) return;
    std::memcpy(at_, v.data(), v.size());
    at_ += v.size();
  }
  void operator()(const std::vector<std::uint64_t>& v) {
    put(v.size(), 4);
    for (const std::uint64_t each : v) put(each, 8);
  }
  template <typename E, typename = std::enable_if_t<std::is_enum<E>::value>>
  void operator()(E v) {
    (*this)(static_cast<std::uint8_t>(v));
  }

 private:
  void put(std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) *at_++ = static_cast<char>((v >> (8 * i)) & 0xffu);
  }
  char* at_;
};

// Every message the host and the runner exchange passes here: the reader
// keeps a pointer and the first fault, and each field is a bounds check and
// a fixed-size load.
class reader {
 public:
  explicit reader(std::string_view in) : at_(in.data()), end_(in.data() + in.size()) {}
  void operator()(bool& v) {
    const std::uint8_t b = static_cast<std::uint8_t>(get<1>());
    if (b > 1) fail("a flag is neither 0 nor 1");
    v = b == 1;
  }
  void operator()(std::uint8_t& v) { v = static_cast<std::uint8_t>(get<1>()); }
  void operator()(std::uint32_t& v) { v = static_cast<std::uint32_t>(get<4>()); }
  void operator()(std::int32_t& v) { v = static_cast<std::int32_t>(get<4>()); }
  void operator()(std::uint64_t& v) { v = get<8>(); }
  void operator()(std::int64_t& v) { v = static_cast<std::int64_t>(get<8>()); }
  void operator()(std::string& v) {
    const std::uint64_t size = get<4>();
    if (why_) return;
    if (size > static_cast<std::uint64_t>(end_ - at_)) {
      fail("a text runs past the end of the frame");
      return;
    }
    // Into the room the text already has: a message decoded in place keeps it.
    if (size == 0) {
      v.clear();
      return;
    }
    v.assign(at_, static_cast<std::size_t>(size));
    at_ += size;
  }
  void operator()(std::vector<std::uint64_t>& v) {
    const std::uint64_t count = get<4>();
    if (count > maxCrashFrames) fail("a crash carries more frames than a report holds");
    v.clear();
    for (std::uint64_t i = 0; i < count && !why_; ++i) v.push_back(get<8>());
  }
  // Enumerations carry their highest valid value, so junk is refused here.
  template <typename E>
  void enumeration(E& v, E highest) {
    const std::uint8_t b = static_cast<std::uint8_t>(get<1>());
    if (b > static_cast<std::uint8_t>(highest)) fail("a field holds no known value");
    v = static_cast<E>(b);
  }
  void operator()(data_form& v) { enumeration(v, data_form::reply); }
  void operator()(release_form& v) { enumeration(v, release_form::null); }
  void operator()(fault_kind& v) { enumeration(v, fault_kind::crash); }

  bool done() const { return at_ == end_; }
  // The first fault, or null.
  const char* error() const { return why_; }
  void fail(const char* why) {
    if (!why_) why_ = why;
  }

 private:
  // Little-endian, whatever the processor: the loop is folded into a load.
  template <int Bytes>
  std::uint64_t get() {
    if (why_) return 0;
    if (end_ - at_ < Bytes) {
      fail("the frame ends inside a field");
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < Bytes; ++i)
      v |= static_cast<std::uint64_t>(static_cast<unsigned char>(at_[i])) << (8 * i);
    at_ += Bytes;
    return v;
  }
  const char* at_;
  const char* end_;
  const char* why_ = nullptr;
};

// Each message's fields, once, for writing and reading alike.
template <typename A>
void fields(A& a, hello& m) {
  a(m.protocol);
  a(m.build);
  a(m.pointerSize);
  a(m.windows);
}
template <typename A>
void fields(A& a, load& m) {
  a(m.path);
  a(m.ring);
  a(m.outputWindow);
  a(m.outputPath);
}
template <typename A>
void fields(A& a, loaded& m) {
  a(m.ok);
  a(m.error);
  a(m.version);
  a(m.base);
}
template <typename A>
void fields(A& a, create& m) {
  a(m.panelDirectory);
}
template <typename A>
void fields(A& a, created& m) {
  a(m.made);
}
template <typename A>
void fields(A& a, callback& m) {
  a(m.kind);
  a(m.form);
  a(m.bytes);
  a(m.panel);
  a(m.control);
  a(m.message);
  a(m.serial);
  a(m.word);
}
template <typename A>
void fields(A& a, returned& m) {
  a(m.nonNull);
  a(m.text);
  a(m.handle);
}
template <typename A>
void fields(A&, destroy&) {}
template <typename A>
void fields(A&, destroyed&) {}
template <typename A>
void fields(A& a, command& m) {
  a(m.kind);
  a(m.null);
  a(m.text);
  a(m.answered);
  a(m.output);
}
template <typename A>
void fields(A& a, command_reply& m) {
  a(m.nonNull);
  a(m.text);
  a(m.id);
}
template <typename A>
void fields(A& a, release& m) {
  a(m.form);
  a(m.id);
  a(m.output);
}
template <typename A>
void fields(A& a, fault& m) {
  a(m.what);
  a(m.cause);
  a(m.frames);
}
template <typename A>
void fields(A&, quit&) {}
template <typename A>
void fields(A& a, echo& m) {
  a(m.bytes);
}
template <typename A>
void fields(A&, wake&) {}

// Into what into holds when it is a T already, so that its texts keep their
// room from one message to the next; else into a T made there.
template <typename T>
bool read(std::string_view rest, message& into, std::string& error) {
  T* m = std::get_if<T>(&into);
  if (!m) m = &into.emplace<T>();
  reader r(rest);
  fields(r, *m);
  if (!r.error() && !r.done()) r.fail("bytes are left after the last field");
  if (r.error()) {
    error = std::string(name(T::type)) + ": " + r.error();
    return false;
  }
  return true;
}

}  // namespace

namespace {

template <typename T>
void encodeTyped(const T& typed, std::string& out) {
  T& m = const_cast<T&>(typed);
  sizer measured;
  fields(measured, m);
  const std::size_t body = 1 + measured.size;
  // Kept from frame to frame: it grows only for a frame longer than any before.
  out.resize(4 + body);
  writer w(&out[0]);
  w(static_cast<std::uint32_t>(body));
  w(static_cast<std::uint8_t>(T::type));
  fields(w, m);
}

}  // namespace

std::string encode(const message& m) {
  std::string out;
  encode(m, out);
  return out;
}

void encode(const message& m, std::string& out) {
  std::visit([&out](const auto& typed) { encodeTyped(typed, out); }, m);
}

#define VESK_RUNNER_ENCODE_TYPED(n, v) \
  void encode(const n& m, std::string& out) { encodeTyped(m, out); }
VESK_RUNNER_MESSAGES(VESK_RUNNER_ENCODE_TYPED)
#undef VESK_RUNNER_ENCODE_TYPED

bool decode(std::string_view body, message& into, std::string& error) {
  if (body.empty()) {
    error = "an empty frame";
    return false;
  }
  const std::string_view rest = body.substr(1);
  switch (static_cast<message_type>(static_cast<unsigned char>(body[0]))) {
#define VESK_RUNNER_DECODE(n, v) \
  case message_type::n:          \
    return read<n>(rest, into, error);
    VESK_RUNNER_MESSAGES(VESK_RUNNER_DECODE)
#undef VESK_RUNNER_DECODE
  }
  error = "a message of unknown type " + std::to_string(static_cast<unsigned char>(body[0]));
  return false;
}

std::optional<message> decode(std::string_view body, std::string& error) {
  message m;
  if (!decode(body, m, error)) return std::nullopt;
  return m;
}

const char* name(message_type type) {
  switch (type) {
#define VESK_RUNNER_NAME(n, v) \
  case message_type::n:        \
    return #n;
    VESK_RUNNER_MESSAGES(VESK_RUNNER_NAME)
#undef VESK_RUNNER_NAME
  }
  return "unknown";
}

const std::string& wakeFrame() {
  static const std::string frame = encode(wake{});
  return frame;
}

bool isWake(std::string_view body) {
  return body.size() == 1 && static_cast<message_type>(body[0]) == message_type::wake;
}

message_type typeOf(const message& m) {
  return std::visit([](const auto& typed) { return std::decay_t<decltype(typed)>::type; }, m);
}

void fillCrashFrames(std::string& encodedFault, const std::uint64_t* offsets, std::size_t count) {
  // The frames are the last field: their values end the frame.
  constexpr std::size_t room = maxCrashFrames * 8;
  if (encodedFault.size() < room) return;
  char* const at = &encodedFault[encodedFault.size() - room];
  for (std::size_t i = 0; i < maxCrashFrames; ++i) {
    const std::uint64_t value = i < count ? offsets[i] : 0;
    for (int b = 0; b < 8; ++b) at[i * 8 + b] = static_cast<char>((value >> (8 * b)) & 0xffu);
  }
}

void frame_reader::feed(const char* data, std::size_t size) {
  // Drop what has been read once it is most of the buffer, not every frame;
  // here, as a body handed out stays valid until the next feed.
  if (start_ > 4096 && start_ * 2 > buffer_.size()) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(data, size);
}

std::optional<std::string_view> frame_reader::next(std::string& error) {
  const std::size_t have = buffer_.size() - start_;
  if (have < 4) return std::nullopt;
  std::uint32_t size = 0;
  for (int i = 0; i < 4; ++i)
    size |= static_cast<std::uint32_t>(static_cast<unsigned char>(buffer_[start_ + i])) << (8 * i);
  if (size == 0 || size > maxFrame) {
    error =
        "a frame of " + std::to_string(size) + " bytes (at most " + std::to_string(maxFrame) + ")";
    return std::nullopt;
  }
  if (have - 4 < size) return std::nullopt;
  const std::string_view body(buffer_.data() + start_ + 4, size);
  start_ += 4 + size;
  return body;
}

}  // namespace vesk_runner
