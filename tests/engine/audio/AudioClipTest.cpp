/*
 * Checks which sound files become clips, what a refused file's message says, and how a clip named
 * in a template ends up playing. The first and last tests write their own files into a temporary
 * asset folder, while the middle one reads the game's sounds from the source tree. In the template
 * test the component types are registered and the world has its assets and audio before anything
 * is loaded, because the template names both a component type and a clip path.
 */
#include <gtest/gtest.h>

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioSystem.h"
#include "engine/scene/Assets.h"
#include "engine/scene/SceneFile.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// The order of the fields matters: `assets` is built from `root`, so `root` has to be declared
// first.
struct TempAssets {
  // The process ID keeps test programs running at the same time apart. Two of these alive in one
  // process would share the folder, and the first destroyed would delete it for both.
  fs::path root = fs::temp_directory_path() / ("croquet-audio-clip-test-" + std::to_string(::getpid()));
  Assets assets{root.string()};
  TempAssets() {
    fs::create_directories(root / "sounds");
    RegisterAudioAssets(assets);
  }
  ~TempAssets() { fs::remove_all(root); }
  // Fills each channel with a constant 0.25 at 22050 Hz. `frames` counts per channel, so 3
  // channels and 100 frames need 300 floats. The folder part of `name` must exist already.
  void WriteWav(const std::string& name, int channels, int frames) {
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open((root / name).c_str(), SFM_WRITE, &info);
    std::vector<float> s(static_cast<size_t>(frames) * channels, 0.25f);
    sf_writef_float(f, s.data(), frames);
    sf_close(f);
  }
};

}  // namespace

TEST(AudioClip, BrokenOrUnsuitableFilesAreRefusedWithTheirPathAndWhatWasExpected) {
  TempAssets t;
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before it is loaded.
  std::ofstream(t.root / "sounds/garbage.ogg") << "this is not a sound file";
  t.WriteWav("sounds/surround.wav", 3, 100);
  // Zero frames leave a valid header with no sound behind it, a different refusal from a file that
  // cannot be read.
  t.WriteWav("sounds/empty.wav", 1, 0);
  t.WriteWav("sounds/stereo.wav", 2, 2205);

  struct Case {
    const char* path;
    const char* expected;
  };
  // Nothing writes missing.wav, so an absent file is held to the same message as an unreadable
  // one.
  const Case cases[] = {
      {"sounds/garbage.ogg", "expected a WAV or Ogg Vorbis file"},
      {"sounds/missing.wav", "expected a WAV or Ogg Vorbis file"},
      {"sounds/surround.wav", "has 3 channels; expected mono or stereo"},
      {"sounds/empty.wav", "holds no samples"},
  };
  for (const Case& c : cases) {
    auto r = t.assets.Load<AudioClip>(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_NE(r.ErrorMessage().find(c.path), std::string::npos) << r.ErrorMessage();
    EXPECT_NE(r.ErrorMessage().find(c.expected), std::string::npos) << r.ErrorMessage();
  }

  auto stereo = t.assets.Load<AudioClip>("sounds/stereo.wav");
  ASSERT_TRUE(stereo) << stereo.ErrorMessage();
  EXPECT_EQ(stereo.Value()->Channels(), 2);
  // Frames, not samples: the two channels hold 4410 values, and 2205 / 22050 Hz gives the 0.1 s
  // below.
  EXPECT_EQ(stereo.Value()->FrameCount(), 2205);
  EXPECT_FLOAT_EQ(stereo.Value()->Length(), 0.1f);
}

// The game's own sounds, made by scripts/make-sounds.sh: each must load, be short and mono, and
// each loop must join its end to its start without a jump.
TEST(AudioClip, TheGamesSoundsLoadAndTheirLoopsJoinSeamlessly) {
  Assets assets(std::string(CROQUET_SOURCE_DIR) + "/assets");
  RegisterAudioAssets(assets);
  int count = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(assets.Root()) / "sounds")) {
    std::string ext = entry.path().extension().string();
    if (ext != ".ogg" && ext != ".wav") continue;
    std::string path = "sounds/" + entry.path().filename().string();
    auto r = assets.Load<AudioClip>(path);
    ASSERT_TRUE(r) << r.ErrorMessage();
    const AudioClip& clip = *r.Value();
    ++count;
    EXPECT_EQ(clip.Channels(), 1) << path;
    EXPECT_TRUE(clip.SampleRate() == 22050 || clip.SampleRate() == 44100) << path;
    EXPECT_LE(clip.Length(), 40.0f) << path;
    auto s = clip.Samples();
    EXPECT_LE(*std::max_element(s.begin(), s.end(), [](float a, float b) { return std::abs(a) < std::abs(b); }), 1.0f) << path;
    // From here on only files with "_loop" in their path are checked; one-shot sounds may end
    // anywhere.
    if (path.find("_loop") == std::string::npos) continue;

    float maxStep = 0.0f;
    // The largest step between neighbouring samples is the yardstick for the seam. If the clip
    // moves by up to 0.1 inside, a last sample of 0.02 and a first of 0.05 differ by 0.03 and
    // pass.
    for (size_t i = 1; i < s.size(); ++i) maxStep = std::max(maxStep, std::abs(s[i] - s[i - 1]));
    EXPECT_LE(std::abs(s.front() - s.back()), maxStep) << path << ": the loop jumps where it joins";
  }
  // Without this an empty folder would pass, as the loop would check nothing.
  EXPECT_GE(count, 20);
}

TEST(AudioSource, AnAuthoredTemplatePlaysItsClipWhenCopiedAndBadFieldsNameTheirPlace) {
  TempAssets t;
  t.WriteWav("sounds/tick.wav", 1, 2205);
  fs::create_directories(t.root / "templates");
  std::ofstream(t.root / "templates/tick.json") << R"({"object": {"name": "Tick", "components": [
      {"type": "AudioSource", "Clip": "sounds/tick.wav", "PlayOnCreate": true, "Output": "Effects", "Priority": 64}]}})";
  std::ofstream(t.root / "templates/bad.json") << R"({"object": {"name": "Bad", "components": [
      {"type": "AudioSource", "Clip": "sounds/tick.wav", "Output": "Voices"}]}})";
  RegisterAudioComponents();
  World world;
  // `t` is declared before `world`, so the assets outlive the world that points to them.
  world.SetAssets(&t.assets);
  EnableAudio(world, AudioBackend::Loopback);

  auto tmpl = LoadTemplate(world, "templates/tick.json");
  ASSERT_TRUE(tmpl) << tmpl.ErrorMessage();
  SceneObject* copy = world.Instantiate(*tmpl.Value());
  auto* source = copy->GetComponent<AudioSource>();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->Output, AudioGroup::Effects);
  EXPECT_EQ(source->Priority, 64);
  // No frame has run since the copy was made: PlayOnCreate takes effect within Instantiate.
  EXPECT_TRUE(source->IsPlaying());
  EXPECT_FLOAT_EQ(source->ClipLength(), 0.1f);

  auto bad = LoadTemplate(world, "templates/bad.json");
  ASSERT_FALSE(bad);
  // The message has to give the file, the field, the rejected value and at least one accepted
  // value.
  for (const char* part : {"templates/bad.json", "Output", "Voices", "Effects"})
    EXPECT_NE(bad.ErrorMessage().find(part), std::string::npos) << part << " missing from: " << bad.ErrorMessage();
}
