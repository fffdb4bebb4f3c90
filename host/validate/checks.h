#pragma once

namespace vesk_host {

class check_context;

// The checks, in groups: the object's life, the callback kinds, parent
// requests, and sequences of presses and ticks.
void checkLoad(check_context& c);
void checkCreateDestroy(check_context& c);
void checkKindsNull(check_context& c);
void checkKindsOdd(check_context& c);
void checkKindsOutside(check_context& c);
void checkParentRequests(check_context& c);
void checkBufferProtocol(check_context& c);
void checkRandom(check_context& c);

}  // namespace vesk_host
