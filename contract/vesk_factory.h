#pragma once

#include "vesk_client_callback.h"
#include "vesk_client_host.h"
#include "vesk_commands.h"
#include "vesk_contract_version.h"

#ifdef _WIN32
#define VESK_EXPORT __declspec(dllexport)
#else
#define VESK_EXPORT __attribute__((visibility("default")))
#endif

// Threads. Every entry of this contract is tagged [host-thread]: it is
// called on the host's thread, the one that called the factory, one call at
// a time; the plug-in never calls into the host from any other thread and
// starts no threads of its own, so neither side takes a lock. The host makes
// no call into the plug-in while one of the plug-in's commands is being
// carried out, so a plug-in need not be re-entrant.
//
// A module's life, as a host drives it:
//   1. load the module (dlopen, LoadLibrary); its start-up does nothing but,
//      on Windows, turn off the per-thread notifications;
//   2. optionally read its contract version (vesk_contract_version.h) and
//      refuse a module of another major;
//   3. look up load_vesk_client_script, the module's only export, and call
//      it once per panel;
//   4. call callback on each object any number of times;
//   5. delete every object (vesk_client_callback.h, Lifetime);
//   6. only then unload the module: an object outliving it would be called
//      into code that is gone.

// The factory every host looks up by this exact, undecorated name, and a
// module's only export. Every panel module defines it once, as
//
//   extern "C" VESK_EXPORT vesk_client_callback* load_vesk_client_script(
//       vesk_client_host* host, const char* path) {
//     return new (std::nothrow) MyPanel(host, path);
//   }
//
// Makes one new script object bound to host. The module keeps no state
// outside its objects, so each call makes an independent object.
// When: after the module is loaded; may be called again for another panel.
// The new object may already send commands (usually "PS") during this call.
// host: the host's object, not owned; the result keeps it and sends commands
// through it until the result has been deleted, so it must stay valid until
// then. Null gives an object that sends nothing. path: the directory of the
// panel files, NUL-terminated, valid during the call only (the object keeps a
// copy). Result: a new script object owned by the host, which deletes it; or
// null when none could be made (no memory), and then no object exists and
// nothing was sent. Exceptions: as for callback (vesk_client_callback.h).
// [host-thread]
extern "C" VESK_EXPORT vesk_client_callback* load_vesk_client_script(vesk_client_host* host,
                                                                     const char* path);

using vesk_factory_function = vesk_client_callback* (*)(vesk_client_host* host, const char* path);
inline constexpr const char vesk_factory_name[] = "load_vesk_client_script";
