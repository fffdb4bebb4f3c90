# Sourced by the scripts in this folder: the Debian packages the Linux build
# needs, and how to tell which of a list are missing. llvm brings
# llvm-symbolizer, which names a crash's source lines; gdb attaches --debug.

linux_packages=(build-essential cmake pkg-config clang-format-14 libgtest-dev libgmock-dev
                libbenchmark-dev libcli11-dev libfmt-dev libreadline-dev nlohmann-json3-dev
                python3 python3-junitparser clang libclang-rt-14-dev valgrind libboost-dev
                llvm gdb)

# The Windows DLL: the cross-compiler (googletest brings the sources built for
# Windows), clang's linker for the Microsoft-ABI test host, and Wine, whose
# wine32 is an i386 package (dpkg --add-architecture i386 first).
windows_packages=(g++-mingw-w64-i686 binutils-mingw-w64-i686 googletest wine wine32:i386 lld)

# The Debian package (cpack -G DEB): dpkg-shlibdeps finds the libraries
# vesk-host links, and CPack tells the ELF files by file(1).
package_packages=(dpkg-dev file)

# The browser tests of the web panel: Debian's Chromium, driven from Node.
browser_packages=(chromium nodejs)

sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"

# Prints the packages among the arguments that are not installed, one a line.
missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

# Installs the packages among the arguments that are missing; fails when apt-get does.
install_missing() {
  local missing
  mapfile -t missing < <(missing_packages "$@")
  ((${#missing[@]})) || return 0
  echo "== installing: ${missing[*]}" >&2
  $sudo_cmd apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >&2
}

# The layout was made with clang-format 14; another version lays some lines
# out otherwise and would fail files that are right. Prints the program to
# use, or says what is needed and fails.
layout_tool() {
  local format version
  format=$(command -v clang-format-14 || command -v clang-format || true)
  version=$("${format:-clang-format}" --version 2>/dev/null || true)
  if [[ ! $version =~ version\ 14\. ]]; then
    echo "the layout needs clang-format 14 (Debian's clang-format-14); found: ${version:-none}" >&2
    return 1
  fi
  echo "$format"
}
