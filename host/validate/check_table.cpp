/*
 * Holds the fixed list of checks and hands it out by reference, so callers share one table that
 * lives as long as the program.
 */
#include "check_table.h"

#include "checks.h"

namespace vesk_host {

namespace {

// The rows run in this order, so "load" must stay on top. Each row gives the name, the description
// and the function, in the order of check's fields; a new check also needs its declaration in
// checks.h.
const std::vector<check> checks = {
    {"load", "loads the module, creates an object and deletes it", checkLoad},
    {"create-destroy",
     "creates and deletes --cycles objects, and one each with an empty and a missing panel "
     "directory",
     checkCreateDestroy},
    {"kinds-null-data", "callback kinds 1 to 7 with null data", checkKindsNull},
    {"kinds-odd-data", "odd button records, ids, messages and timer ids; odd data for 1, 6 and 7",
     checkKindsOdd},
    {"kinds-outside-1-7", "kinds outside 1 to 7 must return null and send nothing",
     checkKindsOutside},
    {"parent-requests", "requests with and without '=', with parts, empty, null, 64 KiB",
     checkParentRequests},
    {"buffer-protocol", "presses every enabled button, repeatedly, with ticks between",
     checkBufferProtocol},
    {"random-sequence",
     "--steps presses, ticks, requests and kinds 1, 6, 7 from --seed, then deletion", checkRandom},
};

}  // namespace

const std::vector<check>& checkTable() { return checks; }

}  // namespace vesk_host
