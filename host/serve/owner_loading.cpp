#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "bounded_file.h"
#include "host_version.h"
#include "module_copy.h"
#include "plugin_owner.h"

// The owner's loading of the module: the copy it runs from, the trial of a
// new one, the files watched for a change, the style sheets, the reload.
namespace vesk_host {

namespace {

constexpr std::size_t maxStyleSheetBytes = 256 * 1024;

}  // namespace

std::string namedAsGiven(std::string text, const std::string& folder, const std::string& module) {
  if (folder.empty()) return text;
  const std::size_t slash = module.rfind('/');
  const std::string_view base = std::string_view(module).substr(slash + 1);
  // Both forms hold the module's name: most lines (every command) have neither.
  if (text.find(base) == std::string::npos) return text;
  const std::string copied = "-" + std::string(base);
  const auto digitsBack = [&text](std::size_t end) {
    std::size_t at = end;
    while (at > 0 && std::isdigit(static_cast<unsigned char>(text[at - 1]))) --at;
    return at;
  };
  // FOLDER/N-NAME in full, then N-NAME alone (a crash report's frame).
  const std::string inFolder = folder + "/";
  for (std::size_t at = text.find(inFolder); at != std::string::npos;
       at = text.find(inFolder, at)) {
    std::size_t end = at + inFolder.size();
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end > at + inFolder.size() && text.compare(end, copied.size(), copied) == 0) {
      text.replace(at, end + 1 + base.size() - at, module);
      at += module.size();
    } else {
      at = end;
    }
  }
  for (std::size_t at = text.find(copied); at != std::string::npos; at = text.find(copied, at)) {
    const std::size_t begin = digitsBack(at);
    const bool alone =
        begin < at && (begin == 0 || !std::isalnum(static_cast<unsigned char>(text[begin - 1])));
    if (alone) {
      text.replace(begin, at + copied.size() - begin, base);
      at = begin + base.size();
    } else {
      at += copied.size();
    }
  }
  return text;
}

std::string styleSheetPath(std::string source) {
  const std::size_t dot = source.rfind('.');
  const std::size_t slash = source.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) source.erase(dot);
  return source + ".css";
}

void plugin_owner::dropObject() {
  panelsRemade_ = true;
  clock_.reset();
  if (host_) host_->finish();
  // The destructor can fail too; the object is going either way.
  noteFailure(false);
  host_.reset();
  if (!loadedCopy_.empty()) ::unlink(loadedCopy_.c_str());
  loadedCopy_.clear();
}

std::string plugin_owner::asGiven(std::string text) const {
  return namedAsGiven(std::move(text), folder_.path(), options_.module);
}

bool plugin_owner::load(std::string& error, bool trial) {
  const std::string copy = folder_.copy(options_.module, error);
  if (copy.empty()) return false;
  const auto refuse = [&](std::string why) {
    error = asGiven(std::move(why));
    ::unlink(copy.c_str());
    return false;
  };
  emulator_options settings;
  settings.seam = options_.seam;
  settings.changes = &changes_;
  auto next = std::make_unique<emulator>(trace_, settings);
  trace_.line(trace_kind::info, fmt::format("vesk-host {}: module {}, panel directory {}",
                                            hostVersion, options_.module, options_.panelDirectory));
  // The one before keeps running until the new one is loaded.
  if (!next->load(copy)) return refuse(next->loadError());
  // The trial is the new object itself, made in its own runner beside the
  // running one, which goes only once the new one works.
  if (trial) {
    if (!next->create(options_.panelDirectory)) {
      const std::string why =
          next->fault().empty() ? std::string("its factory returned no object") : next->fault();
      next.reset();
      return refuse(fmt::format("{}: {}", options_.module, why));
    }
    trace_.line(trace_kind::info, "the new module made its object; the one before is deleted");
  }
  if (host_) {
    if (recorder_.recording()) stopRecording();
    dropObject();
  }
  loadedCopy_ = copy;
  ++loads_;
  host_ = std::move(next);
  failureNoted_ = false;
  pace_ = std::make_unique<scaled_clock_source>(steady_, options_.speed);
  clock_ = std::make_unique<realtime_clock>(*host_, *pace_);
  const bool made = trial || host_->create(options_.panelDirectory);
  recorder_.reset(host_->panels(), host_->now());
  sheets_.clear();
  panelsRemade_ = true;
  readStyleSheets();
  watchedNow_ = watchedFiles();
  watch_.watch(watchedNow_);
  nextLook_ = std::chrono::steady_clock::now() + options_.watchInterval;
  if (!made) {
    error = host_->failure() ? asGiven(host_->fault()) : "the factory returned no object";
    error_ = error;
    return false;
  }
  error_.clear();
  return true;
}

std::vector<std::string> plugin_owner::watchedFiles() const {
  std::vector<std::string> files{options_.module};
  const auto add = [&files](const std::string& file) {
    if (!file.empty() && std::find(files.begin(), files.end(), file) == files.end())
      files.push_back(file);
  };
  if (host_) {
    for (const panel& p : host_->panels().all()) {
      add(p.source);
      add(styleSheetPath(p.source));
    }
    // A panel file that failed to load is watched too, so that fixing it reloads.
    for (const auto& [id, failure] : host_->interpreter().panelFailures()) {
      add(failure.file);
      add(styleSheetPath(failure.file));
    }
  }
  return files;
}

void plugin_owner::readStyleSheets() {
  if (!host_) return;
  for (const panel& p : host_->panels().all()) {
    const auto known = sheets_.find(p.id);
    if (known != sheets_.end() && known->second.source == p.source) continue;
    bounded_read read = readBoundedFile(styleSheetPath(p.source), maxStyleSheetBytes);
    if (!read.text && !read.missing)
      trace_.line(trace_kind::warning,
                  fmt::format("style sheet {}: {}; the styles show as their names",
                              styleSheetPath(p.source), read.error));
    sheets_[p.id] = sheet{
        p.source, read.text ? std::make_shared<const std::string>(std::move(*read.text)) : nullptr};
    panelsRemade_ = true;
  }
}

std::string plugin_owner::loadFailed(const char* what, const std::string& error) {
  noteFailure();
  std::string why = error;
  if (running()) {
    why += "; the module that was loaded before keeps running";
    error_ = why;
  } else {
    // The fresh plug-in's own failure is in the state already, as its fault.
    const bool itFailed = host_ && host_->failure() && asGiven(host_->fault()) == error;
    error_ = itFailed ? "" : why;
  }
  trace_.line(trace_kind::failure, fmt::format("{}: {}", what, why));
  return why;
}

void plugin_owner::reload(const std::vector<std::string>& changed) {
  std::string names;
  for (const std::string& file : changed) names += (names.empty() ? "" : ", ") + file;
  trace_.line(trace_kind::info, fmt::format("reload: {} changed; loading the module again", names));
  std::string error;
  if (!load(error, true)) loadFailed("reload", error);
  // Whatever this reload did, the next change of any file is looked at.
  watchedNow_ = watchedFiles();
  watch_.watch(watchedNow_);
}

}  // namespace vesk_host
