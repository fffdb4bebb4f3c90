# Fails the 64-bit vtable check when its tools are missing, naming them.
message(FATAL_ERROR
  "vtable_x64 cannot run: not found: ${MISSING}. On Debian: apt-get install "
  "g++-mingw-w64-x86-64 wine64 clang lld (scripts/test.sh installs them).")
