#pragma once

// The panel host's object, as the plug-in sees it. The host implements it; the
// plug-in only calls command().
//
// Binary layout, fixed by hosts we do not build: command() must be the SECOND
// vtable entry under every compiler, because a host built with Microsoft's
// compiler puts its (scalar deleting) destructor first, which takes one entry
// there. A virtual destructor here would take two entries under GCC and Clang
// and push command() to the third, so the first entry is a plain placeholder
// instead. The plug-in never calls it and never deletes a host, hence the
// protected, non-virtual destructor.
//
// On 32-bit Windows member functions use __thiscall (the object in ECX, the
// callee pops its arguments), which is what GCC for MinGW and Microsoft's
// compiler both emit by default.
class vesk_client_host {
 public:
  // Entry 0: placeholder, never called by the plug-in.
  virtual void reservedEntry() {}
  // Entry 1. kind 0: run the command text (valid during the call only); the
  // result is a reply the host owns, or null. kind 5: take back a reply that
  // an earlier kind-0 call returned; the result is ignored.
  virtual char* command(const char* text, int kind) = 0;

 protected:
  vesk_client_host() = default;
  vesk_client_host(const vesk_client_host&) = default;
  vesk_client_host& operator=(const vesk_client_host&) = default;
  ~vesk_client_host() = default;
};

#if defined(__MINGW32__) && defined(__i386__)
namespace vesk_abi_check {
// Never defined or made: it only fails to compile if the default convention of
// command differs from the host's __thiscall.
struct thiscall_host : vesk_client_host {
  char* __attribute__((thiscall)) command(const char* text, int kind) override;
};
}  // namespace vesk_abi_check
#endif

// Command kinds of vesk_client_host::command().
enum : int {
  vesk_command_run = 0,
  vesk_command_release_reply = 5,
};
