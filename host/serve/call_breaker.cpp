/*
 * Lets one thread end a plug-in call that another thread is making. watching() wraps each seam a
 * factory makes, and the wrapper registers its inner seam for the length of load, create, callback
 * and destroy, so that interrupt() can reach it. There is one slot, not a stack: watched calls
 * must not nest or overlap, or the first to leave clears it for the other.
 */
#include "call_breaker.h"

#include "in_process_seam.h"

namespace vesk_host {

// Forwards every call to the seam it wraps, telling the breaker which calls
// are under way.
class watched_seam final : public plugin_seam {
 public:
  watched_seam(call_breaker& breaker, std::unique_ptr<plugin_seam> inner)
      : breaker_(breaker), inner_(std::move(inner)) {}

  std::string mode() const override { return inner_->mode(); }
  void naming(const std::string& call) override { inner_->naming(call); }
  bool load(const std::string& modulePath, std::string& error) override {
    const under_way call(*this);
    return inner_->load(modulePath, error);
  }
  bool create(command_receiver& host, const std::string& panelDirectory,
              std::optional<call_fault>& fault) override {
    const under_way call(*this);
    return inner_->create(host, panelDirectory, fault);
  }
  callback_outcome callback(int kind, const callback_data& data) override {
    const under_way call(*this);
    return inner_->callback(kind, data);
  }
  std::optional<call_fault> destroy() override {
    const under_way call(*this);
    return inner_->destroy();
  }
  std::optional<call_fault> endedBetweenCalls() override { return inner_->endedBetweenCalls(); }
  void interrupt(const std::string& why) override { inner_->interrupt(why); }

 private:
  // Registers by scope, so leave() also runs when the inner call throws.
  struct under_way {
    explicit under_way(watched_seam& s) : seam(s) { seam.breaker_.enter(seam.inner_.get()); }
    ~under_way() { seam.breaker_.leave(); }
    under_way(const under_way&) = delete;
    under_way& operator=(const under_way&) = delete;
    watched_seam& seam;
  };

  call_breaker& breaker_;
  std::unique_ptr<plugin_seam> inner_;
};

seam_factory call_breaker::watching(seam_factory inner) {
  return [this, inner = std::move(inner)](const seam_options& how) -> std::unique_ptr<plugin_seam> {
    std::unique_ptr<plugin_seam> seam = inner ? inner(how) : makeInProcessSeam(how);
    // A factory's null is passed on unwrapped, so the caller still sees that no seam was made.
    if (!seam) return seam;
    return std::make_unique<watched_seam>(*this, std::move(seam));
  };
}

void call_breaker::enter(plugin_seam* seam) {
  const std::lock_guard<std::mutex> lock(mutex_);
  current_ = seam;
  // calls_ only grows: after call 2 the next is 3, though call_ went back to 0 in between.
  call_ = ++calls_;
}

void call_breaker::leave() {
  const std::lock_guard<std::mutex> lock(mutex_);
  current_ = nullptr;
  call_ = 0;
}

bool call_breaker::interrupt(const std::string& why, std::uint64_t call) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // A caller that read 7 from inCall() and comes when call 8 is under way gets false, and call 8
  // runs on.
  if (!current_ || (call != 0 && call != call_)) return false;
  // Still under the lock, so leave() waits and the call cannot return meanwhile; the seam's
  // interrupt must not wait for that return.
  current_->interrupt(why);
  return true;
}

std::uint64_t call_breaker::inCall() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return call_;
}

}  // namespace vesk_host
