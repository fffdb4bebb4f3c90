#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "data_form.h"
#include "vesk_client_host.h"

namespace vesk_host {

// The one way into a script object and back. Every call the emulator makes
// into the plug-in (the factory, callback by kind, the destructor) goes
// through a plugin_seam, and every call back (command) reaches the emulator
// through the command_receiver it was given. The module may live in this process
// (in_process_seam) or in a runner process of its own, a native one or a
// Windows one under Wine; nothing above the seam knows which.
//
// All calls are made on the emulator's thread, one at a time, and nest as
// the contract does: while callback() runs, the seam calls
// command_receiver::command() for each command the plug-in sends, and waits for
// its answer before the plug-in goes on.

// What a callback carries in its data word, in a form that can cross a
// process boundary. The seam rebuilds the plug-in's own layout from it.
struct callback_data {
  using form = vesk_runner::data_form;

  form what = form::null;
  std::string bytes;
  std::string panel;
  std::string control;
  std::string message;
  std::uintptr_t serial = 0;  // button: the record's serial, for the plug-in
  std::intptr_t word = 0;     // word: the value; reply: the handle

  static callback_data none() { return {}; }
  // A text, passed with its NUL.
  static callback_data text(const std::string& t) {
    callback_data d;
    d.what = form::bytes;
    d.bytes.assign(t.c_str(), t.size() + 1);
    return d;
  }
  static callback_data block(std::string b) {
    callback_data d;
    d.what = form::bytes;
    d.bytes = std::move(b);
    return d;
  }
  static callback_data press(std::string panel, std::string control, std::string message,
                             std::uintptr_t serial) {
    callback_data d;
    d.what = form::button;
    d.panel = std::move(panel);
    d.control = std::move(control);
    d.message = std::move(message);
    d.serial = serial;
    return d;
  }
  static callback_data value(std::intptr_t w) {
    callback_data d;
    d.what = form::word;
    d.word = w;
    return d;
  }
  static callback_data reply(std::intptr_t handle) {
    callback_data d;
    d.what = form::reply;
    d.word = handle;
    return d;
  }
};

// Why a call did not come back normally. The emulator makes no further call
// but the deletion after one, and none at all after a crash or a hang.
struct call_fault {
  enum class kind {
    exception,  // an exception came out of the plug-in (the object lives)
    crash,      // a signal or a Windows exception; the plug-in is gone
    hang,       // no answer within the call limit; the plug-in was ended
    lost,       // the runner died or broke the protocol
  };
  kind what = kind::exception;
  std::string cause;  // "raised an exception: bad_alloc", "signal 11 (SIGSEGV, ...)"
};

struct callback_outcome {
  // The plug-in returned a non-null result.
  bool returned = false;
  // Kind 3 with a result: the reply copied out, and the handle to give back
  // with kind 5 (callback_data::form::reply). For other kinds the result is
  // neither read nor freed, since nobody knows whose buffer it is.
  std::string text;
  std::intptr_t handle = 0;
  std::optional<call_fault> fault;
};

// The host's side of the seam: implemented by the emulator.
class command_receiver {
 public:
  virtual ~command_receiver() = default;
  // The plug-in called command(text, kind). For kind 5, text is the pointer
  // the host handed out (a seam across processes maps its own copy back to
  // it), or a pointer the host never handed out, or null. The result is as
  // vesk_client_host::command's; the seam copies a text reply to the plug-in
  // before the host's buffer can go.
  virtual char* command(const char* text, int kind) = 0;
  // One line of the plug-in's debugger output, seen during the current call.
  virtual void diagnostic(const std::string& line) = 0;
};

// The process that holds the loaded module, for attaching a debugger to it.
struct module_process {
  int pid = 0;                 // 0: unknown
  bool windows = false;        // a DLL in the Windows runner under Wine
  std::uint64_t loadedAt = 0;  // where the module lies in that process's memory
};

class plugin_seam {
 public:
  virtual ~plugin_seam() = default;

  // Where the module runs, for the banner: "in process", "native runner",
  // "Windows runner under Wine".
  virtual std::string mode() const = 0;

  // The call about to be made, as the trace names it ("callback kind 2
  // (press X on 1)"), for the report should the plug-in crash or hang in it.
  virtual void naming(const std::string& call) { (void)call; }

  // Loads the module. False, with the reason in error, when it cannot be had
  // (missing, not a module, no factory, no runner).
  virtual bool load(const std::string& modulePath, std::string& error) = 0;

  // Calls the factory with the host side and the panel directory. False when
  // it returned no object; fault set when it did not come back normally.
  virtual bool create(command_receiver& host, const std::string& panelDirectory,
                      std::optional<call_fault>& fault) = 0;

  // callback(data, kind) on the object made by create().
  virtual callback_outcome callback(int kind, const callback_data& data) = 0;

  // Deletes the object through its virtual destructor. The module stays
  // loaded until the seam goes.
  virtual std::optional<call_fault> destroy() = 0;

  // Once loaded: the process that holds the module.
  virtual module_process holder() const { return {}; }
  // Whether the plug-in's process ended, or broke its end of the protocol,
  // since the last call; how, as a fault of kind crash or lost. Between
  // calls only; a seam in this process never ends apart from it.
  virtual std::optional<call_fault> endedBetweenCalls() { return std::nullopt; }

  // Ends the call under way at once: a seam across processes ends its
  // runner, so the call returns a fault of kind lost whose cause says why
  // ("was ended by the host: why"); in process nothing can end a call, and
  // nothing happens. A call made later finds the plug-in gone.
  // [thread-safe] while a call runs on the emulator's thread.
  virtual void interrupt(const std::string& why) { (void)why; }
};

// How a seam is made: the emulator takes one of these, so that where the
// module runs is chosen by whoever makes the emulator.
struct seam_options {
  // The plug-in's standard error in the trace, as command_receiver::diagnostic
  // lines (off: it passes through).
  bool captureDiagnostics = true;
};
using seam_factory = std::function<std::unique_ptr<plugin_seam>(const seam_options&)>;

}  // namespace vesk_host
