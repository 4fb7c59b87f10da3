/*
 * Runs the audio system in simulated frames and judges it by what its sources report and by the
 * mix captured from the loopback backend, so no sound device is needed. The fixture gives each of
 * its tests a fresh world; a test enables audio first, then adds sources, plays them and runs
 * frames. Levels are compared as ratios or between channels, which keeps the checks free of the
 * absolute loudness of the mix. The last test feeds hand-made samples to the loudness analysis
 * that the recording test relies on.
 */
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioSystem.h"
#include "engine/audio/MixAnalysis.h"
#include "engine/base/Log.h"
#include "engine/scene/World.h"

using namespace engine;

namespace {

// One frame at 90 frames per second, the step behind every frame count below.
constexpr double kFrame = 1.0 / 90.0;

// Makes a mono sine. With the defaults one period is 48000 / 480 = 100 samples, so a tone of 1 s
// holds 480 whole periods and loops without a click that would disturb the level measurements.
std::shared_ptr<AudioClip> Tone(float seconds, int rate = 48000, float amplitude = 0.5f, float hz = 480.0f) {
  std::vector<float> s(static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = amplitude * std::sin(2.0f * std::numbers::pi_v<float> * hz * static_cast<float>(i) / static_cast<float>(rate));
  return std::make_shared<AudioClip>(std::move(s), 1, rate, "tone");
}

struct AudioFixture : ::testing::Test {
  World world;

  // `voices` caps how many sources can sound at once; the test of voice stealing lowers it to 2.
  AudioSystem& Enable(AudioBackend backend, int voices = 32) {
    AudioSystemDesc desc;
    desc.Backend = backend;
    desc.Voices = voices;
    return EnableAudio(world, desc);
  }
  // Puts the source on an object of its own and does not start it. A lower `priority` number means
  // a more important sound.
  AudioSource& AddSource(const std::string& name, std::shared_ptr<AudioClip> clip, AudioGroup group = AudioGroup::Master,
                         int32_t priority = 128) {
    SceneObject& o = world.CreateObject(name);
    auto& s = o.AddComponent<AudioSource>();
    s.Clip.Ptr = std::move(clip);
    s.Output = group;
    s.Priority = priority;
    return s;
  }
  // Rounds to whole frames, as the division may land just under a whole number: 0.2 s is 18
  // frames, and cutting 17.999 would lose one.
  void Run(double seconds) {
    for (int i = 0, n = static_cast<int>(std::lround(seconds / kFrame)); i < n; ++i) world.RunFrame(kFrame);
  }
  /// RMS of the loopback mix over the next `seconds`, skipping the first 50 ms: a change made
  /// now is heard from the next frame on and OpenAL Soft eases gains in over about 20 ms.
  float MeasureRms(AudioSystem& audio, double seconds = 0.2) {
    // Drops what earlier measurements captured, which would otherwise be averaged into this one.
    audio.ClearCapture();
    audio.StartCapture(seconds + 0.1);
    Run(seconds);
    audio.StopCapture();
    auto all = audio.CapturedSamples();
    // The samples are interleaved, so whole frames are counted first and then multiplied by the
    // channels: at 48000 Hz, 2400 frames. The `min` below matters because a subspan starting past
    // the end is undefined.
    size_t skip = static_cast<size_t>(0.05 * audio.SampleRate()) * AudioSystem::MixChannels;
    return Rms(all.subspan(std::min(skip, all.size())));
  }
};

}  // namespace

TEST_F(AudioFixture, MixerGroupsScaleASourceByTheirDecibels) {
  AudioSystem& audio = Enable(AudioBackend::Loopback);
  AudioSource& music = AddSource("music", Tone(1.0f), AudioGroup::Music);
  music.Loop = true;
  music.Play();
  Run(0.05);
  // Taken before any mixer parameter is set, so the ratios below are relative to the levels the
  // mixer starts with.
  const float reference = MeasureRms(audio);
  // Stops here if the tone is not heard, since a reference near zero would make the ratios
  // meaningless.
  ASSERT_GT(reference, 0.05f);

  struct Case {
    float master, musicDb, effects, volume, ratio;
  };
  // The expected ratio is 10^((master + music) / 20) times the volume. For −6 and −14 dB that is
  // 10^(−20/20) = 0.1; for −20 dB at half volume it is 0.1 × 0.5 = 0.05.
  const Case cases[] = {
      {0, -20, 0, 1, 0.1f},      // its own group at −20 dB: a tenth of the amplitude
      {-20, 0, 0, 1, 0.1f},      // master scales every group
      {-6, -14, 0, 1, 0.1f},     // group and master multiply
      {0, 0, -40, 1, 1.0f},      // another group does not touch it
      {0, -20, 0, 0.5f, 0.05f},  // the source's volume multiplies too
      {0, 20, 0, 1, 10.0f},      // above 0 dB the product is not cut at a gain of 1
  };
  AudioMixer& mixer = audio.Mixer();
  EXPECT_EQ(world.Get<AudioMixer>(), &mixer);
  // Each case sets all three levels and the volume, so nothing carries over from the case before.
  for (const Case& c : cases) {
    ASSERT_TRUE(mixer.SetFloat("masterVolume", c.master));
    ASSERT_TRUE(mixer.SetFloat("musicVolume", c.musicDb));
    ASSERT_TRUE(mixer.SetFloat("effectsVolume", c.effects));
    music.Volume = c.volume;
    float ratio = MeasureRms(audio) / reference;
    // The tolerance is 2 % of the expected ratio: 0.002 around 0.1, but 0.2 around 10.
    EXPECT_NEAR(ratio, c.ratio, c.ratio * 0.02f)
        << "master " << c.master << ", music " << c.musicDb << ", effects " << c.effects << ", volume " << c.volume;
  }

  // A value no case uses, so a write to it by the failed read would show.
  float dB = 7.0f;
  EXPECT_FALSE(mixer.SetFloat("voiceVolume", -3.0f));
  EXPECT_FALSE(mixer.GetFloat("voiceVolume", dB));
  EXPECT_EQ(dB, 7.0f) << "an unknown parameter leaves the output alone";
  EXPECT_TRUE(mixer.GetFloat("musicVolume", dB));
  // Left over from the last case, which set the music group to 20 dB; the refused SetFloat has not
  // touched it.
  EXPECT_EQ(dB, 20.0f);
}

// The same test runs with a real mix and with none, so the end of a clip may not depend on sound
// being rendered.
class ClipLengthTest : public AudioFixture, public ::testing::WithParamInterface<AudioBackend> {};

TEST_P(ClipLengthTest, AClipPlaysForItsLengthInSimulatedTimeThenStops) {
  AudioSystem& audio = Enable(GetParam());
  // EnableAudio can settle on another backend than the one asked for, which would quietly test the
  // wrong one.
  ASSERT_EQ(audio.Backend(), GetParam());
  AudioSource& once = AddSource("once", Tone(0.5f, 22050));
  AudioSource& looped = AddSource("looped", Tone(0.2f, 22050));
  looped.Loop = true;
  world.RunFrame(kFrame);
  once.Play();
  looped.Play();
  EXPECT_TRUE(once.IsPlaying()) << "playing from the call on";
  EXPECT_FLOAT_EQ(once.ClipLength(), 0.5f);

  // Sound runs on real time: pausing the game (time scale 0) does not hold clips back.
  world.GetTime().SetTimeScale(0.0f);
  int framesPlaying = 0;
  float timeAtHalf = 0.0f;
  // The limit of 200 frames ends the loop if the clip never stops; the count below then fails.
  while (once.IsPlaying() && framesPlaying < 200) {
    world.RunFrame(kFrame);
    // Counted only if the clip still plays after the frame, so the frame in which it ends is left
    // out. That and rounding are why 0.5 × 90 = 45 is allowed to be off by one.
    if (once.IsPlaying()) ++framesPlaying;
    if (framesPlaying == 22) timeAtHalf = once.PlaybackTime();
  }
  EXPECT_NEAR(framesPlaying, 45, 1) << "0.5 s at 90 frames per second";
  EXPECT_NEAR(timeAtHalf, 22.0f / 90.0f, 0.002f);
  EXPECT_FALSE(once.IsPlaying());
  EXPECT_EQ(once.PlaybackTime(), 0.0f);
  EXPECT_TRUE(looped.IsPlaying()) << "a looping clip goes on past its length";
  // The position wraps at the clip's length: after about 0.5 s the 0.2 s loop is in its third
  // pass.
  EXPECT_LT(looped.PlaybackTime(), 0.2f);
  // The looping source holds the one busy voice; the finished clip has given its own back.
  EXPECT_EQ(audio.BusyVoiceCount(), 1);
}

// The names become part of the test names, with "Silent" standing for the None backend.
INSTANTIATE_TEST_SUITE_P(Backends, ClipLengthTest, ::testing::Values(AudioBackend::Loopback, AudioBackend::None),
                         [](const auto& p) { return p.param == AudioBackend::Loopback ? "Loopback" : "Silent"; });

TEST_F(AudioFixture, PlayOnCreatePlaysACopyOnceAndDisabledOrDestroyedSourcesStop) {
  Enable(AudioBackend::Loopback);
  // A staged object serves as the template: it has PlayOnCreate set, yet must stay quiet through
  // the frame that follows.
  SceneObject& tmpl = world.CreateStagedObject("chime template");
  auto& templateSource = tmpl.AddComponent<AudioSource>();
  templateSource.Clip.Ptr = Tone(2.0f);
  templateSource.PlayOnCreate = true;
  world.RunFrame(kFrame);
  EXPECT_FALSE(templateSource.IsPlaying()) << "templates never play";

  SceneObject* copy = world.Instantiate(tmpl, Vec3(1, 0, 0), Identity());
  ASSERT_NE(copy, nullptr);
  auto* source = copy->GetComponent<AudioSource>();
  EXPECT_TRUE(source->IsPlaying()) << "a copy plays as soon as it is made";

  copy->SetActive(false);
  EXPECT_FALSE(source->IsPlaying()) << "a disabled object stops its sound";
  copy->SetActive(true);
  EXPECT_FALSE(source->IsPlaying()) << "only the first enabling plays by itself";

  // Re-enabling does not restart the sound, but an explicit Play still works, and gives Destroy a
  // busy voice to release.
  source->Play();
  world.RunFrame(kFrame);
  ASSERT_TRUE(source->IsPlaying());
  world.Destroy(*copy);
  world.RunFrame(kFrame);
  EXPECT_EQ(world.Get<AudioSystem>()->BusyVoiceCount(), 0) << "a destroyed object's voice is free again";
}

// With two voices, the steps are: older and newer (128) fill both, minor (200) is refused,
// important (10) takes older's voice, and peer (128) takes newer's.
TEST_F(AudioFixture, WhenVoicesRunOutTheLeastImportantSoundGivesWay) {
  AudioSystem& audio = Enable(AudioBackend::Loopback, 2);
  ASSERT_EQ(audio.VoiceCount(), 2);
  // At 3 s the clip outlasts the test, so a voice changes hands only by being taken, never because
  // a sound ended.
  auto clip = Tone(3.0f);
  AudioSource& older = AddSource("older", clip, AudioGroup::Effects, 128);
  AudioSource& newer = AddSource("newer", clip, AudioGroup::Effects, 128);
  AudioSource& important = AddSource("important", clip, AudioGroup::Effects, 10);
  AudioSource& minor = AddSource("minor", clip, AudioGroup::Effects, 200);
  AudioSource& peer = AddSource("peer", clip, AudioGroup::Effects, 128);

  older.Play();
  // Puts a frame between the two starts, so that it is clear which of the equal sounds is the
  // oldest.
  world.RunFrame(kFrame);
  newer.Play();
  minor.Play();
  EXPECT_FALSE(minor.IsPlaying()) << "a less important sound is not started";
  important.Play();
  EXPECT_TRUE(important.IsPlaying());
  EXPECT_FALSE(older.IsPlaying()) << "the oldest of the least important sounds is stolen";
  EXPECT_TRUE(newer.IsPlaying());
  // The voices now belong to important and newer. Newer is the less important of the two and ranks
  // equal to peer, which is enough for the newcomer to win.
  peer.Play();
  EXPECT_TRUE(peer.IsPlaying()) << "an equal sound takes the oldest voice of its rank";
  EXPECT_FALSE(newer.IsPlaying());
  EXPECT_TRUE(important.IsPlaying());
  world.RunFrame(kFrame);
  EXPECT_TRUE(important.IsPlaying() && peer.IsPlaying());
}

TEST_F(AudioFixture, WithoutASoundDeviceTheGameRunsSilentlyWithOneWarning) {
  std::vector<std::string> warnings;
  // The sink writes into the local `warnings`, so it must be removed before this function returns.
  // That happens ahead of the first ASSERT, which could return early.
  int sink = Log::AddSink([&](LogLevel level, std::string_view text) {
    if (level == LogLevel::Warning) warnings.emplace_back(text);
  });
  AudioSystemDesc desc;
  desc.Backend = AudioBackend::Device;
  // A name that matches no device makes opening fail even on a machine that has sound.
  desc.DeviceName = "croquet test: no such device";
  AudioSystem& audio = EnableAudio(world, desc);
  Log::RemoveSink(sink);

  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("no sound device"), std::string::npos) << warnings[0];
  EXPECT_NE(audio.Backend(), AudioBackend::Device);
  AudioSource& s = AddSource("click", Tone(0.1f));
  s.Play();
  Run(0.05);
  EXPECT_TRUE(s.IsPlaying());
  // Brings the total to about 0.15 s, past the end of the 0.1 s clip.
  Run(0.1);
  EXPECT_FALSE(s.IsPlaying()) << "clip ends still follow simulated time";
}

TEST_F(AudioFixture, TheListenerAndSpatialSourcesFollowTheirObjects) {
  AudioSystem& audio = Enable(AudioBackend::Loopback);
  SceneObject& head = world.CreateObject("head");
  head.AddComponent<AudioListener>();
  AudioSource& s = AddSource("ball", Tone(1.0f));
  s.Spatial = true;
  s.Loop = true;
  s.MinDistance = 1.0f;
  // The distance of 1 equals MinDistance, so the source is heard at full gain here; the last check
  // compares against that.
  s.Object().SetPosition({1, 0, 0});  // to the listener's right
  s.Play();
  Run(0.05);

  // Reads one side of the interleaved stereo mix by stepping two samples at a time. The offset of
  // 2000 must stay even, or left and right would swap; it skips the first 1000 frames, in which
  // gains may still be easing in.
  auto channelRms = [&](int channel) {
    auto all = audio.CapturedSamples();
    double sum = 0;
    size_t n = 0;
    for (size_t i = static_cast<size_t>(channel) + 2000; i < all.size(); i += 2, ++n) sum += all[i] * all[i];
    return std::sqrt(sum / static_cast<double>(n));
  };
  // Captures a fresh 0.2 s and returns the left and right levels. The capture is cleared first
  // because channelRms reads all that is held.
  auto measure = [&] {
    audio.ClearCapture();
    audio.StartCapture();
    Run(0.2);
    audio.StopCapture();
    return std::pair{channelRms(0), channelRms(1)};
  };
  auto [left, right] = measure();
  EXPECT_GT(right, 2 * left) << "a sound on the right is heard on the right";

  head.SetRotation(AngleAxis(180.0f, kUp));
  std::tie(left, right) = measure();
  EXPECT_GT(left, 2 * right) << "turning round puts it on the left";

  // Combining both channels gives a level that does not depend on the side the sound is on, which
  // changes again with the next move.
  const double nearLevel = std::hypot(left, right);
  // Four units away with a MinDistance of 1, the expected gain is 1 / 4 = 0.25.
  s.Object().SetPosition({-4, 0, 0});
  std::tie(left, right) = measure();
  EXPECT_NEAR(std::hypot(left, right) / nearLevel, 0.25, 0.02) << "gain falls as MinDistance / distance";
}

TEST_F(AudioFixture, TheMixCanBeRecordedToAWavFile) {
  AudioSystem& audio = Enable(AudioBackend::Loopback);
  std::string path = (std::filesystem::temp_directory_path() / "croquet-audio-record-test.wav").string();
  // Recording starts before the source plays, so the tone is expected at the very start of the
  // file.
  ASSERT_TRUE(audio.StartRecording(path)) << "cannot write " << path;
  AudioSource& s = AddSource("chime", Tone(0.1f));
  s.Play();
  Run(0.5);
  // The file is read back only after the recording has been stopped.
  audio.StopRecording();

  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  std::vector<float> samples(static_cast<size_t>(info.frames) * info.channels);
  sf_readf_float(f, samples.data(), info.frames);
  sf_close(f);
  // Removed before the remaining checks, so that a failure among them leaves no file behind.
  std::filesystem::remove(path);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.samplerate, audio.SampleRate());
  EXPECT_NEAR(static_cast<double>(info.frames) / info.samplerate, 0.5, 0.001);
  // The tone fills the first 0.1 s and silence the other 0.4 s, hence one loud window.
  auto loud = FindLoudWindows(samples, {.Channels = 2, .SampleRate = info.samplerate});
  ASSERT_EQ(loud.size(), 1u);
  EXPECT_NEAR(loud[0].Start, 0.0, 0.011);
  EXPECT_NEAR(loud[0].End, 0.1, 0.011);

  World silent;
  EXPECT_FALSE(EnableAudio(silent, AudioBackend::None).StartRecording(path)) << "only the loopback mix records";
}

// At 1000 samples a second an index is a time in milliseconds. Samples that only change sign have
// an RMS equal to their amplitude, so 0.5 and 0.1 pass the threshold of 0.01 and 0.005 does not.
TEST(MixAnalysis, LoudWindowsAreTheStretchesAboveTheThreshold) {
  const int rate = 1000;
  std::vector<float> s(static_cast<size_t>(rate) * 2, 0.0f);
  for (int i = 200; i < 300; ++i) s[static_cast<size_t>(i)] = (i % 2 ? 0.5f : -0.5f);        // 0.2–0.3 s, loud
  for (int i = 1000; i < 1500; ++i) s[static_cast<size_t>(i)] = (i % 2 ? 0.005f : -0.005f);  // 1.0–1.5 s, faint
  for (int i = 1700; i < 1750; ++i) s[static_cast<size_t>(i)] = (i % 2 ? 0.1f : -0.1f);      // 1.7–1.75 s
  auto loud = FindLoudWindows(s, {.Channels = 1, .SampleRate = rate, .RmsThreshold = 0.01f});
  ASSERT_EQ(loud.size(), 2u);
  EXPECT_DOUBLE_EQ(loud[0].Start, 0.2);
  EXPECT_DOUBLE_EQ(loud[0].End, 0.3);
  EXPECT_FLOAT_EQ(loud[0].PeakRms, 0.5f);
  EXPECT_DOUBLE_EQ(loud[1].Start, 1.7);
  EXPECT_DOUBLE_EQ(loud[1].End, 1.75);
  // Empty input gives an empty result, even with options left at their defaults.
  EXPECT_TRUE(FindLoudWindows({}, {}).empty());
}
