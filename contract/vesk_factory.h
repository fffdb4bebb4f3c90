#pragma once

#include "vesk_client_callback.h"
#include "vesk_client_host.h"

#ifdef _WIN32
#define VESK_EXPORT __declspec(dllexport)
#else
#define VESK_EXPORT __attribute__((visibility("default")))
#endif

// The factory every host looks up by this exact, undecorated name, and a
// module's only export. Every panel module defines it once, as
//
//   extern "C" VESK_EXPORT vesk_client_callback* load_vesk_client_script(
//       vesk_client_host* host, const char* path) {
//     return new (std::nothrow) MyPanel(host, path);
//   }
//
// host: the host's object; the result keeps it and sends commands through it
// until the result is deleted, so it must outlive that deletion. path: the
// directory of the panel files, NUL-terminated, valid during the call only
// (copy it). Result: a new script object owned by the host, or null when none
// could be made (no memory). An exception must not leave it: the host may be
// built with another compiler.
extern "C" VESK_EXPORT vesk_client_callback* load_vesk_client_script(vesk_client_host* host,
                                                                     const char* path);

using vesk_factory_function = vesk_client_callback* (*)(vesk_client_host* host, const char* path);
inline constexpr const char vesk_factory_name[] = "load_vesk_client_script";
