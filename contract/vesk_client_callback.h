#pragma once

// The vtable a host sees. The host calls entry 0 (the destructor) and entry
// 1 (callback) by position, nothing else, so their order is fixed: a virtual
// function added before callback, or a reordering, breaks every host already
// built.
//
// A host on Windows is built with Microsoft's compiler: entry 0 is its scalar
// deleting destructor, one entry. GCC and Clang for MinGW lay vtables out the
// Itanium way, where a virtual destructor takes two entries (complete, then
// deleting), so on those targets entry 0 is written out by hand and the real
// destructor moves after callback. The hand-written entry is checked for
// MinGW i686 (where members are __thiscall, as that compiler's are) and
// x86_64 (one calling convention, the same for both compilers); any other
// Windows target without Microsoft's ABI stops here rather than build a
// module a host would call through the wrong entry. Everywhere else (Linux,
// Microsoft's compiler) the natural declaration is that target's own layout.
#if defined(_MSC_VER)
#define VESK_MSVC_VTABLE 0
#elif defined(__MINGW32__) && (defined(__i386__) || defined(__x86_64__))
#define VESK_MSVC_VTABLE 1
#elif defined(_WIN32) || defined(__CYGWIN__)
#error \
    "vesk_client_callback.h: on this Windows target the compiler lays out vtables the Itanium way, and entry 0 is laid out by hand for MinGW i686 and x86_64 only; a host built with Microsoft's compiler would call the wrong entry. Build with MinGW-w64 for i686 or x86_64, or with Microsoft's compiler."
#else
#define VESK_MSVC_VTABLE 0
#endif

#if VESK_MSVC_VTABLE
#include <type_traits>
#endif
#if VESK_MSVC_VTABLE && defined(__i386__)
#define VESK_THISCALL __attribute__((thiscall))
#else
#define VESK_THISCALL
#endif

// The script object: what load_vesk_client_script returns and the host holds.
//
// Lifetime: the host owns the object and ends it with `delete`, once, on its
// thread, when no call into the object is running. Every object must be
// deleted before the module is unloaded (its vtable and destructor live in
// the module), and the host object it was made with must stay valid until
// the deletion has returned, because the destructor sends "AS" through it.
// Deletion runs in this order: the panel's own fields are released, then the
// shutdown notice "AS" is sent (vesk_commands.h), then the copy of the panel
// directory is released; last, the module frees the memory with its own
// allocator. Nothing is sent after "AS".
//
// Exceptions: a host built with another compiler cannot catch one, so the
// factory, callback and the destructor throw none on purpose. Only a failed
// allocation (std::bad_alloc, from the string library or new) can leave the
// factory or callback, and on Windows that ends the host's process; one
// inside the destructor calls std::terminate.
class vesk_client_callback {
 public:
#if VESK_MSVC_VTABLE
  // Entry 0, what `delete p` calls in a host built with Microsoft's compiler.
  // Bit 0 of flags set: destroy, then free the memory with this module's
  // allocator; clear: destroy only. Returns this, as that compiler's own
  // deleting destructors do. [host-thread]
  virtual void* VESK_THISCALL scalarDeletingDestructor(unsigned int flags) {
    if (flags & 1u) {
      delete this;
    } else {
      this->~vesk_client_callback();
    }
    return this;
  }
  // Entry 1; see the natural declaration below. [host-thread]
  virtual char* VESK_THISCALL callback(void* data, int kind) = 0;
  // Entries 2 and 3, for this module's own code (`delete p` here, derived
  // destructors); a host never calls them.
  virtual ~vesk_client_callback() = default;
#else
  // Entry 0: destroys the object (see Lifetime above). [host-thread]
  virtual ~vesk_client_callback() = default;
  // Entry 1: one event from the host, with one of the callback kinds below,
  // whose comments say what data is and what comes back. Every kind but
  // vesk_kind_parent_request returns null; a kind outside 1 to 7 is ignored
  // and returns null. May be called any number of times between the factory
  // and the deletion; while it runs, the object may send commands
  // (vesk_client_host::command). [host-thread]
  virtual char* callback(void* data, int kind) = 0;
#endif
};

#if VESK_MSVC_VTABLE
// Overrides are written without the attribute, so they rely on GCC for MinGW
// i686 giving every non-variadic member function __thiscall by default (it
// also refuses an override whose convention differs). On x86_64 there is one
// convention, and this holds as it must.
static_assert(std::is_same<decltype(&vesk_client_callback::callback),
                           char* (vesk_client_callback::*)(void*, int)>::value,
              "member functions are not __thiscall by default");
#endif

// The kinds of vesk_client_callback::callback(data, kind). The host calls
// with them in any order; none needs another to have come first.
enum : int {
  // A notice of the host's whose data the plug-in passes on unread: data is
  // a pointer of the host's (or null), never looked through; the bridge hands
  // it to onKind1. Result: null.
  vesk_kind_host_notice_1 = 1,
  // A press of a button the host shows: data is a vesk_button_record the host
  // built and owns, valid during this call only (null is ignored). The host
  // sends none for a disabled control. Result: null.
  vesk_kind_button = 2,
  // A request of the parent ("myParam=abc", "return=all"): data is a
  // NUL-terminated text of the host's, or null; valid during this call only.
  // Result: a new NUL-terminated reply that the plug-in allocated, or null
  // when the reply is empty. The host owns it until it hands it back, once,
  // with vesk_kind_release_reply, and frees it by no other means.
  vesk_kind_parent_request = 3,
  // A tick of a timer started with "ET": data is not a pointer; the data word
  // itself is the timer id. Result: null.
  vesk_kind_timer = 4,
  // data: exactly a pointer that vesk_kind_parent_request returned; the
  // plug-in frees it. Null is ignored. Result: null.
  vesk_kind_release_reply = 5,
  // As vesk_kind_host_notice_1; the bridge hands it to onKind6.
  vesk_kind_host_notice_6 = 6,
  // As vesk_kind_host_notice_1; the bridge hands it to onKind7.
  vesk_kind_host_notice_7 = 7,

  // The former names of the host notices, kept for code that uses them.
  vesk_kind_1 = vesk_kind_host_notice_1,
  vesk_kind_6 = vesk_kind_host_notice_6,
  vesk_kind_7 = vesk_kind_host_notice_7,
};
