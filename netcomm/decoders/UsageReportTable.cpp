/*
 * Keeps one feature text per usage key and turns the table into a report line of bounded length.
 * put stores a text and, when the total grows too large, shortens the longer ones; line hands the
 * map to ComposeUsageLine, which first reserves space for the entries and then divides the rest
 * among their texts. Both divide space through ShareRoom. featureBytes_ mirrors the text lengths
 * in the map, so a change to a text must update it too.
 */
#include "netcomm/decoders/UsageReportTable.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "netcomm/decoders/TcpMessages.h"

namespace {

// The length of an entry without its feature text: letters, instance, ":context".
size_t WrappingSize(uint32_t key) {
  const uint32_t resource = (key >> 8) & 0xFF;
  const uint32_t instance = (key >> 16) & 0xFF;
  const uint32_t context = key >> 24;
  auto digits = [](uint32_t n) -> size_t { return n >= 100 ? 3 : n >= 10 ? 2 : 1; };
  // Must count exactly what ComposeUsageLine appends, or the line could pass its bound. The '#' of
  // a resource above 103 takes one character. ">Z255:255" gives 2 + 3 + 4 = 9; parentheses are
  // charged separately, as ShareRoom's overhead.
  size_t size = (resource >= 52 && resource < 104) ? 2 : 1;
  size += digits(instance);
  if (context != 0) size += 1 + digits(context);
  return size;
}

// False, with '#' appended, for a resource that has no letters.
bool AppendResource(std::string& line, uint32_t resource) {
  if (resource < 26) {
    line += static_cast<char>('A' + resource);
  } else if (resource < 52) {
    line += static_cast<char>('a' + (resource - 26));
  } else if (resource < 78) {
    line += '>';
    line += static_cast<char>('A' + (resource - 52));
  } else if (resource < 104) {
    line += '>';
    line += static_cast<char>('a' + (resource - 78));
  } else {
    line += '#';
    return false;
  }
  return true;
}

}  // namespace

uint32_t UsageReportKey(int32_t resource, uint8_t instance, uint8_t context) {
  // The mask keeps a large or negative resource out of the instance bits: 256 becomes 0 and -1
  // becomes 255.
  return ((static_cast<uint32_t>(resource) & 0xFFu) << 8) |
         (static_cast<uint32_t>(instance) << 16) | (static_cast<uint32_t>(context) << 24);
}

std::vector<size_t> ShareRoom(const std::vector<std::string_view>& texts, size_t overhead,
                              size_t budget) {
  std::vector<size_t> order(texts.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return texts[a].size() < texts[b].size(); });
  std::vector<size_t> kept(texts.size(), 0);
  size_t left = budget;
  size_t remaining = texts.size();
  for (size_t i : order) {
    // Shortest first, so the shares only grow and what one text leaves goes to the longer ones.
    const size_t share = left / remaining--;
    // With ASCII texts of 10, 100 and 100 bytes, overhead 2 and budget 120, the first share is 40
    // and the short text keeps all 10, leaving 108. The next two shares are 54 each, so both long
    // texts keep 52.
    if (texts[i].empty() || share <= overhead) continue;
    const size_t length = nTcpMessages::CutUtf8(texts[i], share - overhead).size();
    if (length == 0) continue;
    kept[i] = length;
    left -= length + overhead;
  }
  return kept;
}

void UsageReportTable::put(uint32_t key, std::string_view feature) {
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    if (entries_.size() >= kMaxEntries) return;
    it = entries_.emplace(key, std::string()).first;
  }
  // The old text leaves the total before the new one is measured, so a replacement is not counted
  // twice.
  featureBytes_ -= it->second.size();
  std::string().swap(it->second);
  if (featureBytes_ <= kMaxFeatureBytes / 2) level_ = kMaxFeatureBytes;
  feature = nTcpMessages::CutUtf8(feature, level_);
  if (featureBytes_ + feature.size() > kMaxStoredFeatureBytes) {
    // The texts share the room, the new one with the others: the longest are cut to one level.
    std::vector<std::string*> stored;
    std::vector<std::string_view> texts;
    for (auto& entry : entries_) {
      if (entry.first == key || entry.second.empty()) continue;
      stored.push_back(&entry.second);
      texts.push_back(entry.second);
    }
    // The new text goes last, so kept.back() is its share and the other indexes match stored.
    texts.push_back(feature);
    const std::vector<size_t> kept = ShareRoom(texts, 0, kMaxFeatureBytes);
    // The level becomes the longest length that any text was cut to. Stored texts of 60000, 60000
    // and a new one of 20000 exceed the limit of 131036; the new one stays whole, the others drop
    // to 22759, and so does level_.
    level_ = 0;
    for (size_t i = 0; i < stored.size(); ++i) {
      if (kept[i] == stored[i]->size()) continue;
      level_ = std::max(level_, kept[i]);
      // A new string of the cut size: cutting in place would keep the larger allocation.
      std::string cut(*stored[i], 0, kept[i]);
      featureBytes_ -= stored[i]->size() - kept[i];
      stored[i]->swap(cut);
    }
    if (kept.back() != feature.size()) level_ = std::max(level_, kept.back());
    feature = feature.substr(0, kept.back());
  }
  std::string kept(feature);
  featureBytes_ += kept.size();
  it->second.swap(kept);
}

size_t UsageReportTable::featureCapacity() const {
  size_t capacity = 0;
  for (const auto& entry : entries_) capacity += entry.second.capacity();
  return capacity;
}

std::string UsageReportTable::line() const {
  uint32_t invalid = 0;
  std::string line = ComposeUsageLine(entries_, &invalid);
  for (uint32_t i = 0; i < invalid; ++i) std::printf("Warning: invalid resource ID\n");
  return line;
}

void UsageReportTable::clear() {
  entries_.clear();
  featureBytes_ = 0;
  level_ = kMaxFeatureBytes;
}

std::string ComposeUsageLine(const std::map<uint32_t, std::string>& entries,
                             uint32_t* invalidResources) {
  char number[32];
  std::snprintf(number, sizeof number, "V%d", 1);
  std::string line = number;
  // The entries that fit without their texts come first; their texts share the room left.
  size_t room = UsageReportTable::kMaxReportLine - line.size();
  std::vector<uint32_t> keys;
  std::vector<std::string_view> texts;
  for (const auto& entry : entries) {
    const size_t wrapping = WrappingSize(entry.first);
    // Checked before the subtraction, since room is unsigned and would wrap.
    if (wrapping > room) break;
    room -= wrapping;
    keys.push_back(entry.first);
    texts.push_back(entry.second);
  }
  const std::vector<size_t> kept = ShareRoom(texts, 2, room);
  uint32_t invalid = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    const uint32_t key = keys[i];
    if (!AppendResource(line, (key >> 8) & 0xFF)) ++invalid;
    std::snprintf(number, sizeof number, "%d", static_cast<int>((key >> 16) & 0xFF));
    line += number;
    if ((key >> 24) != 0) {
      std::snprintf(number, sizeof number, ":%d", static_cast<int>(key >> 24));
      line += number;
    }
    // ShareRoom charges nothing for a length of 0, so the parentheses must be left out too.
    // Resource 30, instance 4, context 2 and text "arm" give "e4:2(arm)".
    if (kept[i] != 0) {
      line += '(';
      line.append(texts[i].data(), kept[i]);
      line += ')';
    }
  }
  if (invalidResources != nullptr) *invalidResources = invalid;
  return line;
}
