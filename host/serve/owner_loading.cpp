#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>

#include "bounded_file.h"
#include "host_version.h"
#include "in_process_seam.h"
#include "plugin_owner.h"

// The owner's loading of the module: the copy it runs from, the trial of a
// new one, the files watched for a change, the style sheets, the reload.
namespace vesk_host {

namespace {

constexpr std::size_t maxStyleSheetBytes = 256 * 1024;

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::string styleSheetPath(std::string source) {
  const std::size_t dot = source.rfind('.');
  const std::size_t slash = source.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) source.erase(dot);
  return source + ".css";
}

void plugin_owner::dropObject() {
  clock_.reset();
  if (host_) host_->finish();
  // The destructor can fail too; the object is going either way.
  noteFailure(false);
  host_.reset();
  if (!loadedCopy_.empty()) ::unlink(loadedCopy_.c_str());
  loadedCopy_.clear();
}

bool plugin_owner::load(std::string& error) {
  const std::string copy = folder_.copy(options_.module, error);
  if (copy.empty()) return false;
  if (loads_ > 0) {
    // Tried where a crash costs nothing before the running one goes, so that
    // a module that no longer loads leaves the old one running, whole.
    const std::string why =
        options_.seamApart
            ? tryModuleHere(copy, options_.panelDirectory, options_.seam)
            : tryModuleInChild(copy, options_.panelDirectory, options_.trialTimeout, options_.seam);
    if (!why.empty()) {
      error = fmt::format("{}: {}", options_.module, why);
      replaceAll(error, copy, options_.module);
      ::unlink(copy.c_str());
      return false;
    }
  }
  {
    // Through the seam it is to run in: a DLL, or a module out of process,
    // is not for this process to load.
    seam_options quiet;
    quiet.captureDiagnostics = false;
    std::unique_ptr<plugin_seam> probe =
        options_.seam ? options_.seam(quiet) : makeInProcessSeam(quiet);
    if (!probe->load(copy, error)) {
      replaceAll(error, copy, options_.module);
      ::unlink(copy.c_str());
      return false;
    }
    if (host_) {
      if (recorder_.recording()) stopRecording();
      dropObject();
    }
    loadedCopy_ = copy;
    ++loads_;
    emulator_options settings;
    settings.seam = options_.seam;
    host_ = std::make_unique<emulator>(trace_, settings);
    failureNoted_ = false;
    trace_.line(trace_kind::info,
                fmt::format("vesk-host {}: module {}, panel directory {}", hostVersion,
                            options_.module, options_.panelDirectory));
    host_->load(copy);
  }
  pace_ = std::make_unique<scaled_clock_source>(steady_, options_.speed);
  clock_ = std::make_unique<realtime_clock>(*host_, *pace_);
  const bool made = host_->create(options_.panelDirectory);
  recorder_.reset(host_->panels(), host_->now());
  sheets_.clear();
  readStyleSheets();
  watchedNow_ = watchedFiles();
  watch_.watch(watchedNow_);
  nextLook_ = std::chrono::steady_clock::now() + options_.watchInterval;
  if (!made) {
    error = host_->failure() ? host_->fault() : "the factory returned no object";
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
    const bounded_read read = readBoundedFile(styleSheetPath(p.source), maxStyleSheetBytes);
    if (!read.text && !read.missing)
      trace_.line(trace_kind::warning,
                  fmt::format("style sheet {}: {}; the styles show as their names",
                              styleSheetPath(p.source), read.error));
    sheets_[p.id] = sheet{p.source, read.text};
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
    const bool itFailed = host_ && host_->failure() && host_->fault() == error;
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
  if (!load(error)) loadFailed("reload", error);
  // Whatever this reload did, the next change of any file is looked at.
  watchedNow_ = watchedFiles();
  watch_.watch(watchedNow_);
}

}  // namespace vesk_host
