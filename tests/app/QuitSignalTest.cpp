// The game ended by SIGTERM (a window closed by the desktop session, `kill`, `timeout`) as a real
// process from the default start: it quits through its normal shut-down, so the input recording
// holds every frame played and replays.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

pid_t Start(std::vector<std::string> args, const fs::path& errFile) {
  args.insert(args.begin(), CROQUET_PROGRAM);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) {
      ::dup2(err, STDOUT_FILENO);
      ::dup2(err, STDERR_FILENO);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

/// The wait status; a process still running after a minute is killed rather than left to hang.
int Wait(pid_t pid) {
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status;
}

struct QuitSignalTest : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("croquet_quit_signal_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir);
  }
};

TEST_F(QuitSignalTest, SigtermQuitsCleanlyAndTheRecordingEndsWithTheLastFramePlayedAndReplays) {
  const fs::path recording = dir / "run.input", played = dir / "played.txt";
  // Headless and without an input file the game plays on until it is told to stop.
  const pid_t pid = Start({"--headless", "--data-dir", (dir / "data").string(), "--record", recording.string()}, played);
  ASSERT_GT(pid, 0);
  // Past the loading scene into the game, with some tens of kilobytes of recording still in the
  // writer's buffer.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  const int status = Wait(pid);
  const std::string out = ReadFile(played);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << out;
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;

  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("SIGTERM: quitting after frame (\\d+)"))) << out;
  const long framesPlayed = std::stol(m[1]);
  EXPECT_GT(framesPlayed, 10) << "the game had started playing";
  const std::string text = ReadFile(recording);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n') << "the last line is whole";
  long frames = 0;
  for (size_t at = 0; (at = text.find("\nframe ", at)) != std::string::npos; ++at) ++frames;
  EXPECT_EQ(frames, framesPlayed) << "every frame played is in the recording";
  EXPECT_TRUE(fs::exists(dir / "data" / "save.db")) << "the save was flushed";

  const fs::path replayed = dir / "replayed.txt";
  const int replay = Wait(
      Start({"--headless", "--data-dir", (dir / "replay-data").string(), "--input", recording.string()}, replayed));
  ASSERT_TRUE(WIFEXITED(replay)) << ReadFile(replayed);
  EXPECT_EQ(WEXITSTATUS(replay), 0) << ReadFile(replayed);
}

}  // namespace
