#pragma once

#include <type_traits>

// GCC for MinGW lays out vtables the Itanium way: a virtual destructor takes
// two entries (complete, then deleting). A host built with Microsoft's
// compiler expects one, its scalar deleting destructor, so on this build
// entry 0 is written out by hand and the real destructor moves after
// callback. Other builds keep the natural declaration.
#if defined(__MINGW32__) && defined(__i386__) && !defined(_MSC_VER)
#define VESK_MSVC_VTABLE 1
#else
#define VESK_MSVC_VTABLE 0
#endif

// The script object: what load_vesk_client_script returns and the host holds.
// The host calls vtable entry 0 (the destructor) and entry 1 (callback) by
// position, nothing else, so their order is fixed: adding a virtual function
// before callback, or reordering, breaks every host already built.
//
// Lifetime: the host owns the object and ends it with `delete`. The host
// object must outlive that deletion, because the object may still send
// commands from its destructor ("AS").
class vesk_client_callback {
 public:
#if VESK_MSVC_VTABLE
  // Entry 0, what `delete p` calls in such a host. Bit 0 of flags set: destroy,
  // then free the memory with this module's allocator; clear: destroy only.
  // Returns this, as that compiler's own deleting destructors do.
  virtual void* __attribute__((thiscall)) scalarDeletingDestructor(unsigned int flags) {
    if (flags & 1u) {
      delete this;
    } else {
      this->~vesk_client_callback();
    }
    return this;
  }
  // Entry 1; see the natural declaration below.
  virtual char* __attribute__((thiscall)) callback(void* data, int kind) = 0;
  // Entries 2 and 3, for this module's own code (`delete p` here, derived
  // destructors); a host never calls them.
  virtual ~vesk_client_callback() = default;
#else
  // Entry 0.
  virtual ~vesk_client_callback() = default;
  // Entry 1: one event from the host, with one of the callback kinds below,
  // whose comments say what data is and what comes back. Every kind but
  // vesk_kind_parent_request returns null; a kind outside 1 to 7 is ignored
  // and returns null. The host makes one call at a time, on its own thread.
  virtual char* callback(void* data, int kind) = 0;
#endif
};

#if VESK_MSVC_VTABLE
// Overrides are written without the attribute, so they rely on GCC for MinGW
// i686 giving every non-variadic member function __thiscall by default (it
// also refuses an override whose convention differs).
static_assert(std::is_same<decltype(&vesk_client_callback::callback),
                           char* (vesk_client_callback::*)(void*, int)>::value,
              "member functions are not __thiscall by default");
#endif

// The kinds of vesk_client_callback::callback(data, kind).
enum : int {
  // data: a pointer of the host's, passed on unread (the plug-in never looks
  // through it). Result: null.
  vesk_kind_1 = 1,
  // data: a vesk_button_record the host built and owns, valid during this
  // call only (null is ignored). Result: null.
  vesk_kind_button = 2,
  // data: a NUL-terminated request text of the host's ("myParam=abc",
  // "return=all"), or null; valid during this call only. Result: a new
  // NUL-terminated reply that the plug-in allocated, or null when the reply is
  // empty. The host owns it until it hands it back, once, with
  // vesk_kind_release_reply, and frees it by no other means.
  vesk_kind_parent_request = 3,
  // data: not a pointer; the data word itself is the timer id given to "ET".
  // Result: null.
  vesk_kind_timer = 4,
  // data: exactly a pointer that vesk_kind_parent_request returned; the
  // plug-in frees it. Null is ignored. Result: null.
  vesk_kind_release_reply = 5,
  // As vesk_kind_1.
  vesk_kind_6 = 6,
  // As vesk_kind_1.
  vesk_kind_7 = 7,
};
