#include "Quenlor.h"

#include "fixed_values.h"

using namespace quenlor;

Quenlor::Quenlor(vesk_client_host* host, const char* path) : vesk_script_helper(host, path) {
  // The controls start as the panel file defines them: nothing else is sent.
  panelShow(panelId, panelFile, "");
}

// The texts go first by member order; the bridge then sends "AS". A running
// prompt timer is deliberately left to the host.
Quenlor::~Quenlor() = default;

int Quenlor::onKind1(const vesk_data_notice&) { return 0; }
