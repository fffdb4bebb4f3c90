#pragma once

// The panel host's object, as a plug-in sees it. The host implements it and
// hands it to load_vesk_client_script; the plug-in only ever calls command().
//
// The vtable order is fixed by hosts we do not build: command() must be the
// SECOND entry under every compiler, because a host built with Microsoft's
// compiler puts its scalar deleting destructor first, one entry there. A
// virtual destructor here would take two entries under GCC and Clang and push
// command() to the third, so entry 0 is a plain placeholder instead. The
// plug-in never calls it and never deletes a host, hence the protected,
// non-virtual destructor.
//
// On 32-bit Windows member functions use __thiscall (the object in ECX, the
// callee pops its arguments), which GCC for MinGW and Microsoft's compiler
// both emit by default; the check at the end of this file keeps it so. On
// 64-bit Windows both use the one calling convention, the object first.
class vesk_client_host {
 public:
  // Entry 0: the host's own; the plug-in never calls it.
  virtual void reservedEntry() {}

  // Entry 1, with one of the command kinds below.
  //
  // vesk_command_run: text is a command of the language in vesk_commands.h
  // ("CE '1' 'Confirm'"), NUL-terminated, valid during the call only. The
  // result is a reply owned by the host, or null; what null means, and
  // whether the reply is handed back, is given there per verb. A "TG" or "XI"
  // reply is copied by the plug-in at once and handed back with
  // vesk_command_release_reply, once, before the call that got it returns;
  // every other reply is never handed back, so it must need no freeing.
  //
  // vesk_command_release_reply: text is exactly a pointer that an earlier
  // vesk_command_run returned; the host frees it. The result is ignored.
  //
  // When: only from inside a call the host made into the plug-in (the factory,
  // callback, the destructor), on that call's thread. The host makes no call
  // into the plug-in while it carries out a command, so a plug-in need not be
  // re-entrant; a plug-in starts no threads, so it takes no locks either.
  // The host throws no exception out of it. [host-thread]
  virtual char* command(const char* text, int kind) = 0;

 protected:
  vesk_client_host() = default;
  vesk_client_host(const vesk_client_host&) = default;
  vesk_client_host& operator=(const vesk_client_host&) = default;
  ~vesk_client_host() = default;
};

// The kinds of vesk_client_host::command(). No other kind is ever sent.
enum : int {
  vesk_command_run = 0,
  vesk_command_release_reply = 5,
};

#if defined(__MINGW32__) && defined(__i386__)
namespace vesk_abi_check {
// Never defined or made: it only fails to compile if the default convention
// of command differs from the host's __thiscall.
struct thiscall_host : vesk_client_host {
  char* __attribute__((thiscall)) command(const char* text, int kind) override;
};
}  // namespace vesk_abi_check
#endif
