// Small list helpers of the player: a list linked through its objects' own
// `next` members, and the release of plain singly linked lists.
#pragma once

#include <cstdint>

class PlayerCore;

// T has a public `T* next` member and a virtual destructor.
template <class T>
class IntrusiveList {
 public:
  explicit IntrusiveList(PlayerCore* core) : core_(core) {}
  IntrusiveList(const IntrusiveList&) = delete;
  IntrusiveList& operator=(const IntrusiveList&) = delete;

  void push(T* object) {
    object->next = head_;
    head_ = object;
  }
  // Unlinks the object; returns it, or null when it is not in the list.
  T* remove(T* object) {
    for (T** link = &head_; *link; link = &(*link)->next) {
      if (*link == object) {
        *link = object->next;
        object->next = nullptr;
        return object;
      }
    }
    return nullptr;
  }
  void destroyAll() {
    while (T* o = head_) {
      head_ = o->next;
      delete o;
    }
  }

  T* head() const { return head_; }
  // A counter the list's users advance to number the objects they link.
  int32_t& counter() { return counter_; }
  PlayerCore* core() const { return core_; }

 private:
  T* head_ = nullptr;
  int32_t counter_ = 0;
  PlayerCore* core_;
};

// Frees a plain singly linked list (nodes allocated with new, linked through
// `next`) and clears its head.
template <typename Node>
void freeNodeList(Node*& head) {
  while (head) {
    Node* next = head->next;
    delete head;
    head = next;
  }
}
