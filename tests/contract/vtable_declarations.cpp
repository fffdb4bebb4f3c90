// The contract's vtables and the factory, compiled for other targets by the
// tests contract_target.*; they need no standard header there.
#include "vesk_factory.h"
