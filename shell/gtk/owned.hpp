#pragma once
// Sole ownership of one reference to a GLib object or boxed value: the
// reference is given back exactly once, however the owner goes away.
#include <glib-object.h>

#include <utility>

namespace stillwend::shell::gtk {

template <class T, void (*Unref)(T*)>
class Owned {
 public:
  Owned() = default;
  // Takes over a reference the caller already holds.
  explicit Owned(T* pointer) : p_(pointer) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) reset(std::exchange(other.p_, nullptr));
    return *this;
  }
  ~Owned() { reset(); }

  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T* release() { return std::exchange(p_, nullptr); }
  void reset(T* pointer = nullptr) {
    if (T* old = std::exchange(p_, pointer)) Unref(old);
  }

 private:
  T* p_ = nullptr;
};

template <class T>
void UnrefObject(T* object) {
  g_object_unref(object);
}

template <class T>
using Object = Owned<T, &UnrefObject<T>>;

using Variant = Owned<GVariant, &g_variant_unref>;

// Adds a reference of our own to an object someone else owns.
template <class T>
Object<T> Retain(T* object) {
  return Object<T>(static_cast<T*>(g_object_ref(object)));
}

// A floating reference (a fresh widget) becomes ours.
template <class T>
Object<T> Sink(T* object) {
  return Object<T>(static_cast<T*>(g_object_ref_sink(object)));
}

}  // namespace stillwend::shell::gtk
