// The module's one export.
#include <new>

#include "Quenlor.h"
#include "vesk_factory.h"

vesk_client_callback* load_vesk_client_script(vesk_client_host* host, const char* path) {
  // Out of memory: no object, and nothing constructed.
  return new (std::nothrow) Quenlor(host, path);
}
