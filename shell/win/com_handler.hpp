#pragma once
// A WebView2 completion or event handler from a function: the SDK's handler
// interfaces each have one Invoke, and mingw-w64 has no WRL to make them.
#include <atomic>
#include <functional>
#include <utility>

#include "shell/win/webview2.hpp"

namespace stillwend::shell::win {

template <class Interface, class... Args>
class Handler final : public Interface {
 public:
  Handler(const IID& iid, std::function<HRESULT(Args...)> invoke) : iid_(iid), invoke_(std::move(invoke)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, iid_) || IsEqualIID(riid, IID_IUnknown)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return invoke_(args...); }

 private:
  IID iid_;
  std::atomic<ULONG> refs_{1};
  std::function<HRESULT(Args...)> invoke_;
};

// A COM reference held for its lifetime.
template <class T>
class Com {
 public:
  Com() = default;
  explicit Com(T* owned) : p_(owned) {}  // takes over a reference already counted
  Com(const Com& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  Com(Com&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Com& operator=(Com other) {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Com() {
    if (p_) p_->Release();
  }
  static Com Retain(T* p) {
    if (p) p->AddRef();
    return Com(p);
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** put() {
    *this = Com();
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// A handler made from a function, handed over with its first reference.
template <class Interface, class... Args, class F>
Com<Interface> MakeHandler(const IID& iid, F invoke) {
  return Com<Interface>(new Handler<Interface, Args...>(iid, std::function<HRESULT(Args...)>(std::move(invoke))));
}

}  // namespace stillwend::shell::win
