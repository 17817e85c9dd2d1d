/*
 * Defines the ordering that makes discovered instances unique in a set, and the replace and lookup
 * operations on the text map of a resolved instance.
 */
#include "discovery/zdp/DiscoveryTypes.h"

namespace zdp {

int CompareServiceKeys(const ServiceKey& a, const ServiceKey& b) {
  if (int c = a.name.CompareNoCase(b.name)) return c;
  if (int c = a.type.CompareNoCase(b.type)) return c;
  if (int c = a.domain.CompareNoCase(b.domain)) return c;
  if (a.interfaceIndex != b.interfaceIndex) return a.interfaceIndex < b.interfaceIndex ? -1 : 1;
  return 0;
}

void SetValue(TxtValueMap& map, const NarrowString& key, const WideString& value) {
  // emplace alone would keep an existing entry and its old spelling.
  map.erase(key);
  map.emplace(key, value);
}

WideString ValueOf(const TxtValueMap& map, const char* key) {
  auto it = map.find(NarrowString(key));
  return it == map.end() ? WideString() : it->second;
}

}  // namespace zdp
