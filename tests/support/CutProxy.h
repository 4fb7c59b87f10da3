// A TCP proxy on the loopback address that a test can cut: while cut, it passes no byte either
// way and takes new connections without answering them (as a network that drops every packet
// does: senders wait out their time-outs), and when the cut ends it resets the connections that
// lived through it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tests {

class CutProxy {
 public:
  /// Listens on a free loopback port and forwards to 127.0.0.1:`targetPort`.
  explicit CutProxy(int targetPort);
  ~CutProxy();
  CutProxy(const CutProxy&) = delete;
  CutProxy& operator=(const CutProxy&) = delete;

  int Port() const { return port; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port); }
  void Cut(bool cut);

 private:
  struct Link {
    int client = -1;
    int server = -1;
    bool cutThrough = false;  // was open during a cut
  };
  void Loop();

  int targetPort;
  int listener = -1;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  bool cut = false;
  bool healed = false;
  std::vector<Link> links;
  std::thread thread;
};

}  // namespace tests
