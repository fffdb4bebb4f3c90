#pragma once

namespace vesk_host {

// The report protocol between the child and the parent: one "key: text" a
// line on the report descriptor.
namespace report_key {
constexpr const char* call = "call";                 // a call is about to be made
constexpr const char* reason = "reason";             // why the check failed
constexpr const char* failedCall = "failcall";       // the call of the first failure
constexpr const char* info = "info";                 // what a passing check did
constexpr const char* warning = "warning";           // shown even when it passes
constexpr const char* notCarriedOut = "notcarried";  // a command, when not --strict
constexpr const char* trace = "trace";
constexpr const char* crash = "crash";  // how the plug-in crashed, with its place
constexpr const char* created =
    "created";  // the factory made an object               // a trace line
}  // namespace report_key

}  // namespace vesk_host
