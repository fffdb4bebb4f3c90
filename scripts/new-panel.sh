#!/usr/bin/env bash
# Writes a new panel: a panel class, its factory, a panel file, one session
# test and the vesk_add_panel call, ready to build, pass its session and
# validate. In this tree it goes to panels/NAME, which the next configure picks
# up; with --standalone (and always when installed, as vesk-new-panel) it is a
# repository of its own that builds against the installed package.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
# A clone has the kit's sources; the installed command sits in <prefix>/bin.
installed=""
[ -f "$root/cmake/kit/VeskPanels.cmake" ] || installed=1
if [ -n "$installed" ]; then
  me=vesk-new-panel
  default_prefix=$root
else
  me=scripts/new-panel.sh
  default_prefix=/usr
fi
# The panel's vesk_add_panel call and a repository's own build and test
# command, installed with the kit.
if [ -n "$installed" ]; then
  source "$root/share/vesk_panels/standalone-panel.sh"
else
  source "$root/cmake/kit/standalone-panel.sh"
fi

usage() {
  if [ -z "$installed" ]; then
    echo "Usage: bash scripts/new-panel.sh NAME"
    echo "       bash scripts/new-panel.sh --standalone [--prefix PREFIX] DIR NAME"
  else
    echo "Usage: vesk-new-panel [--standalone] [--prefix PREFIX] DIR NAME"
  fi
  cat <<END
  NAME          the panel's class and module name: a capital letter, then letters
                and digits (e.g. Studio)
  --standalone  write a repository of its own in DIR (a new or empty folder):
                CMakeLists.txt with find_package(vesk_panels), presets "so" and
                "dll", the panel, a session file and test.sh, which builds
                NAME.so and NAME.dll and runs their sessions and validate --strict
                (the DLL under Wine), with JUnit reports for CI
  --prefix P    where the vesk-panels package is installed, for --standalone
                (default: $default_prefix)
  -h, --help    show this help
END
  if [ -z "$installed" ]; then
    echo "Without --standalone the panel is written to panels/NAME of this tree."
  fi
}

standalone=$installed
prefix=$default_prefix
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help)
      usage
      exit 0
      ;;
    --standalone) standalone=1 ;;
    --prefix)
      if [ $# -lt 2 ]; then
        echo "$me: --prefix needs a folder" >&2
        exit 2
      fi
      prefix=$2
      shift
      ;;
    -*)
      echo "$me: no option $1 (see $me --help)" >&2
      exit 2
      ;;
    *) args+=("$1") ;;
  esac
  shift
done
wanted=1
[ -z "$standalone" ] || wanted=2
if [ ${#args[@]} -ne "$wanted" ]; then
  usage >&2
  exit 2
fi
name=${args[$((wanted - 1))]}
if ! [[ $name =~ ^[A-Z][A-Za-z0-9]*$ ]]; then
  echo "$me: \"$name\" is not a panel name: use a capital letter then letters and digits" >&2
  exit 2
fi
if [ -n "$standalone" ]; then
  dir=${args[0]}
  if [ -e "$dir" ] && [ -n "$(ls -A -- "$dir")" ]; then
    echo "$me: $dir is not empty; give a new or empty folder" >&2
    exit 1
  fi
  if [ ! -f "$prefix/share/vesk_panels/vesk-mingw-w64-i686.cmake" ]; then
    echo "$me: no vesk-panels package in $prefix (no share/vesk_panels there); install it" \
      "(see the README) or name its prefix with --prefix" >&2
    exit 1
  fi
  prefix=$(cd "$prefix" && pwd)
  mkdir -p -- "$dir"
  dir=$(cd "$dir" && pwd)
else
  dir="$root/panels/$name"
  if [ -e "$dir" ]; then
    echo "$me: panels/$name already exists; choose another name or remove it first" >&2
    exit 1
  fi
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

if [ -z "$standalone" ]; then
  panel_call "$name" >"$dir/CMakeLists.txt"

  echo "wrote panels/$name: $name.h, $name.cpp, module.cpp, $name.vesk_ui, sessions/toggle.session, CMakeLists.txt"
  echo "next: cmake --preset dev && cmake --build --preset dev -j2 --target vesk-host $name && ctest --preset dev -R '\\.$name(\\.|\$)'"
  exit 0
fi

write_standalone "$dir" "$name" "$prefix"
quoted=$(printf '%q' "$dir")
echo "wrote $dir: the panel $name in a repository of its own, built against $prefix"
echo "next: cd $quoted && bash test.sh"
