/*
 * Runs the game as a child process to get recorded rounds, and rewrites the recorded text input of
 * one round. PlayBotRounds returns file paths while LiftTheFirstStroke takes a round already in
 * memory, so the caller loads the file in between. The round itself is not changed; the altered
 * input comes back as new text.
 */
#include "tests/support/Rounds.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "core/Round.h"

namespace tests {

std::vector<std::string> PlayBotRounds(const std::string& program, const std::string& dataDir, const std::string& courses,
                                       const std::string& hz, std::string& error) {
  const std::string command = program + " --headless --refresh-rate " + hz + " --autoplay " + courses +
                              " --display-name desktop --data-dir " + dataDir + " >/dev/null 2>>" + dataDir + ".stderr";
  std::filesystem::create_directories(dataDir);
  const int status = std::system(command.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    error = "the bot did not finish courses " + courses + " (" + dataDir + ".stderr)";
  std::vector<std::string> rounds;
  std::error_code ec;
  // With the error code, opening a missing rounds directory does not throw: the loop runs zero
  // times and the list stays empty.
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(dataDir) / "rounds", ec))
    rounds.push_back(e.path().string());
  std::sort(rounds.begin(), rounds.end());
  return rounds;
}

std::string LiftTheFirstStroke(const Level::Round& r) {
  size_t moved = 0;
  while (moved + 1 < r.Track.size() && glm::length(r.Track[moved].BallPosition - r.Track[0].BallPosition) < 0.01f) ++moved;
  // Frame lines hold durations, so the time of each frame is their running sum from Clock.Real.
  std::vector<double> frameTimes;
  double t = r.Clock.Real;
  std::istringstream in(r.Input);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("frame ", 0) == 0) frameTimes.push_back(t += std::stod(line.substr(6)));
  if (frameTimes.size() <= static_cast<size_t>(r.StartFrame) || r.Track.empty()) return r.Input;
  const double hit = frameTimes[static_cast<size_t>(r.StartFrame)] + r.Track[moved].Time;
  std::ostringstream out;
  std::istringstream again(r.Input);
  for (std::string line; std::getline(again, line);) {
    std::istringstream words(line);
    double when = 0;
    std::string device, feature;
    // With a hit at 12.0, hand pose lines stamped after 11.5 and before 12.02 get a raised y;
    // other lines pass through as read.
    if (words >> when >> device >> feature && feature == "pose" && (device == "left" || device == "right") && when > hit - 0.5 &&
        when < hit + 0.02) {
      double x, y, z;
      words >> x >> y >> z;
      std::string rest;
      std::getline(words, rest);
      char lifted[128];
      std::snprintf(lifted, sizeof lifted, "%.17g %s pose %.9g %.9g %.9g", when, device.c_str(), x, y + 0.4, z);
      line = lifted + rest;
    }
    out << line << '\n';
  }
  return out.str();
}

}  // namespace tests
