// The engine's rings: doubly linked circular lists whose head is a link of
// its own. New members go in at the head, so a ring read from a file holds
// its members in the reverse of their file order.
#pragma once

#include <cstddef>

struct RingLink {
  RingLink* next = nullptr;
  RingLink* prev = nullptr;
};

inline void RingInit(RingLink* head) { head->next = head->prev = head; }
inline bool RingEmpty(const RingLink* head) { return head->next == head; }
inline void RingInsertHead(RingLink* head, RingLink* link) {
  link->next = head->next;
  link->prev = head;
  head->next->prev = link;
  head->next = link;
}
inline void RingUnlink(RingLink* link) {
  link->prev->next = link->next;
  link->next->prev = link->prev;
  link->next = link->prev = nullptr;
}
// The object that holds `link` at member offset `offset`.
template <typename T>
inline T* RingOwner(RingLink* link, size_t offset) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(link) - offset);
}
