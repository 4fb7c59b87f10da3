/*
 * Sends each line to standard error, an optional file and the registered sinks. The settings, the
 * file and the sink list live in one State, and its mutex guards every access to them. Info,
 * Warning and Error go through Write, which prints under the lock but calls the sinks after
 * releasing it.
 */
#include "engine/base/Log.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace engine::Log {
namespace {

struct State {
  std::mutex mutex;  // lines can come from the online platform's reply thread
  std::FILE* file = nullptr;
  bool console = true;
  LogLevel consoleLevel = LogLevel::Info;
  std::vector<std::pair<int, Sink>> sinks;
  int nextSink = 1;
};

State& S() {
  static State* state = new State();  // never destroyed: usable from static destructors
  return *state;
}

const char* Prefix(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "[info] ";
    case LogLevel::Warning: return "[warning] ";
    case LogLevel::Error: return "[error] ";
  }
  return "";
}

}  // namespace

void Write(LogLevel level, std::string_view text) {
  State& s = S();
  std::vector<Sink> sinks;
  {
    std::lock_guard lock(s.mutex);
    if (s.console && level >= s.consoleLevel) {
      // The view need not end in a zero, so its length is passed along.
      std::fprintf(stderr, "%s%.*s\n", Prefix(level), static_cast<int>(text.size()), text.data());
    }
    if (s.file) {
      std::fprintf(s.file, "%s%.*s\n", Prefix(level), static_cast<int>(text.size()), text.data());
      // Flushed per line, so lines already written aren't lost in the program's buffer if it
      // crashes.
      std::fflush(s.file);
    }
    if (s.sinks.empty()) return;
    sinks.reserve(s.sinks.size());
    // Copied so that the sinks run without the lock: a sink may then log or add and remove sinks
    // without deadlocking on the mutex. In return, a sink removed meanwhile can still receive this
    // line, so what it captures must outlive such a call.
    for (auto& [id, sink] : s.sinks) sinks.push_back(sink);
  }
  for (auto& sink : sinks) sink(level, text);
}

void Info(std::string_view text) { Write(LogLevel::Info, text); }
void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
void Error(std::string_view text) { Write(LogLevel::Error, text); }

bool OpenFile(const std::string& path) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  // The earlier file is closed first, so if the new one can't be opened, no file is written until
  // a later OpenFile succeeds.
  if (s.file) std::fclose(s.file);
  s.file = std::fopen(path.c_str(), "a");
  return s.file != nullptr;
}

void CloseFile() {
  State& s = S();
  std::lock_guard lock(s.mutex);
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
}

void SetConsoleEnabled(bool enabled) {
  std::lock_guard lock(S().mutex);
  S().console = enabled;
}

void SetConsoleLevel(LogLevel level) {
  std::lock_guard lock(S().mutex);
  S().consoleLevel = level;
}

int AddSink(Sink sink) {
  std::lock_guard lock(S().mutex);
  // Taken from a counter, not from the list position, so removing one sink leaves the other ids
  // valid.
  int id = S().nextSink++;
  S().sinks.emplace_back(id, std::move(sink));
  return id;
}

// An unknown id is ignored.
void RemoveSink(int id) {
  std::lock_guard lock(S().mutex);
  auto& v = S().sinks;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it->first == id) {
      v.erase(it);
      return;
    }
  }
}

}  // namespace engine::Log
