#pragma once

#include <type_traits>

// GCC for MinGW lays out vtables the Itanium way: a virtual destructor takes
// two entries (complete, then deleting). A host built with
// Microsoft's compiler expects one, its scalar deleting destructor, so on this
// build entry 0 is written out by hand and the real destructor moves after
// callback. Other builds keep the natural declaration.
#if defined(__MINGW32__) && defined(__i386__) && !defined(_MSC_VER)
#define VESK_MSVC_VTABLE 1
#else
#define VESK_MSVC_VTABLE 0
#endif

// The interface a host holds: the object it gets from load_vesk_client_script.
// Binary interface: the host calls vtable entry 0 (the destructor) and entry 1
// (callback), nothing else, so their order is fixed.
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
  // Entry 1. kind 3 returns a reply buffer or null; every other kind returns null.
  virtual char* __attribute__((thiscall)) callback(void* data, int kind) = 0;
  // Entries 2 and 3, for this module's own code (`delete p` here, derived
  // destructors); a host never calls them.
  virtual ~vesk_client_callback() = default;
#else
  virtual ~vesk_client_callback() = default;
  // kind 3 returns a reply buffer or null; every other kind returns null.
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

// Callback kinds.
enum : int {
  vesk_kind_1 = 1,
  vesk_kind_button = 2,
  vesk_kind_parent_request = 3,
  vesk_kind_timer = 4,
  vesk_kind_release_reply = 5,
  vesk_kind_6 = 6,
  vesk_kind_7 = 7,
};
