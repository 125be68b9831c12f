#pragma once
// The WebView2 SDK's header for mingw-w64, and the little COM support that WRL would give
// an MSVC build: interface ids by type, an owning interface pointer and callback objects.

#include <windows.h>

#include <WebView2.h>

#include "common/exception_barrier.hpp"

#include <atomic>
#include <functional>
#include <tuple>
#include <utility>

namespace veltrane::shell::win32 {

// mingw's MIDL_INTERFACE attaches no uuid to the type, so __uuidof does not link; the
// header's IID_ constants are named here per interface instead.
template <class I>
const IID& iid_of();

#define VELTRANE_WV2_IID(I)       \
  template <>                     \
  inline const IID& iid_of<I>() { \
    return IID_##I;               \
  }
VELTRANE_WV2_IID(IUnknown)
VELTRANE_WV2_IID(ICoreWebView2)
VELTRANE_WV2_IID(ICoreWebView2_2)
VELTRANE_WV2_IID(ICoreWebView2_3)
VELTRANE_WV2_IID(ICoreWebView2_4)
VELTRANE_WV2_IID(ICoreWebView2Environment)
VELTRANE_WV2_IID(ICoreWebView2Environment2)
VELTRANE_WV2_IID(ICoreWebView2Environment3)
VELTRANE_WV2_IID(ICoreWebView2Environment4)
VELTRANE_WV2_IID(ICoreWebView2Environment5)
VELTRANE_WV2_IID(ICoreWebView2EnvironmentOptions)
VELTRANE_WV2_IID(ICoreWebView2Controller)
VELTRANE_WV2_IID(ICoreWebView2Controller2)
VELTRANE_WV2_IID(ICoreWebView2Controller3)
VELTRANE_WV2_IID(ICoreWebView2Controller4)
VELTRANE_WV2_IID(ICoreWebView2Settings)
VELTRANE_WV2_IID(ICoreWebView2Settings2)
VELTRANE_WV2_IID(ICoreWebView2Settings3)
VELTRANE_WV2_IID(ICoreWebView2Settings4)
VELTRANE_WV2_IID(ICoreWebView2Settings5)
VELTRANE_WV2_IID(ICoreWebView2WebResourceRequest)
VELTRANE_WV2_IID(ICoreWebView2WebResourceResponse)
VELTRANE_WV2_IID(ICoreWebView2WebResourceRequestedEventArgs)
VELTRANE_WV2_IID(ICoreWebView2WebMessageReceivedEventArgs)
VELTRANE_WV2_IID(ICoreWebView2NavigationStartingEventArgs)
VELTRANE_WV2_IID(ICoreWebView2NewWindowRequestedEventArgs)
VELTRANE_WV2_IID(ICoreWebView2DownloadStartingEventArgs)
VELTRANE_WV2_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler)
VELTRANE_WV2_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler)
VELTRANE_WV2_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler)
VELTRANE_WV2_IID(ICoreWebView2WebResourceRequestedEventHandler)
VELTRANE_WV2_IID(ICoreWebView2WebMessageReceivedEventHandler)
VELTRANE_WV2_IID(ICoreWebView2NavigationStartingEventHandler)
VELTRANE_WV2_IID(ICoreWebView2SourceChangedEventArgs)
VELTRANE_WV2_IID(ICoreWebView2SourceChangedEventHandler)
VELTRANE_WV2_IID(ICoreWebView2NewWindowRequestedEventHandler)
VELTRANE_WV2_IID(ICoreWebView2DownloadStartingEventHandler)
VELTRANE_WV2_IID(ICoreWebView2ProcessFailedEventArgs)
VELTRANE_WV2_IID(ICoreWebView2ProcessFailedEventArgs2)
VELTRANE_WV2_IID(ICoreWebView2ProcessFailedEventHandler)
VELTRANE_WV2_IID(ICoreWebView2BrowserProcessExitedEventArgs)
VELTRANE_WV2_IID(ICoreWebView2BrowserProcessExitedEventHandler)
VELTRANE_WV2_IID(ICoreWebView2ContentLoadingEventArgs)
VELTRANE_WV2_IID(ICoreWebView2ContentLoadingEventHandler)
#undef VELTRANE_WV2_IID

// An owned reference to a COM object.
template <class T>
class Com {
 public:
  Com() = default;
  Com(std::nullptr_t) {}
  // Takes a reference that the caller already holds (an out parameter's).
  static Com adopt(T* p) {
    Com c;
    c.p_ = p;
    return c;
  }
  // Adds a reference of its own.
  static Com share(T* p) {
    if (p) p->AddRef();
    return adopt(p);
  }
  Com(const Com& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  Com(Com&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Com& operator=(Com o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Com() { reset(); }

  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out parameters: drops what it held.
  T** put() {
    reset();
    return &p_;
  }

  // Another interface of the same object; empty when it has none.
  template <class U>
  Com<U> as() const {
    U* u = nullptr;
    if (p_) p_->QueryInterface(iid_of<U>(), reinterpret_cast<void**>(&u));
    return Com<U>::adopt(u);
  }

 private:
  T* p_ = nullptr;
};

// The IUnknown part of an object implementing the interfaces Is (each with its bases).
template <class... Is>
class ComObject : public Is... {
 public:
  virtual ~ComObject() = default;

  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(static_cast<first_t*>(this));
    } else if (!find(riid, out)) {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }

 protected:
  // A class implementing a derived interface answers for its bases by overriding this.
  virtual bool find(REFIID riid, void** out) { return (find_one<Is>(riid, out) || ...); }

 private:
  using first_t = std::tuple_element_t<0, std::tuple<Is...>>;
  template <class I>
  bool find_one(REFIID riid, void** out) {
    if (!IsEqualIID(riid, iid_of<I>())) return false;
    *out = static_cast<I*>(this);
    return true;
  }
  std::atomic<ULONG> refs_{1};
};

// A callback object for one of the SDK's handler interfaces (a single Invoke method with
// two arguments), calling a function. Made with one reference, which the caller owns.
template <class I, class F>
class Callback;

template <class I, class A, class B>
class Callback<I, HRESULT (STDMETHODCALLTYPE I::*)(A, B)> final : public ComObject<I> {
 public:
  explicit Callback(std::function<HRESULT(A, B)> fn) : fn_(std::move(fn)) {}
  // The runtime calls this: nothing may unwind into its frames.
  HRESULT STDMETHODCALLTYPE Invoke(A a, B b) override {
    return guarded("a WebView2 event or completion handler", [&] { return fn_ ? fn_(a, b) : S_OK; });
  }

 private:
  std::function<HRESULT(A, B)> fn_;
};

template <class I, class Fn>
Com<I> callback(Fn&& fn) {
  return Com<I>::adopt(new Callback<I, decltype(&I::Invoke)>(std::forward<Fn>(fn)));
}

}  // namespace veltrane::shell::win32
