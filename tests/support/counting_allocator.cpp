/*
 * Replaces the program's global operator new and delete with versions built on malloc and free.
 * The operator new forms defined here all end in one allocate(), which records the request while
 * counting is on and then serves it, or fails it on demand.
 */
#include "counting_allocator.h"

#include <cstdlib>
#include <new>

namespace {

bool counting = false;
bool failing = false;
std::size_t counted = 0;
std::size_t seenSizes[counting_allocator::sizeRoom];

void* allocate(std::size_t n) {
  if (counting) {
    // The count goes on when the array is full: 70 allocations give a count of 70 and 64 kept
    // sizes.
    if (counted < counting_allocator::sizeRoom) seenSizes[counted] = n;
    ++counted;
  }
  // malloc(0) may return null, which would pass for a failure, so an empty request asks for one
  // byte.
  void* p = failing ? nullptr : std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace counting_allocator {

void start() {
  counted = 0;
  counting = true;
}

std::size_t stop() {
  counting = false;
  return counted;
}

std::vector<std::size_t> sizes() {
  // The vector below allocates through this same counter; left on, it would add its own size to
  // the result being read.
  const bool was = counting;
  counting = false;
  std::vector<std::size_t> out(seenSizes, seenSizes + (counted < sizeRoom ? counted : sizeRoom));
  counting = was;
  return out;
}

void failAll(bool on) { failing = on; }

}  // namespace counting_allocator

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
// The nothrow forms too: a sanitizer runtime would otherwise answer them itself.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept {
  return operator new(n, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
