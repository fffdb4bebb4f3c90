/*
 * Writes the finished report as JUnit XML: one suite with the run's options as properties and a
 * test case per check. A failed check becomes a failure element, a crash or a timeout an error,
 * and a skipped check a skipped element; a passed one gets none of them. Text that may hold markup
 * is gathered raw and escaped once, as it is put into the document.
 */
#include <fmt/format.h>

#include "host_version.h"
#include "report.h"
#include "text_escape.h"

namespace vesk_host {

namespace {

std::string xml(const std::string& text) { return escapeText(text, xmlEscapes); }

// Ends each line with a newline, the last one too; no lines give an empty text.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace

void writeJunitReport(const validate_report& report, std::ostream& out) {
  const validate_options& o = *report.options;
  // Counted here because report.failed holds failures and errors together, while JUnit wants them
  // apart.
  int failures = 0;
  int errors = 0;
  for (const check_result& c : report.checks) {
    if (c.status == check_status::fail) ++failures;
    if (c.status == check_status::crash || c.status == check_status::timeout) ++errors;
  }
  // Serves both the outer element and its only suite. Ten checks with one failure, one timeout and
  // two skipped give tests 10, failures 1, errors 1 and skipped 2.
  const std::string counts =
      fmt::format("tests=\"{}\" failures=\"{}\" errors=\"{}\" skipped=\"{}\" time=\"{:.3f}\"",
                  report.checks.size(), failures, errors, report.skipped, report.seconds);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out << fmt::format("<testsuites name=\"vesk-host validate\" {}>\n", counts);
  out << fmt::format("  <testsuite name=\"{}\" {}>\n", xml("validate " + o.module), counts);
  out << "    <properties>\n";
  // The first pair spells out its type, and the bare braces after it take theirs from it.
  for (const auto& [name, value] : {std::pair<const char*, std::string>{"version", hostVersion},
                                    {"module", o.module},
                                    {"panelDirectory", o.panelDirectory},
                                    {"seed", std::to_string(o.seed)},
                                    {"steps", std::to_string(o.steps)},
                                    {"cycles", std::to_string(o.cycles)},
                                    {"strict", o.strict ? "true" : "false"}})
    out << fmt::format("      <property name=\"{}\" value=\"{}\"/>\n", name, xml(value));
  out << "    </properties>\n";
  for (const check_result& c : report.checks) {
    out << fmt::format(
        "    <testcase name=\"{}\" classname=\"vesk-host.validate\" time=\"{:.3f}\">\n",
        xml(c.name), c.seconds);
    // The body is used only by a failure or an error. It holds the reason again, then the details,
    // the call, the options that repeat the check and the trace, and must stay unescaped until
    // then, or its marks would be escaped twice.
    std::string body = c.reason + "\n";
    for (const std::string& d : c.details) body += d + "\n";
    if (!c.call.empty()) body += "during: " + c.call + "\n";
    body += fmt::format("repeat with: --check {} --seed {}\n", c.name, o.seed);
    if (!c.trace.empty()) body += "trace:\n" + joined(c.trace);
    switch (c.status) {
      case check_status::pass:
        break;
      case check_status::fail:
        out << fmt::format("      <failure type=\"fail\" message=\"{}\">{}</failure>\n",
                           xml(c.reason), xml(body));
        break;
      // Both are errors to JUnit; the type attribute, "crash" or "timeout", tells them apart.
      case check_status::crash:
      case check_status::timeout:
        out << fmt::format("      <error type=\"{}\" message=\"{}\">{}</error>\n",
                           statusName(c.status), xml(c.reason), xml(body));
        break;
      case check_status::skipped:
        out << fmt::format("      <skipped message=\"{}\"/>\n", xml(c.reason));
        break;
    }
    // What the check itself has to say goes to system-out. The plug-in's output goes to
    // system-err, whichever stream it was written to, as the child joins the two.
    std::string standardOut = c.info.empty() ? "" : c.info + "\n";
    for (const std::string& w : c.warnings) standardOut += "warning: " + w + "\n";
    if (!standardOut.empty())
      out << fmt::format("      <system-out>{}</system-out>\n", xml(standardOut));
    if (!c.output.empty())
      out << fmt::format("      <system-err>{}</system-err>\n", xml(joined(c.output)));
    out << "    </testcase>\n";
  }
  out << "  </testsuite>\n</testsuites>\n";
}

}  // namespace vesk_host
