// A whole session on the panel module, through the emulator as vesk-host
// runs it: the input is the session's lines. The panel keeps the host
// contract, so the emulator must never report a breach, and the deletion
// sends exactly one "AS".
#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "emulator.h"
#include "fuzz_text.h"
#include "session_runner.h"
#include "trace.h"

using namespace vesk_host;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Held open for the whole run, so each input's load is only a lookup.
  if (!dlopen(QUENLOR_MODULE, RTLD_NOW)) fuzzFail(std::string("cannot load ") + QUENLOR_MODULE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string errors;
  trace out([&](trace_kind kind, const std::string& line) {
    if (kind == trace_kind::error) errors += line + "\n";
  });
  emulator host(out);
  fuzzCheck(host.load(QUENLOR_MODULE) && host.create(VESK_PANEL_DIR), "the panel starts");
  session lines(host);
  int number = 0;
  while (!text.empty() && number < 300) {
    const std::size_t end = text.find('\n');
    if (!lines.run(text.substr(0, end), ++number)) break;
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  host.destroy();
  host.finish();
  fuzzCheck(errors.empty(), "the emulator reports a breach:\n" + errors);
  fuzzCheck(host.shutdownNotices() == 1,
            "\"AS\" " + std::to_string(host.shutdownNotices()) + " times");
  return 0;
}
