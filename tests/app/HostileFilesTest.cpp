// Hostile files the game reads, met the player's way: the program started with no scene option
// (the loading scene, which loads the game scene and its courses in the background) on a copy of
// the game's assets with one file made hostile, or with an input file that is no file. Each must
// end the run within seconds with a non-zero exit status and a message naming the file, the place
// and the value; before, a broken game scene left the loading scene up for ever (and exited 0
// with --frames), and 10,000 nested children overflowed the stack.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

json* FindComponent(json& object, const std::string& type) {
  for (json& c : object["components"])
    if (c["type"] == type) return &c;
  return nullptr;
}

json* FindObject(json& objects, const std::string& name) {
  for (json& o : objects)
    if (o.value("name", "") == name) return &o;
  return nullptr;
}

struct HostileFilesTest : ::testing::Test {
  fs::path dir, assets;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("croquet-hostile-files-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    assets = dir / "assets";
  }
  void TearDown() override { fs::remove_all(dir); }

  /// Runs the program on the copied assets; its exit status (124: still running after 60 s),
  /// its standard error in `err` and its wall time in `seconds`.
  int Run(const std::string& args, std::string& err, double& seconds) {
    const fs::path errFile = dir / "stderr.txt";
    const std::string command = "CROQUET_ASSETS_DIR='" + assets.string() + "' timeout 60 " + CROQUET_PROGRAM +
                                " --headless --display-name desktop --data-dir '" + (dir / "data").string() + "' " + args +
                                " >/dev/null 2>'" + errFile.string() + "'";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    err = ReadText(errFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  /// Rewrites an asset file through `edit` (the JSON of the file).
  void Edit(const std::string& file, const std::function<void(json&)>& edit) {
    json doc = json::parse(ReadText(assets / file));
    edit(doc);
    std::ofstream(assets / file, std::ios::binary) << doc.dump(1);
  }
};

}  // namespace

TEST_F(HostileFilesTest, EveryHostileFileEndsTheRunWithAMessageAndAFailureWithinSeconds) {
  const std::string course = "templates/courses/course02.json";
  struct Case {
    const char* name;
    std::function<void(HostileFilesTest&)> make;
    std::string args;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"a course position of 1e300",
       [&](HostileFilesTest& t) { t.Edit(course, [](json& d) {
                                    d["object"]["position"] = {1e300, 0, 0};
                                  }); },
       "",
       {"The game scene cannot be loaded", course, "object 'Course02'", "\"position\"", "1e+300"}},
      {"MinStars of 18446744073709551615",
       [&](HostileFilesTest& t) {
         t.Edit(course, [](json& d) { (*FindComponent(d["object"], "Level"))["MinStars"] = UINT64_MAX; });
       },
       "--frames 3000",
       {course, "component 'Level'", "field 'MinStars'", "18446744073709551615", "out of range"}},
      {"a course scale of 0",
       [&](HostileFilesTest& t) { t.Edit(course, [](json& d) { d["object"]["scale"] = 0; }); },
       "",
       {course, "object 'Course02'", "\"scale\" 0"}},
      {"10,000 nested children",
       [&](HostileFilesTest& t) {
         std::string text = ReadText(t.assets / course), deep;
         for (int i = 0; i < 10000; ++i) deep += R"({"name": "n", "children": [)";
         for (int i = 0; i < 10000; ++i) deep += "]}";
         const size_t at = text.find("\"children\": [") + 13;
         std::ofstream(t.assets / course, std::ios::binary) << text.substr(0, at) + deep + "," + text.substr(at);
       },
       "",
       {course, "nested deeper than 100 levels"}},
      {"a scene's fixed step of 1e-30",
       [](HostileFilesTest& t) { t.Edit("scenes/Game.json", [](json& d) { d["settings"]["fixedTimestep"] = 1e-30; }); },
       "",
       {"scenes/Game.json: settings: \"fixedTimestep\" must be a number of seconds from 0.001 to 0.1, got the number 1e-30"}},
      {"two courses with one ID",
       [](HostileFilesTest& t) {
         t.Edit("scenes/Game.json", [](json& d) {
           json& levels = (*FindComponent(*FindObject(d["objects"], "GameManager"), "GameManager"))["Levels"];
           levels[2] = levels[1];
         });
       },
       "",
       {"scenes/Game.json", "component 'GameManager'", "Levels[1] and Levels[2] both have the ID \"02\""}},
      {"--input given a directory",
       [](HostileFilesTest& t) { fs::create_directories(t.dir / "inputs"); },
       "--input " + (dir / "inputs").string(),
       {(dir / "inputs").string() + ": is a directory; expected a file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(assets);
    fs::copy(CROQUET_SOURCE_DIR "/assets", assets, fs::copy_options::recursive);
    fs::remove_all(dir / "data");
    c.make(*this);
    std::string err;
    double seconds = 0.0;
    const int status = Run(c.args, err, seconds);
    EXPECT_NE(status, 0) << err;
    EXPECT_NE(status, 124) << "still running after 60 s";
    EXPECT_LT(status, 128) << "ended by a signal: " << err.substr(0, 2000);
    EXPECT_LT(seconds, 20.0);
    for (const std::string& m : c.messages) EXPECT_NE(err.find(m), std::string::npos) << m << " in:\n" << err.substr(0, 2000);
  }
}
