/*
 * Keeps one plug-in on a thread of its own and gives other threads two ways to it. Work that
 * touches the plug-in is queued by post() and done by run(), which lets due timers go first and
 * publishes the new state before it answers; plain reads take the last published snapshot and the
 * log instead. Between jobs the same thread wakes to run timers, look at watched files and notice
 * a runner that has ended. A failure of the plug-in is noted once and leaves the server running,
 * to be restarted by a further job.
 */
#include "plugin_owner.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <thread>

#include "shell_words.h"

namespace vesk_host {

namespace {

using outcome = api_result::outcome;

api_result stopping() { return api_result::error(outcome::unavailable, "the server is stopping"); }

std::string restartHint(bool watching) {
  return std::string("restart it with the page's Restart button or POST /api/restart") +
         (watching ? " (a change of the module restarts it too)" : "");
}

}  // namespace

plugin_owner::plugin_owner(owner_options options, event_hub& hub)
    : options_(std::move(options)),
      hub_(hub),
      log_(options_.traceBytes),
      trace_([this](trace_kind, const std::string& line) { onTrace(line); }),
      watch_(options_.settle),
      thread_(options_.queuedJobs) {
  // stop() and postRestart() ask breaker_ which call is under way and have it ended, so the seam
  // goes through breaker_ before start() lets the thread run.
  options_.seam = breaker_.watching(options_.seam);
}

plugin_owner::~plugin_owner() { stop(); }

void plugin_owner::onTrace(const std::string& line) {
  // The ring keeps a line cut to its bound; cut it first, so that a client's
  // long id is not copied whole three times on the way.
  std::string shown = asGiven(log_.cut(line));
  // Printed before the log takes the string over by move.
  if (options_.print) options_.print(shown);
  log_.append(std::move(shown));
}

// Called after each step in which the plug-in may have failed; failureNoted_ makes the further
// calls do nothing, so one failure is counted and recorded once. Without staysDown it is still
// counted, but the trace gets no hint to restart.
void plugin_owner::noteFailure(bool staysDown) {
  if (failureNoted_ || !host_ || !host_->failure()) return;
  failureNoted_ = true;
  // The exchange clears the mark whatever the fault was, but only a lost runner is taken as the
  // restart's doing. A crash that came at the same moment is still noted as the plug-in's.
  if (interrupted_.exchange(false) && host_->failure()->fault.what == call_fault::kind::lost) {
    // Ended at the operator's word: no failure of the plug-in's.
    trace_.line(trace_kind::info, "the call under way was ended for the restart");
    return;
  }
  ++failures_;
  lastFailure_ = asGiven(host_->fault());
  recorder_.failed(lastFailure_, host_->now());
  if (!staysDown) return;
  trace_.line(trace_kind::info, fmt::format("the plug-in is down; the server goes on: {}",
                                            restartHint(options_.watch)));
}

bool plugin_owner::start(std::string& error) {
  // Opened before the thread starts, because begin() publishes a state that holds the folder's
  // path.
  records_ = record_folder::open(options_.recordDirectory, error);
  if (!records_) return false;
  owner_thread::hooks hooks;
  hooks.begin = [this] { return begin(); };
  hooks.nextWake = [this] { return nextWake(); };
  hooks.due = [this] { catchUp(); };
  hooks.idle = [this] { idle(); };
  hooks.end = [this] { end(); };
  error = thread_.start(std::move(hooks));
  return error.empty();
}

void plugin_owner::stop() {
  // The order matters: stop is requested, the call under way gets until the deadline, is then
  // interrupted, and the thread is stopped last. Both loops share the one second: if the first
  // waits 300 ms for a call to begin, 700 ms are left for it to end.
  thread_.requestStop();
  // Only the call under way now: the deletion that follows is given its time.
  // A task under way may not have made its call yet (its trace line can be
  // out before it does): that call is the one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  std::uint64_t call = breaker_.inCall();
  while (call == 0 && thread_.busy() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    call = breaker_.inCall();
  }
  // Compared by number, not just with 0: another number means that the awaited call has ended,
  // even if a new one has begun.
  while (call != 0 && breaker_.inCall() == call && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The number goes along to name the call that was waited for, as a later one may be running by
  // now.
  if (call != 0) breaker_.interrupt("the server is stopping", call);
  thread_.stop();
}

const std::string& plugin_owner::recordDirectory() const {
  // Static, since the function returns a reference and needs something that outlives it when there
  // is no folder.
  static const std::string none;
  return records_ ? records_->path() : none;
}

std::string plugin_owner::begin() {
  std::string why;
  // load() is not tried when the folder could not be made.
  if (!folder_.make(why) || !load(why)) {
    // A failed start leaves nothing: no object, no copy, no folder.
    dropObject();
    folder_.remove();
    // An empty answer means success to the thread, so a failure without a reason gets a text of
    // its own.
    return why.empty() ? std::string("the module did not load") : why;
  }
  publish();
  return "";
}

void plugin_owner::end() {
  // First, while host_ is still there: stopRecording() takes the time and the panels that close
  // the recording from it. The last publish() then shows the state with the object gone.
  if (recorder_.recording()) stopRecording();
  dropObject();
  folder_.remove();
  publish();
}

// done is called in every case: on the owner's thread for a queued job, or at once on the caller's
// when the queue is full or stopped. False therefore means that the answer has already been given,
// and the caller must not give another.
bool plugin_owner::post(job work, std::function<void(api_result)> done) {
  switch (
      thread_.post([this, work, done](bool run) { done(run ? this->run(work) : stopping()); })) {
    case owner_thread::posted::queued:
      return true;
    case owner_thread::posted::full:
      done(api_result::error(
          outcome::unavailable,
          fmt::format("{} requests wait for the plug-in already; try again when they are "
                      "answered",
                      options_.queuedJobs)));
      return false;
    case owner_thread::posted::stopped:
      done(stopping());
      return false;
  }
  return false;
}

void plugin_owner::postRestart(std::function<void(api_result)> done) {
  // Queued before anything is interrupted: if the queue turns the restart away, the running call
  // is left alone, as nothing would bring the plug-in back after it.
  if (!post([](plugin_owner& o) { return o.restart(); }, std::move(done))) return;
  // Marked first: the owner's thread may take note of the ended call at once.
  interrupted_ = true;
  // With no call to end, the mark is taken back; left standing, it would pass off a later loss of
  // the runner as asked for.
  if (!breaker_.interrupt("a restart was asked while the call ran")) interrupted_ = false;
}

// Blocks until the job is answered, so it must not be called on the owner's thread, which would
// wait for a job that only it can run. The promise can be captured by reference because get()
// holds this frame until the answer is set.
api_result plugin_owner::submit(job work) {
  std::promise<api_result> answer;
  std::future<api_result> result = answer.get_future();
  post(std::move(work), [&answer](api_result r) { answer.set_value(std::move(r)); });
  return result.get();
}

api_result plugin_owner::run(const job& work) {
  api_result result;
  try {
    // What fell due goes first. No job moves the host's clock on, so none
    // needs it afterwards; and a restart replaces it.
    if (running()) clock_->catchUp();
    // A timer that ran just now may have brought the plug-in down. That is noted before wasRunning
    // is read, so the failure is not put down to this job.
    noteFailure();
    const bool wasRunning = running();
    result = work(*this);
    noteFailure();
    // The call the plug-in failed in did not do what was asked either.
    if (wasRunning && !running() && result.ok()) result = notRunning();
  } catch (const std::exception& e) {
    // An exception becomes the job's answer, so the thread goes on and the one who asked still
    // hears back.
    result = api_result::error(outcome::failed, fmt::format("the server failed: {}", e.what()));
  }
  // Pushed before answered: a client that saw the answer can count on every
  // page having been sent the change.
  publish();
  return result;
}

std::chrono::steady_clock::time_point plugin_owner::nextWake() const {
  const auto now = std::chrono::steady_clock::now();
  // Often enough that a runner that ends between calls is seen within a second.
  auto wake = now + std::chrono::milliseconds(500);
  // The earliest reason wins: with a look due in 200 ms and a tick in 50 ms, the thread wakes
  // after 50 and not after 500.
  if (options_.watch) wake = std::min(wake, nextLook_);
  if (running())
    if (const auto due = clock_->untilNextTick())
      wake = std::min(wake, now + std::chrono::milliseconds(*due));
  return wake;
}

void plugin_owner::catchUp() {
  // running() is asked again below, since a timer's call can bring the plug-in down.
  if (running()) clock_->catchUp();
  // A runner that ended between calls is the plug-in down now, not a
  // failure of the next call.
  if (running()) host_->endedBetweenCalls();
  noteFailure();
}

void plugin_owner::idle() {
  const auto now = std::chrono::steady_clock::now();
  if (options_.watch && now >= nextLook_) {
    // Counted from now and not from the look that was due, so looks missed during a long call are
    // not made up one after another.
    nextLook_ = now + options_.watchInterval;
    // A panel shown since the last look is watched from now on.
    std::vector<std::string> files = watchedFiles();
    if (files != watchedNow_) {
      watchedNow_ = files;
      watch_.extend(files);
    }
    const std::vector<std::string> changed = watch_.look(now);
    if (!changed.empty()) reload(changed);
  }
  readStyleSheets();
  publish();
}

owner_view plugin_owner::view() const {
  owner_view v;
  v.module = options_.module;
  v.panelDirectory = options_.panelDirectory;
  v.recordDirectory = recordDirectory();
  v.alive = running();
  v.error = error_;
  // The texts are changed in the view's copy; the host's own failure stays as it was.
  if (host_ && host_->failure()) {
    v.fault = host_->failure();
    v.fault->call = asGiven(v.fault->call);
    v.fault->fault.cause = asGiven(v.fault->fault.cause);
  }
  v.recording = recorder_.recording() ? recorder_.file() : "";
  v.recordingCut = recordingCut_;
  v.now = host_ ? host_->now() : 0;
  v.speed = options_.speed;
  v.loads = loads_;
  // Panels are given as long as there is a host, so a page keeps the last ones when the plug-in is
  // down. The view holds pointers into host_ and must not outlive it.
  if (host_) v.panels = &host_->panels();
  // A plug-in that is down gets no tick, so none is shown as due.
  if (running()) v.timers = &host_->timers();
  v.hasStyleSheet = [this](const panel& p) {
    const auto found = sheets_.find(p.id);
    // An entry without text is a sheet that was looked for and not found, so finding the entry is
    // not enough.
    return found != sheets_.end() && found->second.text != nullptr;
  };
  return v;
}

void plugin_owner::checkRecording() {
  const std::optional<recording_writer::cut_short> cut = recorder_.takeCut();
  if (!cut) return;
  recordingCut_ = fmt::format("{}: {}", cut->file, cut->why);
  trace_.line(trace_kind::failure,
              fmt::format("record: the recording {} was cut short: {}; it ends with a comment "
                          "that says so, and vesk-host run replays it only with --replay-cut",
                          cut->file, cut->why));
}

void plugin_owner::publish() {
  // Before the view is made, so that a recording cut short shows up in this event with its trace
  // line, not in the next.
  checkRecording();
  readStyleSheets();
  const owner_view v = view();
  const bool remade = panelsRemade_;
  // Read before the marks are cleared below, as the table of panels further down still needs to
  // know.
  const bool moved = remade || changes_.panelsLoaded();
  std::string event = events_.change(v, changes_, remade, log_);
  changes_.clear();
  panelsRemade_ = false;
  // Set on every call, since the clock moves on without making an event.
  published_.setNow(v.now);
  // With remade it goes on even without an event: a style sheet whose text changed leaves the
  // state the same, as that says only whether there is one, but the new text has to reach the
  // readers.
  if (event.empty() && !remade) return;
  if (moved || !entries_) {
    // A new map each time, not an edit of the old one, which earlier snapshots still share.
    auto entries = std::make_shared<std::map<std::string, published_state::panel_entry>>();
    if (host_) {
      std::size_t index = 0;
      // The index counts the panels in the order of all(), as comparePanels() does, so it also
      // finds the panel in the shown state.
      for (const panel& p : host_->panels().all()) {
        const auto sheet = sheets_.find(p.id);
        (*entries)[p.id] = {index++, p.source,
                            sheet != sheets_.end() ? sheet->second.text : nullptr};
      }
    }
    entries_ = std::move(entries);
  }
  published_state::snapshot s;
  // These three are read after change(), which moves them on together; taken earlier, the state
  // would not match its number or the end of its trace.
  s.state = events_.last();
  s.seq = events_.seq();
  s.traceEnd = events_.traceSent();
  s.panels = entries_;
  // Before the event: a page that opens between the two is sent this state
  // and then the event, never the event it missed.
  published_.set(std::move(s));
  if (!event.empty()) hub_.publish(events_.seq(), std::move(event));
}

// The first account that exists is used: error_, then the host's failure with the hint to restart,
// then why from the caller, and at last a bare sentence.
api_result plugin_owner::notRunning(const std::string& why) const {
  // The owner's own account (a failed load, the failure) says more than the core's.
  std::string cause = error_;
  if (cause.empty() && host_ && host_->failure())
    return api_result::error(outcome::unavailable,
                             fmt::format("the plug-in is down: {}; {}", asGiven(host_->fault()),
                                         restartHint(options_.watch)));
  if (cause.empty()) cause = why;
  return api_result::error(outcome::unavailable, cause.empty()
                                                     ? std::string("no plug-in is running")
                                                     : "no plug-in is running: " + cause);
}

api_result plugin_owner::press(const std::optional<std::string>& panelId,
                               const std::string& controlId, const std::string& message,
                               bool force) {
  if (!host_) return notRunning();
  // Taken before the call, so that the recording has the time at which the input was given.
  // request() and notify() do the same.
  const std::int64_t at = host_->now();
  const host_answer a = host_->press(panelId, controlId, message, force);
  if (a.why == host_answer::reason::notRunning) return notRunning(a.text);
  if (a.what == host_answer::outcome::refused && !a.panelRefusal())
    return api_result::error(outcome::unknown, a.text);
  // A refused press is the operator's too: the replay refuses it the same way.
  std::string line = fmt::format("press {} on {}", sessionWord(controlId), sessionWord(a.panel));
  // The words follow a fixed order, with the optional ones left out: an empty message adds
  // nothing, and "force" comes last.
  if (!message.empty()) line += " message " + sessionWord(message);
  if (force) line += " force";
  recorder_.input(line, at);
  if (a.what == host_answer::outcome::refused)
    return api_result::error(
        outcome::refused,
        a.text + "; a panel does not deliver that press (\"force\": true delivers it)");
  return {outcome::done, {{"panel", a.panel}, {"control", controlId}}};
}

api_result plugin_owner::request(const std::optional<std::string>& text) {
  if (!host_) return notRunning();
  const std::int64_t at = host_->now();
  // No text and an empty text are different requests: the first passes a null pointer, the second
  // a pointer to an empty string.
  const host_answer a = host_->request(text ? text->c_str() : nullptr);
  if (a.why == host_answer::reason::notRunning) return notRunning(a.text);
  const std::optional<std::string>& reply = a.reply;
  // The reply is recorded with the request, so that a replay has something to compare with. With
  // neither text nor reply the line is "request null expect null".
  recorder_.input(fmt::format("request {} expect {}", text ? sessionWord(*text) : "null",
                              reply ? sessionWord(*reply) : "null"),
                  at);
  return {outcome::done, {{"reply", reply ? nlohmann::json(*reply) : nlohmann::json()}}};
}

api_result plugin_owner::notify(int kind, const std::optional<std::string>& text) {
  // Checked before the host, so a wrong kind is called invalid even while no plug-in is running.
  if (kind != 1 && kind != 6 && kind != 7)
    return api_result::error(outcome::invalid, "\"kind\" is 1, 6 or 7");
  if (!host_) return notRunning();
  const std::int64_t at = host_->now();
  const host_answer a =
      host_->notify(kind, text ? callback_data::text(*text) : callback_data::none(),
                    text ? "the text " + vesk_host::quoted(*text) : std::string("null"));
  if (a.why == host_answer::reason::notRunning) return notRunning(a.text);
  recorder_.input(fmt::format("notify {}{}", kind, text ? " " + sessionWord(*text) : ""), at);
  return {outcome::done, {{"kind", kind}}};
}

// Read from the published state, not from host_, so it is answered while the plug-in is busy in a
// call. The other readers down to styleSheet() do likewise.
api_result plugin_owner::fullState() const { return {outcome::done, published_.whole(log_)}; }

api_result plugin_owner::panelState(const std::string& panelId) const {
  std::optional<nlohmann::json> shown = published_.panel(panelId);
  if (!shown)
    return api_result::error(outcome::unknown,
                             fmt::format("no panel {} is loaded", vesk_host::quoted(panelId)));
  return {outcome::done, std::move(*shown)};
}

api_result plugin_owner::timers() const { return {outcome::done, published_.timers()}; }

api_result plugin_owner::traceSince(std::size_t from) const {
  std::size_t start = 0;
  std::vector<std::string> lines = log_.since(from, &start);
  // The number to ask with next time: lines that start at 14 and are three in number give 17. It
  // is counted from start and not from the caller's from, as since() may begin elsewhere.
  const std::size_t next = start + lines.size();
  return {outcome::done, {{"from", start}, {"next", next}, {"lines", std::move(lines)}}};
}

api_result plugin_owner::styleSheet(const std::string& panelId) const {
  const std::optional<published_state::panel_entry> p = published_.entry(panelId);
  // An unknown panel and a panel without a sheet get different messages; the second names the path
  // at which the sheet is expected.
  if (!p)
    return api_result::error(outcome::unknown,
                             fmt::format("no panel {} is loaded", vesk_host::quoted(panelId)));
  if (!p->sheet)
    return api_result::error(outcome::unknown,
                             fmt::format("panel {} has no style sheet ({})",
                                         vesk_host::quoted(panelId), styleSheetPath(p->source)));
  return {outcome::done, *p->sheet};
}

api_result plugin_owner::restart() {
  // The old object's failure is noted before load() puts a new one in its place, after which it
  // could no longer be read.
  noteFailure();
  // A mark left over from postRestart() would make the fresh plug-in's first loss look like one
  // that was asked for.
  interrupted_ = false;
  trace_.line(trace_kind::info,
              fmt::format("restart: {}; a fresh one is made from a fresh copy of {}",
                          running() ? "the script object is deleted" : "the plug-in is down",
                          options_.module));
  std::string error;
  if (!load(error))
    return api_result::error(outcome::unavailable,
                             "the restart failed: " + loadFailed("restart", error));
  return {outcome::done, {{"restarted", true}, {"loads", loads_}}};
}

api_result plugin_owner::record(const std::string& name, bool overwrite) {
  if (recorder_.recording())
    return api_result::error(outcome::refused,
                             fmt::format("already recording to {}; stop first", recorder_.file()));
  if (!records_)
    return api_result::error(outcome::unavailable, "the server has no recording folder");
  // What a replay would run into is the failure; a fresh plug-in records afresh.
  if (!running()) return notRunning();
  std::string problem;
  std::optional<session_file> file = records_->create(name, overwrite, problem);
  if (!file) return api_result::error(outcome::invalid, problem);
  // Kept now, because the file is moved into the recorder on the next line.
  const std::string path = file->path();
  problem = recorder_.start(std::move(*file));
  if (!problem.empty()) return api_result::error(outcome::failed, problem);
  // Cleared once the new recording has begun, so a failed attempt leaves the report of the last
  // cut in place.
  recordingCut_.clear();
  trace_.line(trace_kind::info, fmt::format("recording to {}", path));
  return {outcome::done, {{"recording", path}}};
}

api_result plugin_owner::stopRecording() {
  if (!recorder_.recording())
    return api_result::error(outcome::refused,
                             recordingCut_.empty()
                                 ? std::string("not recording")
                                 : "not recording: the recording was cut short: " + recordingCut_);
  // The name is read while the recording is still open, for the messages after it is stopped.
  const std::string file = recorder_.file();
  const std::string problem =
      recorder_.stop(host_ ? host_->now() : 0, host_ ? host_->panels() : panel_set());
  if (!problem.empty()) {
    // A recording that could not be finished is reported in the state like one cut short, and
    // stays there until another one begins.
    recordingCut_ = fmt::format("{}: {}", file, problem);
    trace_.line(trace_kind::failure, "record: " + problem);
    return api_result::error(outcome::failed, problem);
  }
  trace_.line(trace_kind::info,
              fmt::format("recorded {}; replay it with: {}", file,
                          shellCommand({"vesk-host", "run", "--strict", "-p",
                                        options_.panelDirectory, options_.module, file})));
  return {outcome::done, {{"recorded", file}}};
}

}  // namespace vesk_host
