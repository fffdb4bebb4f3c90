// The module's one export.
#include <new>

#include "Probe.h"
#include "vesk_factory.h"

// Null when the allocation fails; the constructor then never runs.
vesk_client_callback* load_vesk_client_script(vesk_client_host* host, const char* path) {
  return new (std::nothrow) Probe(host, path);
}
