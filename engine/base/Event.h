// A multicast event: handlers run in the order they were added. Handlers added while the event
// runs wait for the next time; handlers removed meanwhile are skipped. Each handler lives in a
// block of its own, so that it stays put while the list grows during a run: running one copies
// nothing (a copied handler with a large capture would allocate at every call).
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  int Add(Handler handler) {
    int token = nextToken++;
    handlers.push_back({token, std::make_unique<Handler>(std::move(handler))});
    return token;
  }
  void Remove(int token) {
    for (auto& h : handlers)
      if (h.token == token) h.token = 0;
    if (depth == 0) Compact();
  }
  bool Empty() const {
    for (auto& h : handlers)
      if (h.token != 0) return false;
    return true;
  }
  void Invoke(Args... args) {
    ++depth;
    size_t n = handlers.size();
    for (size_t i = 0; i < n; ++i) {
      if (handlers[i].token == 0) continue;
      Handler& h = *handlers[i].handler;  // stays put if the list grows meanwhile
      h(args...);
    }
    if (--depth == 0) Compact();
  }
  void Clear() {
    for (auto& h : handlers) h.token = 0;
    if (depth == 0) handlers.clear();
  }

 private:
  struct Entry {
    int token;
    std::unique_ptr<Handler> handler;
  };
  void Compact() {
    std::erase_if(handlers, [](const Entry& e) { return e.token == 0; });
  }
  std::vector<Entry> handlers;
  int nextToken = 1;
  int depth = 0;
};

}  // namespace engine
