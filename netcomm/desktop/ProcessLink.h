// The process-wide desktop link object: created by the first export that needs it, destroyed by
// QMT_NetworkCommunication_Unreserve, and created anew by the next export after that.
//
// Creation and destruction are serialised: two threads' first calls make one object (a second one
// could not bind the ports and would leak). Every caller holds a LinkUse while it calls the object,
// and Destroy waits until the last use has ended before it deletes the object, so an export never
// runs on a freed object. Destroy must not be called while the calling thread holds a LinkUse.
//
// The decoder's TCP threads reach the object through DecoderEventCallback with Use(nullptr), which
// never creates one: a callback during Unreserve would otherwise re-create the object being
// destroyed, or wait for Destroy while Destroy waits for that thread to end.
#pragma once

#include "netcomm/desktop/NetworkCommunication.h"

class LinkUse {
 public:
  LinkUse() = default;
  ~LinkUse();
  LinkUse(LinkUse&& other) noexcept : link_(other.link_) { other.link_ = nullptr; }
  LinkUse& operator=(LinkUse&&) = delete;
  LinkUse(const LinkUse&) = delete;
  LinkUse& operator=(const LinkUse&) = delete;

  explicit operator bool() const { return link_ != nullptr; }
  NetworkCommunication* operator->() const { return link_; }
  NetworkCommunication* get() const { return link_; }

 private:
  friend class ProcessLink;
  explicit LinkUse(NetworkCommunication* link) : link_(link) {}
  NetworkCommunication* link_ = nullptr;
};

class ProcessLink {
 public:
  // The object, held for the life of the result. When none exists: created with *createWith, or
  // none returned for a null createWith.
  static LinkUse Use(const NetworkCommunication::Settings* createWith);
  // Destroys the object when one exists (after its uses have ended); true when it did.
  static bool Destroy();
  static bool Exists();
};
