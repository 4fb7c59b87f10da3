// A multicast event: handlers run in the order they were added. Handlers added while the event
// runs wait for the next time; handlers removed meanwhile are skipped.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace engine {

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  int Add(Handler handler) {
    int token = nextToken++;
    handlers.push_back({token, std::move(handler)});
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
      Handler h = handlers[i].handler;  // the vector may grow while it runs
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
    Handler handler;
  };
  void Compact() { std::erase_if(handlers, [](const Entry& e) { return e.token == 0; }); }
  std::vector<Entry> handlers;
  int nextToken = 1;
  int depth = 0;
};

}  // namespace engine
