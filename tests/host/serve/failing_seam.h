#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "in_process_seam.h"
#include "plugin_seam.h"

namespace vesk_test {

// Which call fails, how, and how often; shared by every seam the factory
// makes, so that a restart's fresh seam can be told to fail again or not.
struct failure_plan {
  std::string call;  // the first call whose name holds this fails
  vesk_host::call_fault fault;
  int failures = 1;  // how many calls fail, counted over every seam

  // Counted for the test; read them with lock held.
  std::mutex lock;
  int objectsMade = 0;  // factory calls that reached a seam
};

// The real module in this process, behind a seam that fails the planned call
// the way a runner reports it, without calling the plug-in. A crash, a hang
// or a lost runner takes the object along: it is deleted unseen, as the
// runner's end would take it, and nothing of it reaches the host again. An
// exception leaves it to be deleted as usual.
class failing_seam final : public vesk_host::plugin_seam, private vesk_host::command_receiver {
 public:
  failing_seam(std::shared_ptr<failure_plan> plan, const vesk_host::seam_options& how)
      : plan_(std::move(plan)), inner_(vesk_host::makeInProcessSeam(how)) {}

  std::string mode() const override { return "test seam"; }
  void naming(const std::string& call) override {
    call_ = call;
    inner_->naming(call);
  }
  bool load(const std::string& modulePath, std::string& error) override {
    return inner_->load(modulePath, error);
  }
  bool create(vesk_host::command_receiver& host, const std::string& panelDirectory,
              std::optional<vesk_host::call_fault>& fault) override {
    host_ = &host;
    {
      const std::lock_guard<std::mutex> held(plan_->lock);
      ++plan_->objectsMade;
    }
    if (!inner_->create(*this, panelDirectory, fault)) return false;
    fault = failsNow();
    return !fault || fault->what == vesk_host::call_fault::kind::exception;
  }
  vesk_host::callback_outcome callback(int kind, const vesk_host::callback_data& data) override {
    vesk_host::callback_outcome outcome;
    if (gone_) return outcome;
    outcome.fault = failsNow();
    if (!outcome.fault) outcome = inner_->callback(kind, data);
    return outcome;
  }
  std::optional<vesk_host::call_fault> destroy() override {
    if (gone_) return std::nullopt;
    std::optional<vesk_host::call_fault> fault = failsNow();
    if (!fault) fault = inner_->destroy();
    return fault;
  }

 private:
  char* command(const char* text, int kind) override {
    return gone_ ? nullptr : host_->command(text, kind);
  }
  void diagnostic(const std::string& line) override {
    if (!gone_) host_->diagnostic(line);
  }

  std::optional<vesk_host::call_fault> failsNow() {
    {
      const std::lock_guard<std::mutex> held(plan_->lock);
      if (plan_->failures <= 0 || plan_->call.empty() ||
          call_.find(plan_->call) == std::string::npos)
        return std::nullopt;
      --plan_->failures;
    }
    if (plan_->fault.what != vesk_host::call_fault::kind::exception) {
      gone_ = true;
      inner_->destroy();
    }
    return plan_->fault;
  }

  std::shared_ptr<failure_plan> plan_;
  std::unique_ptr<vesk_host::plugin_seam> inner_;
  vesk_host::command_receiver* host_ = nullptr;
  std::string call_;
  bool gone_ = false;
};

inline vesk_host::seam_factory failingSeams(std::shared_ptr<failure_plan> plan) {
  return [plan](const vesk_host::seam_options& how) -> std::unique_ptr<vesk_host::plugin_seam> {
    return std::make_unique<failing_seam>(plan, how);
  };
}

}  // namespace vesk_test
