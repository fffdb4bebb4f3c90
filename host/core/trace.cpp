/*
 * Turns each reported event into one prefixed line and counts warnings, errors and failures on the
 * way. A line goes to the direct output when one is set, otherwise to the sink. The free functions
 * format texts, ids and times for such lines, and the quoting ones share the trace's escape table.
 */
#include "trace.h"

#include <fmt/format.h>

#include "text_escape.h"
#include "trace_output.h"

namespace vesk_host {

std::string_view trace::prefix(trace_kind kind) {
  switch (kind) {
    case trace_kind::call:
      return "> ";
    case trace_kind::command:
      return "  < ";
    case trace_kind::release:
      return "  < (kind 5) ";
    case trace_kind::reply:
      return "  = ";
    case trace_kind::diagnostic:
      return "  debug: ";
    case trace_kind::warning:
      return "  warning: ";
    case trace_kind::error:
      return "  ERROR: ";
    case trace_kind::crash:
      return "  CRASH: ";
    case trace_kind::check:
      return "ok: ";
    case trace_kind::failure:
      return "FAILED: ";
    case trace_kind::info:
      break;
  }
  return "";
}

void trace::line(trace_kind kind, std::string_view text) {
  // Counted before any output is chosen, so the totals hold even with no sink at all.
  if (kind == trace_kind::warning) ++warnings_;
  if (kind == trace_kind::error) ++errors_;
  if (kind == trace_kind::failure) ++failures_;
  if (direct_) {
    direct_->add(prefix(kind), text);
    return;
  }
  if (!target_) return;
  // The outer sink call still holds a reference to line_, so a nested line must not overwrite it.
  if (inSink_) {
    // A sink that traces as well gets a line of its own.
    std::string nested(prefix(kind));
    nested += text;
    target_(kind, nested);
    return;
  }
  line_.assign(prefix(kind));
  line_ += text;
  inSink_ = true;
  target_(kind, line_);
  inSink_ = false;
}

std::string escaped(std::string_view text) { return escapeText(text, traceEscapes); }

void appendEscaped(std::string& out, std::string_view text) {
  appendEscaped(out, text, traceEscapes);
}

void appendQuoted(std::string& out, std::string_view text) {
  out += '"';
  appendEscaped(out, text, traceEscapes);
  out += '"';
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  appendQuoted(out, text);
  return out;
}

void appendShownId(std::string& out, std::string_view id) {
  // Quotes keep an empty id visible and show where an id with blanks ends.
  if (id.empty() || id.find_first_of(" \t") != std::string_view::npos)
    appendQuoted(out, id);
  else
    appendEscaped(out, id);
}

std::string shownId(std::string_view id) {
  std::string out;
  appendShownId(out, id);
  return out;
}

std::string seconds(std::int64_t ms) {
  const char* sign = ms < 0 ? "-" : "";
  // Negating as unsigned also works for the lowest 64-bit value, which has no positive
  // counterpart. For example, -1500 has magnitude 1500 and prints as "-1.500s".
  const std::uint64_t magnitude =
      ms < 0 ? 0 - static_cast<std::uint64_t>(ms) : static_cast<std::uint64_t>(ms);
  return fmt::format("{}{}.{:03}s", sign, magnitude / 1000, magnitude % 1000);
}

}  // namespace vesk_host
