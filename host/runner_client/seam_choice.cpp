/*
 * Picks how a plug-in module is run, judged by the format of its file, and builds the plugin_seam
 * for it: in this process, in a native runner, or in a Windows runner under Wine. chooseSeamMode
 * decides and makeSeam builds; chosenSeam's factory puts both off until load() names the module.
 * Seams under Wine share one wine_environment, found through a weak pointer guarded by wineLock
 * and kept up by whoever holds a strong one. prepareSeams returns such a hold, so that a caller
 * can have Wine running before the first load().
 */
#include "seam_choice.h"

#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "in_process_seam.h"
#include "module_format.h"
#include "runner_locator.h"
#include "runner_seam.h"
#include "wine_environment.h"

namespace vesk_host {

namespace {

constexpr bool hostIs64Bit = sizeof(void*) == 8;

// The one Wine of this process, shared by its seams while any holds it.
std::mutex wineLock;
// Weak, so that this alone never keeps Wine up: once the last seam or prepareSeams hold is gone,
// lock() gives null and the next wineFor starts another.
std::weak_ptr<wine_environment> sharedWine;

// Returns the running Wine or starts one; null, with error set by the start, when that fails. When
// one runs already, options.wine and options.progress are not looked at: the caller that started
// it decided them.
std::shared_ptr<wine_environment> wineFor(const seam_choice_options& options, std::string& error) {
  // Held through the whole start, so that two seams made at once cannot start two: the second
  // waits here, then finds the first one's.
  const std::lock_guard<std::mutex> hold(wineLock);
  if (auto running = sharedWine.lock()) return running;
  const auto progress = options.progress ? options.progress : [](const std::string& line) {
    std::fprintf(stderr, "vesk-host: %s\n", line.c_str());
  };
  std::shared_ptr<wine_environment> started =
      wine_environment::start(options.wine, progress, error);
  // A failed start stores null, which leaves sharedWine empty, and the next call tries again.
  sharedWine = started;
  return started;
}

// Finds the runner for a mode that needs one; empty, with the reason, when
// there is none.
std::string runnerFor(const std::string& modulePath, seam_mode mode,
                      const seam_choice_options& options, std::string& error) {
  const bool windows = mode == seam_mode::windows_runner;
  const std::string runner =
      findRunner(windows, windows ? options.runnerWin32 : options.runner, error);
  if (runner.empty()) {
    // findRunner's reason is still in error here and becomes the tail: "x.dll runs in the Windows
    // runner under Wine: <reason>".
    error = modulePath + " runs " + describe(mode) + ": " + error;
    return "";
  }
  return runner;
}

// A seam in a runner under Wine, and the Wine it runs under, which must
// outlive it.
class wine_hosted_seam final : public plugin_seam {
 public:
  wine_hosted_seam(std::shared_ptr<wine_environment> wine, std::unique_ptr<plugin_seam> runner)
      : wine_(std::move(wine)), runner_(std::move(runner)) {}

  std::string mode() const override { return runner_->mode(); }
  void naming(const std::string& call) override { runner_->naming(call); }
  bool load(const std::string& modulePath, std::string& error) override {
    return runner_->load(modulePath, error);
  }
  bool create(command_receiver& host, const std::string& panelDirectory,
              std::optional<call_fault>& fault) override {
    return runner_->create(host, panelDirectory, fault);
  }
  callback_outcome callback(int kind, const callback_data& data) override {
    return runner_->callback(kind, data);
  }
  std::optional<call_fault> destroy() override { return runner_->destroy(); }
  module_process holder() const override { return runner_->holder(); }
  std::optional<call_fault> endedBetweenCalls() override { return runner_->endedBetweenCalls(); }
  void interrupt(const std::string& why) override { runner_->interrupt(why); }

 private:
  // Members are destroyed last to first. Destroying runner_ can send quit and wait up to 2 s for
  // the runner to exit, and Wine has to be there until then, so wine_ must stay declared above it.
  std::shared_ptr<wine_environment> wine_;  // first in, last out
  std::unique_ptr<plugin_seam> runner_;
};

// Chooses at load(): until then it has nothing to forward to.
class chosen_seam final : public plugin_seam {
 public:
  chosen_seam(seam_choice_options options, seam_options how)
      : options_(std::move(options)), how_(how) {}

  std::string mode() const override { return inner_ ? inner_->mode() : "not loaded"; }
  void naming(const std::string& call) override {
    if (inner_) inner_->naming(call);
  }
  bool load(const std::string& modulePath, std::string& error) override {
    // Made before choosing_ is taken, since starting Wine can be slow and interrupt() would wait
    // all that time. An interrupt() that comes meanwhile finds the earlier inner_, or none and
    // does nothing.
    std::unique_ptr<plugin_seam> made = makeSeam(modulePath, options_, how_, error);
    {
      const std::lock_guard<std::mutex> lock(choosing_);
      inner_ = std::move(made);
    }
    // Outside the lock, so that interrupt() can reach a load that is under way. When makeSeam gave
    // null, error already says why.
    return inner_ && inner_->load(modulePath, error);
  }
  bool create(command_receiver& host, const std::string& panelDirectory,
              std::optional<call_fault>& fault) override {
    // Without a seam this is false with fault left as it was: nothing was called, so nothing
    // failed in the plug-in.
    return inner_ && inner_->create(host, panelDirectory, fault);
  }
  callback_outcome callback(int kind, const callback_data& data) override {
    return inner_ ? inner_->callback(kind, data) : callback_outcome{};
  }
  std::optional<call_fault> destroy() override { return inner_ ? inner_->destroy() : std::nullopt; }
  module_process holder() const override { return inner_ ? inner_->holder() : module_process{}; }
  std::optional<call_fault> endedBetweenCalls() override {
    return inner_ ? inner_->endedBetweenCalls() : std::nullopt;
  }
  void interrupt(const std::string& why) override {
    // Kept during the inner call too, so that load() cannot replace, and so destroy, the seam
    // being interrupted.
    const std::lock_guard<std::mutex> lock(choosing_);
    if (inner_) inner_->interrupt(why);
  }

 private:
  seam_choice_options options_;
  seam_options how_;
  // The other methods read inner_ without it, which holds only while they run on the thread that
  // calls load().
  std::mutex choosing_;  // inner_ being set, for interrupt()
  std::unique_ptr<plugin_seam> inner_;
};

}  // namespace

// Sets mode only when it returns true; otherwise error says why, beginning with the module's path
// where it is written here.
bool chooseSeamMode(const std::string& modulePath, const seam_choice_options& options,
                    seam_mode& mode, std::string& error) {
  const module_format format = readModuleFormat(modulePath, error);
  switch (format) {
    case module_format::pe32:
      // Whatever outOfProcess says: a Windows DLL has no in-process mode.
      mode = seam_mode::windows_runner;
      return true;
    case module_format::pe64:
      error = modulePath +
              ": a 64-bit Windows DLL; vesk-host runs 32-bit DLLs, as the facility's host is "
              "32-bit. Build the DLL with the win32 preset (MinGW i686)";
      return false;
    case module_format::elf32:
    case module_format::elf64:
      // On a 64-bit host elf64 compares true with true and passes, while elf32 compares false with
      // true and is refused. The native runner is held to the same width as the host.
      if ((format == module_format::elf64) != hostIs64Bit) {
        error = modulePath + ": " + describe(format) + ", and this vesk-host is " +
                (hostIs64Bit ? "64" : "32") +
                "-bit: build the module for this machine (e.g. the dev preset)";
        return false;
      }
      mode = options.outOfProcess ? seam_mode::native_runner : seam_mode::in_process;
      return true;
    case module_format::unknown:
      // Leaves error as readModuleFormat set it.
      break;
  }
  return false;
}

// Each text has to read on after "<module> runs ", as the errors above and below put it.
std::string describe(seam_mode mode) {
  switch (mode) {
    case seam_mode::in_process:
      return "in process";
    case seam_mode::native_runner:
      return "in the native runner";
    case seam_mode::windows_runner:
      return "in the Windows runner under Wine";
  }
  return "";
}

std::unique_ptr<plugin_seam> makeSeam(const std::string& modulePath,
                                      const seam_choice_options& options, const seam_options& how,
                                      std::string& error) {
  seam_mode mode = seam_mode::in_process;
  if (!chooseSeamMode(modulePath, options, mode, error)) {
    error = "cannot load " + error;
    return nullptr;
  }
  // The in-process seam gets all of how; the runner seams take only captureDiagnostics from it.
  if (mode == seam_mode::in_process) return makeInProcessSeam(how);
  // The runner first: it is quick to find, and Wine is slow to start for nothing.
  const std::string runner = runnerFor(modulePath, mode, options, error);
  if (runner.empty()) return nullptr;
  if (mode == seam_mode::native_runner)
    return std::make_unique<runner_seam>(std::vector<std::string>{runner},
                                         std::vector<std::string>{}, options.callTimeout,
                                         how.captureDiagnostics);
  std::shared_ptr<wine_environment> wine = wineFor(options, error);
  if (!wine) {
    error = modulePath + " runs " + describe(mode) + ": " + error;
    return nullptr;
  }
  // Uses wine for the command and the environment, so the move into the wrapper has to come after.
  auto seam = std::make_unique<runner_seam>(wine->command(runner, {}), wine->environment(),
                                            options.callTimeout, how.captureDiagnostics);
  return std::make_unique<wine_hosted_seam>(std::move(wine), std::move(seam));
}

std::unique_ptr<plugin_seam> makeSeam(const std::string& modulePath,
                                      const seam_choice_options& options, std::string& error) {
  return makeSeam(modulePath, options, seam_options{}, error);
}

seam_factory chosenSeam(const seam_choice_options& options) {
  // Captures a copy of options, so the factory may outlive the caller's. Making a seam reads no
  // file and starts nothing; errors come from its load().
  return [options](const seam_options& how) -> std::unique_ptr<plugin_seam> {
    return std::make_unique<chosen_seam>(options, how);
  };
}

// Null when the module needs no Wine and also when a step fails. The reason is dropped, as
// makeSeam takes the same steps and reports it.
std::shared_ptr<void> prepareSeams(const std::string& modulePath,
                                   const seam_choice_options& options) {
  seam_mode mode = seam_mode::in_process;
  std::string error;
  if (!chooseSeamMode(modulePath, options, mode, error) || mode != seam_mode::windows_runner)
    return nullptr;
  if (runnerFor(modulePath, mode, options, error).empty()) return nullptr;
  return wineFor(options, error);
}

std::string wineInUse() {
  // Waits while wineFor is starting Wine, as that holds the same lock throughout.
  const std::lock_guard<std::mutex> hold(wineLock);
  const std::shared_ptr<wine_environment> running = sharedWine.lock();
  return running ? running->described() : "";
}

}  // namespace vesk_host
