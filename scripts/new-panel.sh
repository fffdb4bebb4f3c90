#!/usr/bin/env bash
# Writes panels/NAME: a panel class, its factory, a panel file, one session
# test and the vesk_add_panel call, ready to build, pass its session and
# validate. The next configure picks the folder up.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
  echo "usage: scripts/new-panel.sh NAME" >&2
  echo "  NAME: the panel's class and module name, a capital letter then letters and digits" >&2
  echo "  (e.g. Tally); the panel is written to panels/NAME" >&2
}
if [ $# -ne 1 ] || [ "$1" = -h ] || [ "$1" = --help ]; then
  usage
  [ $# -eq 1 ] && exit 0
  exit 2
fi
name=$1
if ! [[ $name =~ ^[A-Z][A-Za-z0-9]*$ ]]; then
  echo "new-panel.sh: \"$name\" is not a panel name: use a capital letter then letters and digits" >&2
  exit 2
fi
dir="$root/panels/$name"
if [ -e "$dir" ]; then
  echo "new-panel.sh: panels/$name already exists; choose another name or remove it first" >&2
  exit 1
fi

mkdir -p "$dir/sessions"

cat >"$dir/$name.h" <<EOF
#pragma once

#include "vesk_parent_parameters.h"
#include "vesk_script_helper.h"

// The $name panel: "Toggle" turns the lamp "Lamp" on and off; the host may
// give it a caption, a parameter it keeps and reports (onParentRequest).
class $name : public vesk_script_helper {
 public:
  $name(vesk_client_host* host, const char* path);

  void onButton(const vesk_button_notice& notice) override;
  int onKind1(const vesk_data_notice& notice) override;
  vesk_string onParentRequest(const vesk_parent_notice& notice) override;
  void onTimer(int id) override;

  static constexpr const char* panelId = "1";
  static constexpr const char* panelFile = "$name.vesk_ui";

  bool lampOn = false;
  // What the host sets and reads back, each declared in the constructor.
  vesk_parent_parameters parameters;
};
EOF

cat >"$dir/$name.cpp" <<EOF
#include "$name.h"

$name::$name(vesk_client_host* host, const char* path) : vesk_script_helper(host, path) {
  parameters.keep("caption");
  panelShow(panelId, panelFile, "");
}

void $name::onButton(const vesk_button_notice& notice) {
  if (notice.panel() != panelId) return;
  if (notice.control() == "Toggle") {
    lampOn = !lampOn;
    textPut("value", lampOn ? "1" : "0", panelId, "Lamp");
  }
}

// The bridge ignores the result.
int $name::onKind1(const vesk_data_notice&) { return 0; }

// The host sets and reads the panel's parameters, here the one "caption"
// (parameters.value("caption")), and asks what the panel offers: the
// parameters answer it all (vesk_parent_parameters.h).
vesk_string $name::onParentRequest(const vesk_parent_notice& notice) {
  return parameters.answer(notice);
}

// This panel starts no timer: stop any that ticks.
void $name::onTimer(int id) { timerStop(id); }
EOF

cat >"$dir/module.cpp" <<EOF
// The module's one export.
#include <new>

#include "$name.h"
#include "vesk_factory.h"

vesk_client_callback* load_vesk_client_script(vesk_client_host* host, const char* path) {
  return new (std::nothrow) $name(host, path);
}
EOF

cat >"$dir/$name.vesk_ui" <<EOF
# The $name panel, loaded into panel "1".
# One control a line: KIND ID LABEL STATE [NAME=VALUE]...
button  Toggle  "Toggle"  enabled
value   Lamp    "Lamp"    enabled  value=0
EOF

cat >"$dir/sessions/toggle.session" <<EOF
# "Toggle" lights the lamp, and puts it out again.
press Toggle
expect Lamp value=1
press Toggle
expect Lamp value=0
# The host's parameter requests: the caption is kept and read back as set.
request return=all expect caption=
request caption=Studio expect null
request return=caption expect caption=Studio
request return=all expect caption=Studio
request return=other expect null
request _commands expect caption=[value]
request _events expect notify=*
EOF

cat >"$dir/CMakeLists.txt" <<EOF
vesk_add_panel($name
  SOURCES $name.cpp module.cpp
  PANEL_FILES $name.vesk_ui
  SESSIONS sessions/toggle.session
  VERSION 1.0.0.0
  DESCRIPTION "$name panel")
EOF

echo "wrote panels/$name: $name.h, $name.cpp, module.cpp, $name.vesk_ui, sessions/toggle.session, CMakeLists.txt"
echo "next: cmake --preset dev && cmake --build --preset dev -j2 && ctest --preset dev -R '\\.$name(\\.|\$)'"
