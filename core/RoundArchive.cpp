/*
 * Keeps one round file per course in a folder and replaces it only with a round of more points.
 * Keep and Load hand their file work to one worker, while PathOf and Has run on the caller's
 * thread. Files go through Round::Encode and Round::Decode, and a failure ends in a warning and no
 * round, not in an error for the caller.
 */
#include "core/RoundArchive.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/Round.h"
#include "engine/base/Files.h"
#include "engine/base/Log.h"

namespace Level {
namespace {

// A course ID as part of a file name: letters, digits, '-', '_' and '.' pass, anything else
// (authored data, but a name must never leave its folder) becomes '_'.
std::string FileSafe(const std::string& id) {
  std::string out;
  // A leading '.' is replaced too: "../x" becomes "_._x".
  for (unsigned char c : id)
    out += (std::isalnum(c) || c == '-' || c == '_' || (c == '.' && !out.empty())) ? static_cast<char>(c) : '_';
  return out.empty() ? std::string("_") : out;
}

// A missing file is the normal case and gives null silently; one that is there but cannot be read
// or decoded also gives null, with a warning.
std::shared_ptr<const Round> Read(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return nullptr;
  auto bytes = engine::ReadWholeFile(path);
  if (!bytes) {
    engine::Log::Warning("A kept round cannot be read: " + bytes.ErrorMessage());
    return nullptr;
  }
  auto round = Round::Decode(bytes.Value());
  if (!round) {
    engine::Log::Warning(path + ": a kept round cannot be read: " + round.ErrorMessage());
    return nullptr;
  }
  return std::make_shared<const Round>(std::move(round.Value()));
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  const std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The call stands left of `&& ok` here and below so that it runs even after a failed write;
  // otherwise the file would stay open.
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

}  // namespace

RoundArchive::RoundArchive(std::string f) : folder(std::move(f)) {}

// Jobs posted by Keep use `this`, so they must not outlive the archive.
RoundArchive::~RoundArchive() { worker.Stop(); }

std::string RoundArchive::PathOf(const std::string& courseID) const {
  return (std::filesystem::path(folder) / ("level_" + FileSafe(courseID) + ".round")).string();
}

// Tests presence only: it can be true for a file Load cannot decode, and false while a Keep is
// still waiting.
bool RoundArchive::Has(const std::string& courseID) const {
  std::error_code ec;
  return std::filesystem::exists(PathOf(courseID), ec);
}

void RoundArchive::Keep(std::shared_ptr<const Round> round) {
  if (!round) return;
  worker.Post([this, round] {
    const std::string path = PathOf(round->CourseID);
    // Comparing inside the job sets the round against the file as it is when the job runs. On
    // equal points the kept round stays.
    if (auto kept = Read(path); kept && kept->Result.TotalPoints >= round->Result.TotalPoints) return;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!WriteWhole(path, round->Encode()))
      engine::Log::Warning("The best round of course " + round->CourseID + " cannot be kept in " + path);
  });
}

engine::Task<std::shared_ptr<const Round>> RoundArchive::Load(const std::shared_ptr<engine::DispatchQueue>& queue,
                                                              const std::string& courseID) {
  // The path is worked out now and moved into the job, which needs neither the archive nor the
  // caller's string.
  return worker.Run(queue, [path = PathOf(courseID)] { return Read(path); });
}

}  // namespace Level
