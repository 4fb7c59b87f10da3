// The log: information, warning and error lines, to standard error and to a log file.
// Texts are written verbatim after a level prefix; tests attach a capture sink to read them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace engine {

enum class LogLevel { Info = 0, Warning = 1, Error = 2 };

namespace Log {

void Info(std::string_view text);
void Warning(std::string_view text);
void Error(std::string_view text);
void Write(LogLevel level, std::string_view text);

/// Opens (appends to) a log file in addition to standard error; false when it cannot be opened.
bool OpenFile(const std::string& path);
void CloseFile();
/// Standard error output can be silenced (tests, benchmarks); the file and sinks still receive lines.
void SetConsoleEnabled(bool enabled);
/// Lines at a lower level than this are not written to the console (the file gets everything).
void SetConsoleLevel(LogLevel level);

using Sink = std::function<void(LogLevel, std::string_view)>;
/// Adds a sink that receives every line; returns an id for RemoveSink.
int AddSink(Sink sink);
void RemoveSink(int id);

}  // namespace Log
}  // namespace engine
