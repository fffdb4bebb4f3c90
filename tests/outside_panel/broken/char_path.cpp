// A factory taking char*: a C++ overload of its own, never exported.
#include <new>

#include "Beacon.h"

vesk_client_callback* load_vesk_client_script(vesk_client_host* host, char* path) {
  return new (std::nothrow) Beacon(host, path);
}
