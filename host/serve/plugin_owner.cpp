#include "plugin_owner.h"

#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>

#include "crash_guard.h"
#include "module_loader.h"
#include "state_json.h"

namespace vesk_host {

namespace {

constexpr std::size_t maxTraceLines = 20000;
constexpr std::size_t fullTraceLines = 1000;

std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

bool copyFile(const std::string& from, const std::string& to, std::string& error) {
  std::ifstream in(from, std::ios::binary);
  if (!in) {
    error = fmt::format("cannot read {}: {}", from, std::strerror(errno));
    return false;
  }
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  out.close();
  if (!out) {
    error = fmt::format("cannot copy {} to {}", from, to);
    return false;
  }
  return true;
}

}  // namespace

plugin_owner::plugin_owner(owner_options options, event_hub& hub)
    : options_(std::move(options)),
      hub_(hub),
      trace_([this](trace_kind kind, const std::string& line) { onTrace(kind, line); }) {
  if (!(options_.speed > 0) || !std::isfinite(options_.speed)) options_.speed = 1.0;
}

plugin_owner::~plugin_owner() { stop(); }

void plugin_owner::onTrace(trace_kind, const std::string& line) {
  lines_.push_back(line);
  if (lines_.size() > maxTraceLines) {
    const std::size_t drop = lines_.size() - maxTraceLines / 2;
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(drop));
    linesBase_ += drop;
  }
  dirty_ = true;
  if (options_.print) options_.print(line);
}

void plugin_owner::checkFault() {
  if (!fault_.empty() || !host_ || host_->fault().empty()) return;
  fault_ = host_->fault();
  error_ = "the plug-in raised an exception; the server ends: " + fault_;
  dirty_ = true;
  if (options_.onFault) options_.onFault(fault_);
}

bool plugin_owner::start(std::string& error) {
  std::promise<std::string> loaded;
  std::future<std::string> outcome = loaded.get_future();
  thread_ = std::thread([this, &loaded] {
    // The alternate stack the crash report runs on is this thread's. The one
    // it replaces is put back before the thread ends, since a sanitizer
    // frees its own at thread exit.
    stack_t previous{};
    ::sigaltstack(nullptr, &previous);
    if (options_.crashGuard) crash_guard::install();
    std::string why;
    const bool ok = load(why);
    if (ok) {
      publish();
      const std::lock_guard<std::mutex> lock(mutex_);
      running_ = true;
    }
    loaded.set_value(ok ? std::string() : why);
    if (ok) loop();
    if (options_.crashGuard) ::sigaltstack(&previous, nullptr);
  });
  error = outcome.get();
  if (!error.empty()) {
    thread_.join();
    return false;
  }
  return true;
}

void plugin_owner::stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

api_result plugin_owner::submit(job work) {
  std::promise<api_result> answer;
  std::future<api_result> result = answer.get_future();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || !running_) return api_result::error(503, "the server is stopping");
    jobs_.emplace_back(std::move(work), std::move(answer));
  }
  wake_.notify_all();
  return result.get();
}

std::chrono::steady_clock::time_point plugin_owner::nextWake() const {
  const auto now = std::chrono::steady_clock::now();
  auto wake = now + std::chrono::seconds(1);
  if (options_.watch) wake = std::min(wake, nextPoll_);
  if (clock_ && host_->alive())
    if (const auto due = clock_->untilNextTick())
      wake = std::min(wake, now + std::chrono::milliseconds(*due));
  return wake;
}

void plugin_owner::catchUp() {
  if (clock_ && host_->alive() && fault_.empty()) clock_->catchUp();
  checkFault();
}

void plugin_owner::loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    wake_.wait_until(lock, nextWake(), [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) break;
    auto work = std::move(jobs_);
    jobs_.clear();
    lock.unlock();
    catchUp();
    // Named apart, since a structured binding cannot be captured in C++17.
    for (auto& entry : work) {
      job& task = entry.first;
      std::promise<api_result>& answer = entry.second;
      api_result result;
      if (clock_)
        clock_->step([&] { result = task(*this); });
      else
        result = task(*this);
      checkFault();
      // Pushed before answered: a client that saw the answer can count on
      // every page having been sent the change.
      if (dirty_) publish();
      answer.set_value(std::move(result));
    }
    if (options_.watch && std::chrono::steady_clock::now() >= nextPoll_) checkWatch();
    if (dirty_) publish();
    lock.lock();
  }
  running_ = false;
  // Whoever still waits is answered before the plug-in goes.
  for (auto& [task, answer] : jobs_)
    answer.set_value(api_result::error(503, "the server is stopping"));
  jobs_.clear();
  lock.unlock();
  if (recorder_.recording()) stopRecording();
  clock_.reset();
  if (host_) host_->finish();
  host_.reset();
  if (!privateCopy_.empty()) ::unlink(privateCopy_.c_str());
  if (!privateDirectory_.empty()) ::rmdir(privateDirectory_.c_str());
  publish();
}

bool plugin_owner::load(std::string& error) {
  if (privateDirectory_.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vesk-serve-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      error = fmt::format("cannot make a folder for the module's copy: {}", std::strerror(errno));
      return false;
    }
    privateDirectory_ = pattern;
  }
  const std::string copy =
      fmt::format("{}/{}-{}", privateDirectory_, ++loads_, baseName(options_.module));
  if (!copyFile(options_.module, copy, error)) return false;
  {
    // Tried before the running one goes, so that a module that no longer
    // loads leaves the old one running, whole.
    std::unique_ptr<plugin_module> probe = plugin_module::open(copy, error);
    if (!probe) {
      replaceAll(error, copy, options_.module);
      ::unlink(copy.c_str());
      return false;
    }
    if (host_) {
      if (recorder_.recording()) stopRecording();
      clock_.reset();
      host_->finish();
      host_.reset();
      ::unlink(privateCopy_.c_str());
    }
    privateCopy_ = copy;
    host_ = std::make_unique<emulator>(trace_);
    trace_.line(trace_kind::info, fmt::format("vesk-host: module {}, panel directory {}",
                                              options_.module, options_.panelDirectory));
    host_->load(copy);
  }
  pace_ = std::make_unique<scaled_clock_source>(steady_, options_.speed);
  clock_ = std::make_unique<realtime_clock>(*host_, *pace_);
  const bool made = host_->create(options_.panelDirectory);
  recorder_.reset(host_->panels(), host_->now());
  watched_.clear();
  for (const std::string& file : watchedFiles()) watched_.emplace_back(file, stamp(file));
  settling_.reset();
  nextPoll_ = std::chrono::steady_clock::now() + options_.watchInterval;
  if (!made) {
    error = "the factory returned no object";
    error_ = error;
    return false;
  }
  error_.clear();
  return true;
}

std::vector<std::string> plugin_owner::watchedFiles() const {
  std::vector<std::string> files{options_.module};
  if (host_)
    for (const panel& p : host_->panels().all())
      if (std::find(files.begin(), files.end(), p.source) == files.end()) files.push_back(p.source);
  return files;
}

plugin_owner::file_stamp plugin_owner::stamp(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return {true, info.st_ino, info.st_size,
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

void plugin_owner::checkWatch() {
  nextPoll_ = std::chrono::steady_clock::now() + options_.watchInterval;
  std::vector<std::pair<std::string, file_stamp>> now;
  for (const auto& [file, was] : watched_) now.emplace_back(file, stamp(file));
  if (now == watched_) {
    settling_.reset();
    return;
  }
  // A file being written changes from one look to the next: reload once it
  // has held still for one interval.
  if (!settling_ || *settling_ != now) {
    settling_ = now;
    return;
  }
  std::string changed;
  for (std::size_t i = 0; i < now.size(); ++i)
    if (now[i].second != watched_[i].second)
      changed += (changed.empty() ? "" : ", ") + now[i].first;
  reload(changed + " changed");
}

void plugin_owner::reload(const std::string& why) {
  trace_.line(trace_kind::info, fmt::format("reload: {}; loading the module again", why));
  std::string error;
  if (!load(error)) {
    const bool stillRunning = host_ && host_->alive();
    error_ = stillRunning
                 ? fmt::format("{}; the module that was loaded before keeps running", error)
                 : error;
    trace_.line(trace_kind::failure, "reload: " + error_);
    // Looked at again only when the files change once more.
    watched_.clear();
    for (const std::string& file : watchedFiles()) watched_.emplace_back(file, stamp(file));
    settling_.reset();
  }
  dirty_ = true;
}

nlohmann::json plugin_owner::linesSince(std::size_t from) const {
  nlohmann::json out = nlohmann::json::array();
  for (std::size_t i = std::max(from, linesBase_); i < linesBase_ + lines_.size(); ++i)
    out.push_back(lines_[i - linesBase_]);
  return out;
}

nlohmann::json plugin_owner::stateJson() const {
  nlohmann::json panels = nlohmann::json::array();
  nlohmann::json timers = nlohmann::json::array();
  const bool alive = host_ && host_->alive();
  if (host_) {
    for (const panel& p : host_->panels().all()) panels.push_back(panelJson(p));
    timers = timersJson(host_->timers(), host_->now());
  }
  return {
      {"module", options_.module},
      {"panelDirectory", options_.panelDirectory},
      {"alive", alive},
      {"error", error_.empty() ? nlohmann::json() : nlohmann::json(error_)},
      {"now", host_ ? host_->now() : 0},
      {"speed", options_.speed},
      {"loads", loads_},
      {"recording", recorder_.recording() ? nlohmann::json(recorder_.file()) : nlohmann::json()},
      {"panels", panels},
      {"timers", timers}};
}

void plugin_owner::publish() {
  dirty_ = false;
  const std::uint64_t seq = hub_.latest() + 1;
  nlohmann::json state = stateJson();
  state["seq"] = seq;
  const std::size_t end = linesBase_ + lines_.size();
  const std::size_t tail = end > fullTraceLines ? end - fullTraceLines : 0;

  nlohmann::json change = state;
  change["full"] = false;
  change["traceFrom"] = std::max(published_, linesBase_);
  change["trace"] = linesSince(published_);
  state["full"] = true;
  state["traceFrom"] = std::max(tail, linesBase_);
  state["trace"] = linesSince(tail);
  published_ = end;

  const auto event = [seq](const nlohmann::json& body) {
    return fmt::format("id: {}\nevent: state\ndata: {}\n\n", seq,
                       body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  };
  hub_.publish(event(state), event(change));
}

api_result plugin_owner::notRunning(const std::string& why) const {
  // The owner's own account (a failed reload, the fault) says more than the core's.
  const std::string& cause = error_.empty() ? why : error_;
  return api_result::error(503, cause.empty() ? std::string("no plug-in is running")
                                              : "no plug-in is running: " + cause);
}

api_result plugin_owner::withTrace(api_result result, std::size_t from) const {
  result.body["trace"] = linesSince(from);
  return result;
}

api_result plugin_owner::press(const std::optional<std::string>& panelId,
                               const std::string& controlId, const std::string& message,
                               bool force) {
  if (!host_) return notRunning();
  const std::size_t from = linesBase_ + lines_.size();
  const std::int64_t at = host_->now();
  const host_answer a = host_->press(panelId, controlId, message, force);
  if (a.why == host_answer::reason::notRunning) return notRunning(a.text);
  if (a.what == host_answer::outcome::refused && !a.panelRefusal())
    return api_result::error(404, a.text);
  // A refused press is the operator's too: the replay refuses it the same way.
  std::string line = fmt::format("press {} on {}", sessionWord(controlId), sessionWord(a.panel));
  if (!message.empty()) line += " message " + sessionWord(message);
  if (force) line += " force";
  recorder_.input(line, at);
  if (a.what == host_answer::outcome::refused)
    return api_result::error(
        409, a.text + "; a panel does not deliver that press (\"force\": true delivers it)");
  return withTrace({200, {{"panel", a.panel}, {"control", controlId}}}, from);
}

api_result plugin_owner::request(const std::optional<std::string>& text) {
  if (!host_) return notRunning();
  const std::size_t from = linesBase_ + lines_.size();
  const std::int64_t at = host_->now();
  const host_answer a = host_->request(text ? text->c_str() : nullptr);
  if (a.why == host_answer::reason::notRunning) return notRunning(a.text);
  const std::optional<std::string>& reply = a.reply;
  recorder_.input(fmt::format("request {} expect {}", text ? sessionWord(*text) : "null",
                              reply ? sessionWord(*reply) : "null"),
                  at);
  return withTrace({200, {{"reply", reply ? nlohmann::json(*reply) : nlohmann::json()}}}, from);
}

api_result plugin_owner::notify(int kind, const std::optional<std::string>& text) {
  if (kind != 1 && kind != 6 && kind != 7) return api_result::error(400, "\"kind\" is 1, 6 or 7");
  if (!host_) return notRunning();
  const std::size_t from = linesBase_ + lines_.size();
  const std::int64_t at = host_->now();
  const host_answer a =
      host_->notify(kind, text ? callback_data::text(*text) : callback_data::none(),
                    text ? "the text " + vesk_host::quoted(*text) : std::string("null"));
  if (a.why == host_answer::reason::notRunning) return notRunning(a.text);
  recorder_.input(fmt::format("notify {}{}", kind, text ? " " + sessionWord(*text) : ""), at);
  return withTrace({200, {{"kind", kind}}}, from);
}

api_result plugin_owner::state() const { return {200, stateJson()}; }

api_result plugin_owner::panelState(const std::string& panelId) const {
  const panel* p = host_ ? host_->panels().find(panelId) : nullptr;
  if (!p)
    return api_result::error(404, fmt::format("no panel {} is loaded", vesk_host::quoted(panelId)));
  return {200, panelJson(*p)};
}

api_result plugin_owner::timers() const {
  nlohmann::json body = {
      {"now", host_ ? host_->now() : 0},
      {"timers", host_ ? timersJson(host_->timers(), host_->now()) : nlohmann::json::array()}};
  return {200, body};
}

api_result plugin_owner::traceSince(std::size_t from) const {
  return {200,
          {{"from", std::max(from, linesBase_)},
           {"next", linesBase_ + lines_.size()},
           {"lines", linesSince(from)}}};
}

std::string plugin_owner::panelSource(const std::string& panelId) const {
  const panel* p = host_ ? host_->panels().find(panelId) : nullptr;
  return p ? p->source : "";
}

api_result plugin_owner::record(const std::string& file) {
  if (recorder_.recording())
    return api_result::error(409,
                             fmt::format("already recording to {}; stop first", recorder_.file()));
  const std::string problem = recorder_.start(file);
  if (!problem.empty()) return api_result::error(400, problem);
  trace_.line(trace_kind::info, fmt::format("recording to {}", file));
  dirty_ = true;
  return {200, {{"recording", file}}};
}

api_result plugin_owner::stopRecording() {
  if (!recorder_.recording()) return api_result::error(409, "not recording");
  const std::string file = recorder_.file();
  const std::string problem =
      recorder_.stop(host_ ? host_->now() : 0, host_ ? host_->panels() : panel_set());
  dirty_ = true;
  if (!problem.empty()) {
    trace_.line(trace_kind::failure, "record: " + problem);
    return api_result::error(500, problem);
  }
  trace_.line(trace_kind::info,
              fmt::format("recorded {}; replay it with: vesk-host run --strict -p {} {} {}", file,
                          options_.panelDirectory, options_.module, file));
  return {200, {{"recorded", file}}};
}

}  // namespace vesk_host
