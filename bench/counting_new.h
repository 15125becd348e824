#pragma once
// Replaces the global allocation functions with ones that count, so a
// benchmark can report allocations per frame or per byte. Include it from
// exactly one file of a benchmark program.
#include <atomic>
#include <cstdlib>
#include <new>

inline std::atomic<long> g_allocations{0};

namespace counting_new {
inline void* Allocate(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
inline void* AllocateNoThrow(std::size_t n) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
}  // namespace counting_new

void* operator new(std::size_t n) { return counting_new::Allocate(n); }
void* operator new[](std::size_t n) { return counting_new::Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counting_new::AllocateNoThrow(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counting_new::AllocateNoThrow(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
