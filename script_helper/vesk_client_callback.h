#pragma once

// The interface a host holds: the object it gets from load_vesk_client_script.
// Binary interface: the host calls vtable entry 0 (the destructor) and entry 1
// (callback), nothing else, so their order is fixed.
class vesk_client_callback {
 public:
  virtual ~vesk_client_callback() = default;
  // kind 3 returns a reply buffer or null; every other kind returns null.
  virtual char* callback(void* data, int kind) = 0;
};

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
