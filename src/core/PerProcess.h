// An object of the process that a child forked from it does not share: the child starts with a
// fresh one. For the state of threads the process keeps waiting (parked workers, writers,
// releases), which a forked child does not have.
#pragma once

#include <pthread.h>

namespace mv {

// The process's T, made on first use and kept for the life of the process (its threads may
// use it to the end). In a forked child the parent's is kept reachable, not freed: a lock of it
// may have been held at the fork.
template <typename T>
class PerProcess {
 public:
  static T& Get() { return Current()->value; }

 private:
  struct Node {
    T value;
    Node* parents = nullptr;
  };
  static Node*& Current() {
    static Node* node = [] {
      pthread_atfork(nullptr, nullptr, [] {
        auto* fresh = new Node();
        fresh->parents = Current();
        Current() = fresh;
      });
      return new Node();
    }();
    return node;
  }
};

}  // namespace mv
