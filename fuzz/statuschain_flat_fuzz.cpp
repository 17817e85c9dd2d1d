// StatusChain Unflatten from arbitrary bytes. Reading must either succeed, with the cursor inside
// the input and a chain that flattens and reads back to itself, or throw one of the library's
// exceptions with the chain (code, message, nested statuses, and the very same storage) and the
// cursor exactly as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vq/zel/StatusChain.h"
#include "vq/zel/exception.h"

namespace {

using vq::zel::StatusChain;
using vq::zel::StatusItem;
using vq::zel::WideString;

bool SameMessage(const WideString* a, const WideString* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return *a == *b;
}

bool Same(const StatusChain& a, const StatusChain& b) {
  if (a.GetCode() != b.GetCode() || !SameMessage(a.GetMessage(), b.GetMessage())) return false;
  const auto* x = a.GetNested();
  const auto* y = b.GetNested();
  if (x == nullptr || y == nullptr) return x == y;
  if (x->Size() != y->Size()) return false;
  for (uint32_t i = 0; i < x->Size(); ++i) {
    if ((*x)[i].GetCode() != (*y)[i].GetCode() ||
        !SameMessage((*x)[i].GetMessage(), (*y)[i].GetMessage())) {
      return false;
    }
  }
  return true;
}

StatusChain Original() {
  StatusChain chain;
  chain.SetCode(-12);
  chain.CreateMessage(L"original \u00E9");
  chain.PushSelf();
  chain.EnsureNested().PushBack(StatusItem(3, nullptr));
  return chain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const StatusChain original = Original();
  StatusChain chain(original);
  const WideString* message = chain.GetMessage();
  const auto* nested = chain.GetNested();
  const uint8_t* cursor = data;
  try {
    chain.Unflatten(cursor, data + size);
  } catch (const vq::zel::exception::Exception&) {
    if (cursor != data || !Same(chain, original) || chain.GetMessage() != message ||
        chain.GetNested() != nested) {
      std::abort();
    }
    return 0;
  }
  if (cursor < data || cursor > data + size) std::abort();

  std::vector<uint8_t> again(chain.FlattenedSize());
  uint8_t* out = again.data();
  chain.Flatten(out, again.data() + again.size());
  if (out != again.data() + again.size()) std::abort();
  StatusChain back;
  const uint8_t* in = again.data();
  back.Unflatten(in, again.data() + again.size());
  if (in != again.data() + again.size() || !Same(back, chain)) std::abort();
  return 0;
}
