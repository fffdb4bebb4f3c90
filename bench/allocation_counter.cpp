/*
 * Replaces the global new and delete operators with malloc and free, and counts the requests made
 * between start() and stop(). The forms of new end in allocate(), which raises the shared count
 * only while counting is on; frees are not counted.
 */
#include "allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {
bool counting = false;
std::size_t counted = 0;

void* allocate(std::size_t n) {
  if (counting) ++counted;
  // malloc(0) may return null, which would read here as out of memory, so a size of 0 asks for 1
  // byte.
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
}  // namespace

void allocation_counter::start() {
  counted = 0;
  counting = true;
}

std::size_t allocation_counter::stop() {
  counting = false;
  return counted;
}

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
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
