// Vec: a std::vector that leaves new elements of plain rows uninitialised on resize, so that arrays read
// from the cache or filled in parallel are not first zeroed in a pass of their own.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvarin::world {

template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() noexcept = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T>
using Vec = std::vector<T, DefaultInitAllocator<T>>;

}  // namespace kelvarin::world
