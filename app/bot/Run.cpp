/*
 * Ends a bot's run early and writes its log lines.
 */
#include "app/bot/Run.h"

#include <cstdarg>
#include <cstdio>

#include "engine/base/Log.h"

namespace bot {

void Run::GiveUp(std::string reason) {
  // Logged before the move below takes `reason`, whatever Verbose says.
  engine::Log::Error("autoplay: " + reason);
  Failure = std::move(reason);
  GaveUp = true;
  Finished = true;
}

void Run::Say(const char* format, ...) const {
  if (!Verbose) return;
  char text[320];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 319 characters.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  engine::Log::Info(text);
}

}  // namespace bot
