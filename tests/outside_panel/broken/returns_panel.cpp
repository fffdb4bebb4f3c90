// A factory returning the panel's own type, which the host would not expect.
#include <new>

#include "Beacon.h"

Beacon* load_vesk_client_script(vesk_client_host* host, const char* path) {
  return new (std::nothrow) Beacon(host, path);
}
