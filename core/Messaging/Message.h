// The base of every game message. A message is passed by reference: all handlers of one delivery
// see the same object, and a field changed by one handler is seen by the handlers after it.
#pragma once

namespace Messaging {

class Messenger;

class Message {
 public:
  virtual ~Message() = default;
  /// The messenger the message was most recently sent through; none before the first send.
  Messaging::Messenger* Messenger = nullptr;
};

}  // namespace Messaging
