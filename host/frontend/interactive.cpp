#include "interactive.h"

#include <fmt/format.h>
#include <poll.h>
#include <readline/history.h>
#include <readline/readline.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crash_guard.h"
#include "panel_grid.h"
#include "panel_table.h"

namespace vesk_host {

namespace {

// Readline calls back through plain functions, so the one running front end
// is reached through here.
interactive* running = nullptr;
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) { interrupted = 1; }

const char* const prompt = "vesk> ";

std::vector<std::string> candidates;

void write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// A table too tall for the terminal goes side by side in two halves, when the
// terminal is wide enough, so that the panel and some trace both fit.
std::vector<std::string> foldTable(std::vector<std::string> table, const panel& shown, int rows,
                                   int columns) {
  const std::size_t controls = shown.controls.size();
  if (table.size() < 3 || static_cast<int>(table.size()) + 10 <= rows) return table;
  // Painted cells carry escape sequences: measure the plain table instead.
  const std::vector<std::string> plain = panelTable(shown, false);
  std::size_t width = 0;
  for (std::size_t i = 1; i < plain.size(); ++i) width = std::max(width, plain[i].size());
  if (static_cast<int>(2 * width + 4) > columns) return table;
  const std::size_t half = (controls + 1) / 2;
  std::vector<std::string> folded{table[0]};
  for (std::size_t r = 0; r <= half; ++r) {
    // Row 0 is the header, on both sides.
    const std::size_t left = r == 0 ? 1 : 1 + r;
    const std::size_t right = r == 0 ? 1 : 1 + half + r;
    std::string line = table[left] + std::string(width - plain[left].size() + 4, ' ');
    if (right < table.size()) line += table[right];
    folded.push_back(line);
  }
  return folded;
}

}  // namespace

interactive::interactive(emulator& host, session& lines, bool screen, const clock_source& time)
    : host_(host), lines_(lines), screen_(screen), clock_(host, time), recording_(host) {
  running = this;
}

interactive::~interactive() { running = nullptr; }

void interactive::feed(const std::string& line) {
  crash_guard::hold(line);
  recent_.push_back(line);
  ++unshown_;
  if (recent_.size() > 4000) recent_.erase(recent_.begin(), recent_.begin() + 2000);
}

void interactive::onLine(char* text) {
  if (running) running->line(text);
}

char* interactive::completion(const char* text, int state) {
  static std::size_t next = 0;
  if (state == 0) next = 0;
  const std::size_t length = std::strlen(text);
  while (next < candidates.size()) {
    const std::string& c = candidates[next++];
    if (c.compare(0, length, text) == 0) return strdup(c.c_str());
  }
  return nullptr;
}

char** interactive::complete(const char* text, int start, int) {
  rl_attempted_completion_over = 1;  // no file names
  candidates.clear();
  const bool first = std::all_of(rl_line_buffer, rl_line_buffer + start,
                                 [](char c) { return c == ' ' || c == '\t'; });
  if (first) {
    candidates = {"press", "request", "advance", "tick",   "notify", "expect",
                  "show",  "help",    "quit",    "record", "stop"};
  } else {
    candidates = {"on",    "force",   "message", "enabled", "disabled", "style=",
                  "timer", "running", "stopped", "expect",  "null"};
    if (running)
      for (const panel& p : running->host_.panels().all()) {
        candidates.push_back(p.id);
        for (const control& c : p.controls) candidates.push_back(c.id);
      }
  }
  return rl_completion_matches(text, completion);
}

void interactive::line(char* text) {
  if (!text) {
    done_ = true;
    write("\n");
    return;
  }
  const std::string entered(text);
  std::free(text);
  if (entered.find_first_not_of(" \t") != std::string::npos) add_history(entered.c_str());
  // The line runs at the present, however long the prompt stood idle.
  clock_.step([&] {
    std::string said;
    ++number_;
    if (recording_.command(entered, said)) {
      feed(said);
      return;
    }
    recording_.run(entered, [&] {
      if (!lines_.run(entered, number_)) done_ = true;
    });
  });

  if (!host_.fault().empty()) done_ = true;
  if (!done_) redraw(true);
}

void interactive::catchUp() {
  const std::size_t before = unshown_;
  clock_.catchUp();
  if (!host_.fault().empty()) done_ = true;
  if (unshown_ != before) redraw(false);
}

void interactive::interrupt() {
  // Ctrl-C drops the line being typed, as a shell does, and nothing else: the
  // timers go on.
  rl_replace_line("", 0);
  write("^C\n");
  feed("Ctrl-C does not end vesk-host: type quit, or press Ctrl-D");
  redraw(false);
}

void interactive::redraw(bool inHandler) {
  int rows = 24;
  int columns = 80;
  winsize size{};
  if (::ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  }
  std::vector<std::string> panelLines;
  for (const panel& p : host_.panels().all()) {
    // The layout of the panel file when it has one, the table otherwise.
    std::vector<std::string> table = panelGrid(p, screen_, columns);
    if (table.empty()) {
      table = panelTable(p, screen_);
      if (screen_) table = foldTable(std::move(table), p, rows, columns);
    }
    for (std::string& row : table) panelLines.push_back(std::move(row));
  }
  if (host_.panels().empty()) panelLines.push_back("no panel is loaded");
  panelLines.push_back(timerLine(host_.timers(), host_.now()));

  if (screen_) {
    const int room = std::max(3, rows - static_cast<int>(panelLines.size()) - 2);
    std::string out = "\x1b[H\x1b[2J";
    for (const std::string& l : panelLines) out += l + "\n";
    out += "\n";
    const std::size_t shown = std::min(recent_.size(), static_cast<std::size_t>(room));
    for (std::size_t i = recent_.size() - shown; i < recent_.size(); ++i) {
      // One screen row each, so that the panel stays put.
      const std::string& l = recent_[i];
      const auto limit = static_cast<std::size_t>(std::max(columns - 1, 10));
      out += (l.size() > limit ? l.substr(0, limit - 1) + "~" : l) + "\n";
    }
    write(out);
  } else {
    std::string out = inHandler ? "" : "\r\x1b[K";
    for (std::size_t i = recent_.size() - std::min(unshown_, recent_.size()); i < recent_.size();
         ++i)
      out += recent_[i] + "\n";
    for (const std::string& l : panelLines) out += l + "\n";
    write(out);
  }
  unshown_ = 0;
  std::fflush(stdout);
  crash_guard::shown();
  if (!inHandler) {
    // Put back the prompt and whatever was being typed.
    rl_on_new_line();
    rl_redisplay();
  }
}

void interactive::run() {
  crash_guard::restoreTerminalOnCrash(0);
  rl_catch_signals = 0;
  rl_attempted_completion_function = &interactive::complete;
  struct sigaction quiet {};
  struct sigaction previous {};
  quiet.sa_handler = onInterrupt;
  sigemptyset(&quiet.sa_mask);
  sigaction(SIGINT, &quiet, &previous);

  redraw(true);
  rl_callback_handler_install(prompt, &interactive::onLine);
  while (!done_) {
    catchUp();
    int timeout = -1;
    if (const auto next = clock_.untilNextTick())
      timeout = static_cast<int>(std::clamp<std::int64_t>(*next, 0, 60 * 1000));
    pollfd input{0, POLLIN, 0};
    const int ready = ::poll(&input, 1, timeout);
    if (ready < 0 && errno == EINTR) {
      if (interrupted) {
        interrupted = 0;
        interrupt();
      }
      continue;
    }
    if (ready > 0) rl_callback_read_char();
  }
  rl_callback_handler_remove();
  sigaction(SIGINT, &previous, nullptr);
  // Nothing recorded is lost by quitting.
  if (const std::string said = recording_.finish(); !said.empty()) feed(said);
  // What the last step printed, when it ended the prompt: a fault, say.
  std::string rest;
  for (std::size_t i = recent_.size() - std::min(unshown_, recent_.size()); i < recent_.size(); ++i)
    rest += recent_[i] + "\n";
  unshown_ = 0;
  write(rest);
  std::fflush(stdout);
  crash_guard::shown();
}

}  // namespace vesk_host
