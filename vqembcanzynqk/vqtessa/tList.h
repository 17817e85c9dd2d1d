// An intrusive doubly linked list, as the framework's waiter and request lists use it. A link that
// is in no list has null pointers, so "still queued" is a plain test. Objects kept in a list carry
// their link as their first member, so a link converts back to its object.
#pragma once

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

struct tListLink {
  tListLink* next;
  tListLink* prev;
};

// A list head is a link that points at itself when the list is empty.
inline void listInitialize(tListLink* head) {
  head->next = head;
  head->prev = head;
}
inline bool listEmpty(const tListLink* head) { return head->next == head; }
inline bool listQueued(const tListLink* link) { return link->next != nullptr; }
inline void listAppend(tListLink* head, tListLink* link) {
  link->prev = head->prev;
  link->next = head;
  head->prev->next = link;
  head->prev = link;
}
inline void listUnlink(tListLink* link) {
  link->prev->next = link->next;
  link->next->prev = link->prev;
  link->next = nullptr;
  link->prev = nullptr;
}

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
