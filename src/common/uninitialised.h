// An allocator whose new elements are left uninitialised: for buffers of
// plain numbers whose every entry is written before it is read. Large
// buffers then get their pages on first write, on whichever thread writes
// them, instead of being cleared on one thread first.
#pragma once

#include <memory>
#include <new>
#include <utility>

template <typename T>
struct Uninitialised : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = Uninitialised<U>;
  };
  Uninitialised() = default;
  template <typename U>
  Uninitialised(const Uninitialised<U>&) {}
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0)
      ::new (static_cast<void*>(p)) U;
    else
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
