#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <chrono>

#include "access_guard.h"
#include "byte_budget.h"
#include "connection_counter.h"
#include "event_hub.h"
#include "plugin_owner.h"
#include "web_server.h"

namespace vesk_host {

// What every connection and event stream shares; outlives them all.
struct connection_context {
  const web_limits& limits;
  std::chrono::milliseconds ping;
  const access_guard& guard;
  plugin_owner& owner;
  event_hub& hub;
  connection_counter& connections;
  byte_budget& budget;
  boost::asio::any_io_executor executor;  // the I/O thread's
  boost::asio::any_io_executor aside;     // a thread for the answers too big for it
};

}  // namespace vesk_host
