#pragma once
// Owners of GLib and GObject references: the reference goes with the owner, on every path
// out of a scope, unless release() hands it on.

#include <glib-object.h>

#include <utility>

namespace veltrane::shell::gtk {

template <class T, auto Unref>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller holds (a full one, or a floating one to sink later).
  explicit Ref(T* p) : p_(p) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ~Ref() { reset(); }

  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T* release() { return std::exchange(p_, nullptr); }
  void reset() {
    if (p_) Unref(std::exchange(p_, nullptr));
  }

 private:
  T* p_ = nullptr;
};

inline void unref_object(gpointer object) { g_object_unref(object); }

template <class T>
using ObjectRef = Ref<T, unref_object>;
using BytesRef = Ref<GBytes, g_bytes_unref>;

}  // namespace veltrane::shell::gtk
