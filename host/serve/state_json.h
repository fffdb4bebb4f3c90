#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "panel_model.h"
#include "timers.h"

namespace vesk_host {

// The panels and timers as the page and the HTTP API show them.
nlohmann::json panelJson(const panel& shown);
nlohmann::json timersJson(const timer_table& timers, std::int64_t now);

}  // namespace vesk_host
