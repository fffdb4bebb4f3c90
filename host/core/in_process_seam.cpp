/*
 * Carries host calls into a plug-in object living in the same process, and the plug-in's commands
 * back out to a command_receiver. The order is load, then create, then callbacks, then destroy;
 * the object's code lies in the module, so the module is released last. Each entry into the
 * factory, the object or its destructor runs through one wrapper that tells the crash guard which
 * call is under way, captures diagnostics and turns an exception into a returned fault.
 */
#include "in_process_seam.h"

#include <unistd.h>

#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "crash_guard.h"
#include "diagnostic_capture.h"
#include "plugin_library.h"
#include "press_records.h"
#include "vesk_client_callback.h"

namespace vesk_host {

namespace {

class in_process_seam final : public plugin_seam {
 public:
  explicit in_process_seam(const seam_options& options) {
    face_.owner = this;
    if (options.captureDiagnostics)
      capture_ = std::make_unique<diagnostic_capture>([this](const std::string& line) {
        if (host_) host_->diagnostic(line);
      });
    if (capture_ && capture_->usable())
      crash_guard::captureFile(capture_->fileDescriptor(), capture_->readOffset());
  }

  ~in_process_seam() override {
    // Deletes the object while its code is still mapped and the capture still exists, since the
    // deletion runs inside a capture scope. After an earlier destroy() this does nothing.
    destroy();
    // Only its own: a seam that captured nothing (serve's probe of a new
    // module) must not take the running one's file from the crash guard.
    if (capture_ && capture_->usable()) crash_guard::captureFile(-1, nullptr);
    // The capture goes before the module, whose unloading may still write.
    capture_.reset();
    module_.reset();
  }

  std::string mode() const override { return "in process"; }

  module_process holder() const override {
    module_process here;
    here.pid = static_cast<int>(::getpid());
    return here;
  }

  void naming(const std::string& call) override { call_ = call; }

  bool load(const std::string& modulePath, std::string& error) override {
    module_ = vesk_runner::plugin_library::open(modulePath, error);
    if (module_) crash_guard::module(modulePath, reinterpret_cast<const void*>(module_->factory()));
    return module_ != nullptr;
  }

  bool create(command_receiver& host, const std::string& panelDirectory,
              std::optional<call_fault>& fault) override {
    if (!module_) return false;
    // Set before the factory runs, because the plug-in may already issue commands from inside it;
    // with host_ null, host_face would answer them with null.
    host_ = &host;
    vesk_client_callback* made = nullptr;
    // If the factory throws, made is still null, so create returns false and fault holds the
    // cause. A factory that simply returns null also gives false, but with no fault.
    fault = guarded([&] { made = module_->factory()(&face_, panelDirectory.c_str()); });
    object_ = made;
    return object_ != nullptr;
  }

  callback_outcome callback(int kind, const callback_data& data) override {
    callback_outcome outcome;
    if (!object_) return outcome;
    // The plug-in gets blocks of its own: nothing says it may not write to them.
    std::vector<char> bytes;
    std::optional<vesk_runner::press_records> press;
    void* word = nullptr;
    switch (data.what) {
      case callback_data::form::null:
        break;
      case callback_data::form::bytes:
        bytes.assign(data.bytes.begin(), data.bytes.end());
        // An empty vector's data() need not be null, so empty input is turned into a null pointer
        // explicitly.
        word = bytes.empty() ? nullptr : bytes.data();
        break;
      case callback_data::form::button:
        // The record is held outside the switch so that it outlives the call below; the plug-in's
        // pointer to it is good only until callback returns.
        press.emplace(data.panel, data.control, data.message, data.serial);
        word = press->record();
        break;
      case callback_data::form::word:
      case callback_data::form::reply:
        word = reinterpret_cast<void*>(data.word);
        break;
    }
    char* result = nullptr;
    outcome.fault = guarded([&] { result = object_->callback(word, kind); });
    // A null reply and a call that threw both leave here with returned false; only outcome.fault
    // tells them apart.
    if (!result) return outcome;
    outcome.returned = true;
    // Whose buffer another kind's result is, nobody knows: neither read nor freed.
    if (kind == vesk_kind_parent_request) {
      outcome.text = result;
      // Keeps the address itself beside the text, so that a later callback can pass the same
      // pointer back as its word. Nothing is freed here.
      outcome.handle = reinterpret_cast<std::intptr_t>(result);
    }
    return outcome;
  }

  std::optional<call_fault> destroy() override {
    if (!object_) return std::nullopt;
    vesk_client_callback* const doomed = object_;
    // Cleared before the deletion, so that a destructor that throws or calls back leaves no
    // pointer to a dying object, and a second destroy() cannot delete twice.
    object_ = nullptr;
    return guarded([&] { delete doomed; });
  }

 private:
  struct host_face : vesk_client_host {
    in_process_seam* owner = nullptr;
    char* command(const char* text, int kind) override {
      // What the plug-in wrote before the command shows before it.
      if (owner->capture_) owner->capture_->drain();
      return owner->host_ ? owner->host_->command(text, kind) : nullptr;
    }
  };

  template <typename Body>
  std::optional<call_fault> guarded(Body&& body) {
    crash_guard::during(call_);
    capture_scope scope(capture_.get());
    try {
      body();
    } catch (const std::exception& e) {
      return call_fault{call_fault::kind::exception,
                        std::string("raised an exception: ") + e.what()};
    } catch (...) {
      return call_fault{call_fault::kind::exception, "raised an exception"};
    }
    return std::nullopt;
  }

  host_face face_;
  command_receiver* host_ = nullptr;
  std::unique_ptr<diagnostic_capture> capture_;
  std::unique_ptr<vesk_runner::plugin_library> module_;
  vesk_client_callback* object_ = nullptr;
  std::string call_;
};

}  // namespace

std::unique_ptr<plugin_seam> makeInProcessSeam(const seam_options& options) {
  return std::make_unique<in_process_seam>(options);
}

}  // namespace vesk_host
