/*
 * Turns each host request into at most one call on the plug-in and sends the outcome back over
 * link_. serve picks the handler, the handler runs the plug-in inside guarded, and the plug-in may
 * call back through face_ into onCommand, which talks to the host before the outer answer goes
 * out. A load must therefore succeed before create, and create before callback. Reply texts are
 * copied across, with replyCopies_ and pluginReplies_ tying each side's buffers to ids and
 * handles.
 */
#include "script_driver.h"

#include <cstdio>
#if defined(__GLIBC__)
#include <stdio_ext.h>
#endif
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "crash_report.h"
#include "press_records.h"
#include "unused_reply.h"

namespace vesk_runner {

namespace {

// The plug-in's output reaches the host's file before the message that follows it.
void flushOutput() {
#if defined(__GLIBC__)
  // Before every command: an empty buffer is not worth fflush's lock.
  if (__fpending(stdout) != 0) std::fflush(stdout);
  if (__fpending(stderr) != 0) std::fflush(stderr);
#else
  std::fflush(stdout);
  std::fflush(stderr);
#endif
}

// What the plug-in's kind 5 is given for a handle the runner never gave out.
char* const noReply = nullptr;

}  // namespace

void script_driver::lost() {
  flushOutput();
  // _Exit flushes no streams, hence the flush before it, and it leaves the plug-in's frames, still
  // on the stack, without unwinding them.
  std::_Exit(2);
}

template <typename Body>
bool script_driver::guarded(Body&& body) {
  try {
    body();
    flushOutput();
    return true;
  } catch (const std::exception& e) {
    // Flushed before the fault is sent, so that the host finds in the file what the plug-in wrote
    // up to the throw.
    flushOutput();
    link_.send(fault{fault_kind::exception, std::string("raised an exception: ") + e.what(), {}});
  } catch (...) {
    flushOutput();
    link_.send(fault{fault_kind::exception, "raised an exception", {}});
  }
  return false;
}

bool script_driver::serve(const message& request) {
  switch (typeOf(request)) {
    case message_type::load:
      onLoad(std::get<load>(request));
      return true;
    case message_type::create:
      onCreate(std::get<create>(request));
      return true;
    case message_type::callback:
      onCallback(std::get<callback>(request));
      return true;
    case message_type::destroy:
      onDestroy();
      return true;
    case message_type::echo:
      link_.send(request);
      return true;
    default:
      // quit, or a message only the runner sends: either way the end.
      return false;
  }
}

void script_driver::onLoad(const load& m) {
  loaded answer;
  if (module_) {
    answer.error = "this runner already holds a module";
  } else if (!m.ring.empty() && !link_.attachRing(m.ring, answer.error)) {
    answer.error = "cannot share the host's message ring: " + answer.error;
  } else {
    link_.watchOutput(m.outputWindow, m.outputPath);
    module_ = plugin_library::open(m.path, answer.error);
    answer.ok = module_ != nullptr;
    if (module_) {
      answer.version = module_->version();
      answer.base = crashModule(reinterpret_cast<const void*>(module_->factory()));
    }
  }
  link_.send(answer);
}

void script_driver::onCreate(const create& m) {
  if (!module_ || object_) {
    link_.send(fault{fault_kind::exception, "was called with no module loaded or twice", {}});
    return;
  }
  vesk_client_callback* made = nullptr;
  if (!guarded([&] { made = module_->factory()(&face_, m.panelDirectory.c_str()); })) {
    // made is still null here, as the throw came before the assignment, so the host may send
    // create again.
    object_ = made;
    return;
  }
  object_ = made;
  link_.send(created{made != nullptr});
}

void script_driver::onCallback(const callback& m) {
  if (!object_) {
    link_.send(fault{fault_kind::exception, "was called with no object", {}});
    return;
  }
  std::unique_ptr<press_records> press;
  std::vector<char> bytes;
  void* data = nullptr;
  switch (m.form) {
    case data_form::null:
      break;
    case data_form::bytes:
      // The plug-in gets a block of its own, as in process: no bytes, no block.
      bytes.assign(m.bytes.begin(), m.bytes.end());
      data = bytes.empty() ? nullptr : bytes.data();
      break;
    case data_form::button:
      press = std::make_unique<press_records>(m.panel, m.control, m.message,
                                              static_cast<std::uintptr_t>(m.serial));
      data = press->record();
      break;
    case data_form::word:
      // The number itself travels in the pointer: word 7 reaches the plug-in as address 7, not as
      // the address of a 7.
      data = reinterpret_cast<void*>(static_cast<std::intptr_t>(m.word));
      break;
    case data_form::reply: {
      const auto found = pluginReplies_.find(m.word);
      data = found == pluginReplies_.end() ? noReply : found->second;
      // A handle is good for one hand-back: its entry goes before the call, and the same handle
      // sent again gives null.
      if (found != pluginReplies_.end()) pluginReplies_.erase(found);
      break;
    }
  }
  char* result = nullptr;
  if (!guarded([&] { result = object_->callback(data, m.kind); })) return;
  returned answer;
  answer.nonNull = result != nullptr;
  // Only kind 3's result is the plug-in's text; any other is neither read nor freed.
  if (result && m.kind == 3) {
    answer.text = result;
    // Counts up from 1, so the 0 that returned starts with never names a reply.
    answer.handle = ++nextHandle_;
    pluginReplies_[answer.handle] = result;
  }
  link_.send(answer);
}

void script_driver::onDestroy() {
  if (!object_) {
    link_.send(destroyed{});
    return;
  }
  vesk_client_callback* const doomed = object_;
  // Cleared before the deletion, so that after a destructor that throws no callback reaches the
  // half-destroyed object, and a second destroy is simply answered.
  object_ = nullptr;
#if VESK_MSVC_VTABLE
  // Entry 0 with bit 0, what `delete p` is in a host built by Microsoft's compiler.
  if (!guarded([&] { doomed->scalarDeletingDestructor(1); })) return;
#else
  if (!guarded([&] { delete doomed; })) return;
#endif
  link_.send(destroyed{});
}

char* script_driver::onCommand(const char* text, int kind) {
  flushOutput();
  if (kind == 5) {
    release back;
    if (!text) {
      back.form = release_form::null;
    } else {
      const auto found = replyCopies_.find(reinterpret_cast<std::uintptr_t>(text));
      if (found == replyCopies_.end()) {
        back.form = release_form::foreign;
      } else {
        back.id = found->second.id;
        if (!found->second.returned) {
          found->second.returned = true;
          // When the window drops an old address, the erase frees its buffer, and that address
          // then counts as foreign until a new copy lands on it.
          returnedCopies_.remember(found->first, found->second.size,
                                   [this](std::uintptr_t old) { replyCopies_.erase(old); });
        }
      }
    }
    // Taken after the flush at the top, so that the mark covers what the plug-in wrote before this
    // call.
    back.output = link_.outputMark();
    if (!link_.sendAhead(back)) lost();
    return nullptr;
  }
  command& out = asked_;
  out.kind = kind;
  out.null = text == nullptr;
  if (text) {
    out.text.assign(text);
  } else {
    out.text.clear();
  }
  if (kind == vesk_command_run && replyUnused(text)) {
    out.answered = true;
    out.output = link_.outputMark();
    if (!link_.sendAhead(out)) lost();
    return nullptr;
  }
  out.answered = false;
  out.output = unknownOutput;
  if (!link_.send(out)) lost();
  // The next message must be the reply: any other type ends the runner just as a failed receive
  // does.
  if (!link_.receive(answer_) || typeOf(answer_) != message_type::command_reply) lost();
  const command_reply& reply = std::get<command_reply>(answer_);
  if (!reply.nonNull) return nullptr;
  reply_copy copy;
  // One more for the NUL: a reply of abc takes 4 bytes.
  copy.size = reply.text.size() + 1;
  copy.text.reset(new char[copy.size]);
  std::memcpy(copy.text.get(), reply.text.c_str(), copy.size);
  copy.id = reply.id;
  char* const given = copy.text.get();
  // The key is the buffer's own address, which the move leaves unchanged. Buffers of the other
  // entries are still allocated, so a new address cannot collide with theirs.
  replyCopies_[reinterpret_cast<std::uintptr_t>(given)] = std::move(copy);
  return given;
}

}  // namespace vesk_runner
