#pragma once

#include "vesk_client_callback.h"
#include "vesk_client_host.h"

#ifdef _WIN32
#define VESK_EXPORT __declspec(dllexport)
#else
#define VESK_EXPORT __attribute__((visibility("default")))
#endif

// The factory every host looks up by this exact, undecorated name, and the
// module's only export. Returns a new script object bound to host (which must
// outlive it: deleting the object sends "AS" through it), or null when no
// memory is left. path is the directory of the panel files.
extern "C" VESK_EXPORT vesk_client_callback* load_vesk_client_script(vesk_client_host* host,
                                                                     const char* path);
