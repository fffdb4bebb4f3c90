#ifndef VESK_CONTRACT_VERSION_H
#define VESK_CONTRACT_VERSION_H

// The version of the contract in this folder: the two vtables, the records,
// the callback and command kinds and the command language (vesk_commands.h).
// Macros only, so that a resource script, a C host and a build script can
// read them as well as C++.
//
// MAJOR changes when anything a built host or module relies on changes: an
// entry, a record's layout, a kind's or a verb's meaning or form. A host
// refuses a module whose major differs from its own, before calling the
// factory. MINOR grows when something is added that the other side may ignore
// (a new kind a module answers with null, a new verb a host reports as
// unknown); a host accepts any minor of its major.
//
// How a host reads it without calling into the module (the factory stays the
// module's only export, and no record gains a field):
//   - a Windows DLL: its version record (VS_VERSION_INFO) has the string value
//     "VeskContract", VESK_CONTRACT_VERSION_TEXT, in block "040904b0"; read it
//     with GetFileVersionInfo and VerQueryValue;
//   - an ELF module: a note of owner "vesk" and type VESK_CONTRACT_NOTE_TYPE
//     in its PT_NOTE segment, whose descriptor is VESK_CONTRACT_VERSION_TEXT
//     with its NUL (readelf -n shows it).
// Both are written by the panel kit (vesk_add_panel) into every module it
// builds; a module built otherwise may carry neither, and then its version
// is unknown.
#define VESK_CONTRACT_VERSION_MAJOR 1
#define VESK_CONTRACT_VERSION_MINOR 0
#define VESK_CONTRACT_VERSION_TEXT "1.0"

// Major and minor in one number, for comparing: major * 65536 + minor.
#define VESK_CONTRACT_VERSION ((VESK_CONTRACT_VERSION_MAJOR << 16) | VESK_CONTRACT_VERSION_MINOR)

#define VESK_CONTRACT_NOTE_OWNER "vesk"
#define VESK_CONTRACT_NOTE_TYPE 1

#endif
