// The bridge's command operations: each builds one command text and passes
// it to the host; "TG" and "XI" replies are copied and handed straight back.
#include <cstring>

#include "command_text.h"
#include "debug_output.h"
#include "vesk_script_helper.h"

namespace {

const char* const mismatchFormat =
    "textGet: value returned \"%1\" was not the value requested \"%2\" (value returned was "
    "\"%3\" from control \"%4\", on panel \"%5\")";

vesk_string copyOf(vesk_text_view text) { return vesk_string(text.data(), text.length()); }

}  // namespace

char* vesk_script_helper::send(const char* text) {
  if (!host) return nullptr;
  return host->command(text, vesk_command_run);
}

void vesk_script_helper::releaseReply(char* reply) {
  host->command(reply, vesk_command_release_reply);
}

bool vesk_script_helper::panelShow(vesk_text_view panel, vesk_text_view file,
                                   vesk_text_view extra) {
  if (!host) return true;
  const vesk_text_view separator = hostPath.length() != 0 ? "/" : "";
  const auto location = command_quoted(hostPath, separator, file);
  if (extra.isEmpty())
    return send(command_text(vesk_verb_panel_show, command_quoted(panel), location).c_str()) !=
           nullptr;
  return send(command_text(vesk_verb_panel_show, command_quoted(panel), location,
                           command_quoted(extra))
                  .c_str()) != nullptr;
}

void vesk_script_helper::textGet(vesk_text_view property, vesk_text_view panel,
                                 vesk_text_view control, vesk_string& result) {
  if (!host) {
    result = "";
    return;
  }
  char* reply = send(command_text(vesk_verb_text_get, command_quoted(panel),
                                  command_quoted(control), command_quoted(property))
                         .c_str());
  if (!reply) {
    result = "";
    return;
  }
  const vesk_string whole(reply);
  releaseReply(reply);

  if (property == "all") {
    result = whole;
    return;
  }
  // The name is what comes before the first "=", the value what follows it;
  // without one the whole reply is the name and the value is empty.
  const char* const text = whole.c_str();
  const char* const equals =
      static_cast<const char*>(std::memchr(text, vesk_command_assign, whole.length()));
  const std::size_t nameLength = equals ? static_cast<std::size_t>(equals - text) : whole.length();
  const vesk_text_view name(text, nameLength);
  if (name == property) {
    result = equals ? vesk_string(equals + 1, whole.length() - nameLength - 1) : vesk_string();
    return;
  }
  debugMessage(mismatchFormat, copyOf(name), copyOf(property), whole, copyOf(control),
               copyOf(panel), "", "", "", "");
  result = "";
}

void vesk_script_helper::timerStart(int id, int interval) {
  if (!host) return;
  if (interval == 0) {
    timerStop(id);
    return;
  }
  send(command_text(vesk_verb_timer, command_number(id), command_number(interval)).c_str());
}

void vesk_script_helper::timerStop(int id) {
  if (!host) return;
  send(command_text(vesk_verb_timer, command_number(id)).c_str());
}

vesk_stringlist vesk_script_helper::controlIdList(vesk_text_view panel, vesk_text_view prefix) {
  if (!host) return vesk_stringlist();
  // Filling the markers in turn puts the prefix into a "%1" or "%2" inside
  // the panel id; joining the pieces gives the same text whenever the panel
  // id holds no "%".
  const bool plain = std::memchr(panel.data(), '%', panel.length()) == nullptr;
  char* reply =
      plain
          ? send(command_text(vesk_verb_control_ids, command_quoted(panel), command_quoted(prefix))
                     .c_str())
          : send(vesk_string(
                     command_text(vesk_verb_control_ids, command_quoted("%1"), command_quoted("%2"))
                         .c_str())
                     .arg(copyOf(panel))
                     .arg(copyOf(prefix)));
  if (!reply) return vesk_stringlist();
  const vesk_string copy(reply);
  vesk_stringlist ids(copy, vesk_command_list_separator);
  releaseReply(reply);
  return ids;
}

void vesk_script_helper::debugMessage(const vesk_string& format, const vesk_string& a1,
                                      const vesk_string& a2, const vesk_string& a3,
                                      const vesk_string& a4, const vesk_string& a5,
                                      const vesk_string& a6, const vesk_string& a7,
                                      const vesk_string& a8, const vesk_string& a9) {
  // Chained arg() gives the k-th argument to the k-th lowest marker present;
  // filling them all in one pass gives the same text, except that a marker
  // inside an argument (a reply holding "%2", say) stays as it is.
  const vesk_string* const args[9] = {&a1, &a2, &a3, &a4, &a5, &a6, &a7, &a8, &a9};
  const char* const f = format;
  bool present[10] = {};
  for (const char* p = f; *p; ++p)
    if (p[0] == '%' && p[1] >= '1' && p[1] <= '9') present[p[1] - '0'] = true;
  const vesk_string* fill[10] = {};
  int rank = 0;
  for (int digit = 1; digit <= 9; ++digit)
    if (present[digit]) fill[digit] = args[rank++];

  vesk_string out;
  const char* start = f;
  for (const char* p = f; *p; ++p) {
    if (p[0] == '%' && p[1] >= '1' && p[1] <= '9') {
      out.append(start, static_cast<std::size_t>(p - start));
      out += *fill[p[1] - '0'];
      ++p;
      start = p + 1;
    }
  }
  out += start;
  vesk_debug_output(out);
}
