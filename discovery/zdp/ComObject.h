// Reference counting in the manner of a COM object, for the browse event handler: IUnknown's three
// operations over an interlocked count kept in a virtual base.
//
// CVQComObject<Base> derives from Base and from CVQComObjectRootEx<ThreadModel> (virtual), and
// implements IUnknown. It starts with count 0; its creator takes the first reference with AddRef,
// and the Release that brings the count to 0 deletes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

namespace zdp {

using HRESULT = int32_t;
constexpr HRESULT kS_OK = 0;
constexpr HRESULT kE_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT kE_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT kE_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);

struct InterfaceId {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

inline bool operator==(const InterfaceId& a, const InterfaceId& b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 && std::memcmp(a.data4, b.data4, 8) == 0;
}

// {00000000-0000-0000-C000-000000000046}
constexpr InterfaceId kIID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IUnknown {
 public:
  virtual HRESULT QueryInterface(const InterfaceId& iid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  // The table's fourth slot: takes two arguments, does nothing, answers 0.
  virtual HRESULT Reserved(void* first, void* second) = 0;

 protected:
  ~IUnknown() = default;
};

class CVQComObjectRootBase {
 protected:
  std::atomic<int32_t> refCount_{0};
};

// Interlocked operations without a lock of their own.
struct CVQComMultiThreadModelNoCS {
  static int32_t Increment(std::atomic<int32_t>& v) { return v.fetch_add(1, std::memory_order_acq_rel) + 1; }
  static int32_t Decrement(std::atomic<int32_t>& v) { return v.fetch_sub(1, std::memory_order_acq_rel) - 1; }
};

template <class ThreadModel>
class CVQComObjectRootEx : public CVQComObjectRootBase {
 protected:
  int32_t InternalAddRef() { return ThreadModel::Increment(refCount_); }
  int32_t InternalRelease() { return ThreadModel::Decrement(refCount_); }
};

template <class Base>
class CVQComObject final : public Base,
                           public IUnknown,
                           public virtual CVQComObjectRootEx<CVQComMultiThreadModelNoCS> {
 public:
  CVQComObject() = default;
  virtual ~CVQComObject() = default;

  HRESULT QueryInterface(const InterfaceId& iid, void** object) override {
    if (object == nullptr) return kE_POINTER;
    if (iid == kIID_IUnknown) {
      AddRef();
      *object = static_cast<IUnknown*>(this);
      return kS_OK;
    }
    *object = nullptr;
    return kE_NOINTERFACE;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(this->InternalAddRef()); }
  uint32_t Release() override {
    int32_t count = this->InternalRelease();
    if (count == 0) delete this;
    return static_cast<uint32_t>(count);
  }
  HRESULT Reserved(void*, void*) override { return 0; }
};

}  // namespace zdp
