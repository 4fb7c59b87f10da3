/*
 * Passes bytes between each accepted client and its own connection to the target, on one
 * background thread that polls, accepts and pumps in passes. Cut only sets flags under the mutex;
 * the thread picks them up at the start of a later pass and acts on them there. The listener is
 * bound and its port read before the thread starts, so the port is known once the constructor
 * returns.
 */
#include "tests/support/CutProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tests {
namespace {

// Bytes go on as they come: without this, a request forwarded in two pieces waits for the
// receiver's delayed acknowledgement (some 40 ms) between them.
void NoDelay(int s) {
  int yes = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

int ConnectTo(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  NoDelay(s);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

// Moves what `from` has to `to`; false when either side is done.
bool Pump(int from, int to) {
  char buffer[16384];
  // Both directions of a link are tried whichever socket became readable, so reading must not
  // block. An idle socket gives EAGAIN, which counts as still open.
  ssize_t n = ::recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n == 0) return false;
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  for (ssize_t done = 0; done < n;) {
    // A send may take only part: of 1000 bytes with 600 taken, the next turn sends 400 from offset
    // 600. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE.
    ssize_t w = ::send(to, buffer + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
    if (w <= 0) return false;
    done += w;
  }
  return true;
}

}  // namespace

CutProxy::CutProxy(int target) : targetPort(target) {
  listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener, 64);
  // The bind asked for port 0, so the system chose one; read it back.
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  thread = std::thread([this] { Loop(); });
}

CutProxy::~CutProxy() {
  stopping = true;
  // The poll times out after 20 ms, so the thread soon sees the flag. It must end before the
  // sockets it uses are closed.
  thread.join();
  for (Link& l : links) {
    ::close(l.client);
    if (l.server >= 0) ::close(l.server);
  }
  ::close(listener);
}

void CutProxy::Cut(bool on) {
  std::lock_guard lock(mutex);
  if (cut && !on) healed = true;
  cut = on;
}

void CutProxy::Loop() {
  while (!stopping) {
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    bool isCut;
    {
      std::lock_guard lock(mutex);
      isCut = cut;
      if (healed) {
        // Connections that lived through the cut end now, as after a real outage.
        for (Link& l : links) {
          if (!l.cutThrough) continue;
          // Lingering for zero seconds makes close send a reset instead of an orderly end.
          linger reset{1, 0};
          ::setsockopt(l.client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
          ::close(l.client);
          if (l.server >= 0) ::close(l.server);
          l.client = -1;
        }
        std::erase_if(links, [](const Link& l) { return l.client < 0; });
        healed = false;
      }
      for (Link& l : links) {
        if (isCut) l.cutThrough = true;
        // While cut, links stay out of the poll: their unread bytes would wake it at once, over
        // and over.
        if (!isCut) {
          fds.push_back({l.client, POLLIN, 0});
          fds.push_back({l.server, POLLIN, 0});
        }
      }
    }
    ::poll(fds.data(), fds.size(), 20);
    if (fds[0].revents & POLLIN) {
      int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        NoDelay(c);
        // Taken but not answered while cut: the server side is connected once the cut ends.
        int s = isCut ? -1 : ConnectTo(targetPort);
        if (!isCut && s < 0) {
          ::close(c);
        } else {
          std::lock_guard lock(mutex);
          links.push_back({c, s, isCut});
        }
      }
    }
    if (isCut) continue;
    std::lock_guard lock(mutex);
    for (Link& l : links) {
      if (l.server < 0) continue;
      if (!Pump(l.client, l.server) || !Pump(l.server, l.client)) {
        ::close(l.client);
        ::close(l.server);
        l.client = -1;
      }
    }
    std::erase_if(links, [](const Link& l) { return l.client < 0; });
  }
}

}  // namespace tests
