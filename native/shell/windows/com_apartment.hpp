#pragma once
// The thread's single-threaded COM apartment, which the web view needs: entered once by
// its owner's constructor and left once by its destructor, after everything made in it.

#include <windows.h>
#include <objbase.h>

namespace veltrane::shell::win32 {

class ComApartment {
 public:
  ComApartment() : entered_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComApartment() {
    if (SUCCEEDED(entered_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  // Why it could not be entered (RPC_E_CHANGED_MODE: the thread is in another one).
  HRESULT result() const { return entered_; }
  explicit operator bool() const { return SUCCEEDED(entered_); }

 private:
  HRESULT entered_;
};

}  // namespace veltrane::shell::win32
