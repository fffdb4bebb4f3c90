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

}  // namespace

char* vesk_script_helper::send(const char* text) {
  if (!host) return nullptr;
  return host->command(text, vesk_command_run);
}

void vesk_script_helper::releaseReply(char* reply) {
  host->command(reply, vesk_command_release_reply);
}

bool vesk_script_helper::panelShow(const vesk_string& panel, const vesk_string& file,
                                   const vesk_string& extra) {
  command_text text;
  text << "PS '" << panel << "' '";
  if (hostPath.length() != 0) text << hostPath << "/";
  text << file << "'";
  if (extra.length() != 0) text << " '" << extra << "'";
  if (!host) return true;
  return send(text.c_str()) != nullptr;
}

void vesk_script_helper::textPut(const vesk_string& property, const vesk_string& value,
                                 const vesk_string& panel, const vesk_string& control) {
  if (!host) return;
  command_text text;
  text << "TP '" << property << "=" << value << "' '" << panel << "' '" << control << "'";
  send(text.c_str());
}

void vesk_script_helper::textGet(const vesk_string& property, const vesk_string& panel,
                                 const vesk_string& control, vesk_string& result) {
  if (!host) {
    result = "";
    return;
  }
  command_text text;
  text << "TG '" << panel << "' '" << control << "' '" << property << "'";
  char* reply = send(text.c_str());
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
  vesk_string name;
  vesk_string value;
  whole.split("=", name, value);
  if (std::strcmp(name, property) == 0) {
    result = value;
    return;
  }
  debugMessage(mismatchFormat, name, property, whole, control, panel, "", "", "", "");
  result = "";
}

void vesk_script_helper::controlEnable(const vesk_string& panel, const vesk_string& control) {
  if (!host) return;
  command_text text;
  text << "CE '" << panel << "' '" << control << "'";
  send(text.c_str());
}

void vesk_script_helper::controlDisable(const vesk_string& panel, const vesk_string& control) {
  if (!host) return;
  command_text text;
  text << "CD '" << panel << "' '" << control << "'";
  send(text.c_str());
}

void vesk_script_helper::timerStart(int id, int interval) {
  if (!host) return;
  command_text text;
  text << "ET " << id;
  if (interval != 0) text << " " << interval;
  send(text.c_str());
}

void vesk_script_helper::timerStop(int id) {
  if (!host) return;
  command_text text;
  text << "ET " << id;
  send(text.c_str());
}

vesk_stringlist vesk_script_helper::controlIdList(const vesk_string& panel,
                                                  const vesk_string& prefix) {
  const vesk_string text = vesk_string("XI '%1' '%2'").arg(panel).arg(prefix);
  if (!host) return vesk_stringlist();
  char* reply = send(text);
  if (!reply) return vesk_stringlist();
  const vesk_string copy(reply);
  vesk_stringlist ids(copy, ',');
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
