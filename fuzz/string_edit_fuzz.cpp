// Sequences of edits on two strings of each width (assign, append, erase, replace, resize,
// reserve, overwrite, copy, move and swap) against std::basic_string as the model. Short and long
// texts move between the object's own buffer and the heap; after every edit both strings must hold
// the model's text, end in a NUL and have room for it. ASan catches any access outside a buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "vq/zel/StringBase.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool Empty() const { return p_ == end_; }
  uint8_t Byte() { return p_ == end_ ? 0 : *p_++; }
  // A length that is mostly short (the object's own buffer) and sometimes long.
  uint32_t Length() {
    const uint8_t b = Byte();
    return (b & 0x80) != 0 ? (b & 0x7F) * 3u : b % 32u;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

template <class S>
void Check(const S& s, const std::basic_string<typename S::CharType>& model) {
  using C = typename S::CharType;
  if (s.Length() != model.size() || s.Capacity() < s.Length() || s.Data()[s.Length()] != C(0) ||
      model.compare(0, model.size(), s.Data(), s.Length()) != 0) {
    std::abort();
  }
}

template <class S>
void Run(Input& in) {
  using C = typename S::CharType;
  using Model = std::basic_string<C>;
  S strings[2];
  Model models[2];
  auto text = [&in](uint32_t n) {
    Model t;
    const C c = static_cast<C>('a' + in.Byte() % 26);
    for (uint32_t i = 0; i < n; ++i) t.push_back(static_cast<C>(c + i % 3));
    return t;
  };
  for (int step = 0; step < 64 && !in.Empty(); ++step) {
    const uint8_t op = in.Byte();
    const int w = op & 1;
    S& s = strings[w];
    Model& m = models[w];
    switch ((op >> 1) % 11) {
      case 0: {
        const Model t = text(in.Length());
        s.Assign(t.data(), static_cast<uint32_t>(t.size()));
        m = t;
        break;
      }
      case 1: {
        const Model t = text(in.Length());
        s.Append(t.data(), static_cast<uint32_t>(t.size()));
        m += t;
        break;
      }
      case 2: {  // from its own text
        const uint32_t pos = m.empty() ? 0 : in.Byte() % m.size();
        const uint32_t n = in.Byte() % (m.size() - pos + 1);
        s.Append(s.Data() + pos, n);
        m += Model(m, pos, n);
        break;
      }
      case 3: {
        const uint32_t pos = in.Byte() % (m.size() + 1);
        const uint32_t n = in.Byte();
        s.Erase(pos, n, (in.Byte() & 1) != 0);
        m.erase(pos, n);
        break;
      }
      case 4: {
        const uint32_t pos = in.Byte() % (m.size() + 1);
        const uint32_t n = in.Byte() % 8;
        const Model t = text(in.Length());
        s.Replace(pos, n, S(t.data(), static_cast<uint32_t>(t.size())));
        m.replace(pos, n, t);
        break;
      }
      case 5: {
        const uint32_t n = in.Length();
        s.Resize(n, C('z'), (in.Byte() & 1) != 0);
        m.resize(n, C('z'));
        break;
      }
      case 6:
        s.Reserve(in.Length());
        break;
      case 7: {
        const uint32_t n = in.Length();
        C* out = s.ResizeForOverwrite(n);
        m.resize(n, C('y'));
        for (uint32_t i = 0; i < n; ++i) out[i] = m[i];
        break;
      }
      case 8:
        s.Swap(strings[1 - w]);
        m.swap(models[1 - w]);
        break;
      case 9:
        s = std::move(strings[1 - w]);
        m = std::move(models[1 - w]);
        models[1 - w].clear();
        break;
      default: {
        S copy(std::move(s));
        s = copy;  // a copy back
        S other(copy);
        other.Swap(copy);
        break;
      }
    }
    Check(strings[0], models[0]);
    Check(strings[1], models[1]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  if ((in.Byte() & 1) == 0) {
    Run<vq::zel::NarrowString>(in);
  } else {
    Run<vq::zel::WideString>(in);
  }
  return 0;
}
