// The sound manager: volumes in the mixer and the store, the delayed save, the cave cross-fade,
// the counting sound and the one-shots.
#include <functional>

#include "AudioTestWorld.h"
#include "audio/SoundManager.h"
#include "engine/audio/AudioMixer.h"
#include "engine/physics/BoxCollider.h"

using namespace audio_test;
using Sounds::Sound;
using Sounds::SoundManager;

namespace {

const engine::Vec3 kOutside{0.0f, 1.6f, 0.0f};
const engine::Vec3 kInCave{20.0f, 1.6f, 0.0f};

struct SoundManagerTest : AudioTestWorld {
  engine::SceneObject* camera = nullptr;
  SoundManager* manager = nullptr;
  Sound* birds = nullptr;
  Sound* wind = nullptr;
  Sound* drips = nullptr;

  /// The camera, the cave zone (two trigger boxes around x = 20 and x = 30) and the manager
  /// with the game's ambience templates; `beforeStart` runs before the manager is created.
  void Build(const std::function<void()>& beforeStart = {}) {
    camera = &world->CreateObject("Camera");
    camera->SetPosition(kOutside);
    engine::SceneObject& zone = world->CreateObject("CaveZone");
    for (float x : {20.0f, 30.0f}) {
      auto& box = zone.AddComponent<engine::BoxCollider>();
      box.IsTrigger = true;
      box.Center = {x, 2.0f, 0.0f};
      box.Size = {6.0f, 4.0f, 6.0f};
    }
    // A box on a child is not part of the zone.
    engine::SceneObject& child = world->CreateObject("NotTheZone", &zone);
    auto& childBox = child.AddComponent<engine::BoxCollider>();
    childBox.IsTrigger = true;
    childBox.Center = {-20.0f, 2.0f, 0.0f};
    childBox.Size = {6.0f, 4.0f, 6.0f};

    birds = &Template("ambience_birds.json");
    wind = &Template("ambience_wind.json");
    drips = &Template("ambience_cave_drips.json");
    birds->SetVolume(0.8f);  // authored volumes other than 1, so that a fade to 1 shows
    drips->SetVolume(0.7f);

    engine::SceneObject& o = world->CreateStagedObject("SoundManager");
    manager = &o.AddComponent<SoundManager>();
    manager->VRCamera = camera->Ref();
    manager->CaveAmbienceZone = zone.Ref();
    manager->AmbienceSounds = {birds, wind};
    manager->CaveAmbienceSounds = {drips};
    manager->CountingSound = &Template("counting_sound.json");
    manager->GoalSound = &Template("goal_sound.json");
    manager->ClickSound = &Template("click_sound.json");
    if (beforeStart) beforeStart();
    world->ActivateStaged({&o});
  }

  std::vector<Sound*> Ambience(const Sound* tmpl) {
    std::vector<Sound*> out;
    for (Sound* s : Copies(tmpl->Object().Name()))
      if (s->Object().Parent() == camera) out.push_back(s);
    return out;
  }
  float Decibels(const char* parameter) {
    float dB = 999.0f;
    EXPECT_TRUE(world->Get<engine::AudioMixer>()->GetFloat(parameter, dB)) << parameter;
    return dB;
  }
  /// One step of a 4 s fade to `volume`, with the frame-time term of 90 Hz frames, and a margin.
  static float StepOf(float volume) { return volume / 100.0f * 1.3f + 1e-4f; }
};

TEST_F(SoundManagerTest, StoredVolumesSetTheMixerAtStartWithoutStoringOrFlushing) {
  struct Case {
    const char* parameter;
    bool stored;
    float percent;
    float decibels;
    float (*read)(const SoundManager&);
  };
  const Case cases[] = {
      {"masterVolume", false, 100.0f, 0.0f, [](const SoundManager& m) { return m.MasterVolume(); }},
      {"musicVolume", true, 50.0f, -20.0f, [](const SoundManager& m) { return m.MusicVolume(); }},
      {"effectsVolume", true, 0.0f, -40.0f, [](const SoundManager& m) { return m.EffectsVolume(); }},
  };
  for (const Case& c : cases)
    if (c.stored) Store().SetFloat(c.parameter, c.percent);
  ASSERT_TRUE(Store().Flush());
  const uint64_t flushes = Store().FlushCount();

  Build();
  Run(3.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    EXPECT_FLOAT_EQ(Decibels(c.parameter), c.decibels);
    EXPECT_FLOAT_EQ(c.read(*manager), c.percent);
    EXPECT_EQ(Store().HasKey(c.parameter), c.stored);  // an absent volume is not written back
  }
  EXPECT_EQ(Store().FlushCount(), flushes);
  EXPECT_EQ(Store().PendingCount(), 0u);
}

TEST_F(SoundManagerTest, WritingAVolumeSetsItsMixerParameterAndStoresThePercent) {
  Build();
  Frames(2);
  struct Case {
    const char* parameter;
    void (*write)(SoundManager&, float);
    float (*read)(const SoundManager&);
  };
  const Case cases[] = {
      {"masterVolume", [](SoundManager& m, float v) { m.SetMasterVolume(v); },
       [](const SoundManager& m) { return m.MasterVolume(); }},
      {"musicVolume", [](SoundManager& m, float v) { m.SetMusicVolume(v); }, [](const SoundManager& m) { return m.MusicVolume(); }},
      {"effectsVolume", [](SoundManager& m, float v) { m.SetEffectsVolume(v); },
       [](const SoundManager& m) { return m.EffectsVolume(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    c.write(*manager, 50.0f);
    EXPECT_FLOAT_EQ(Decibels(c.parameter), -20.0f);
    EXPECT_FLOAT_EQ(c.read(*manager), 50.0f);
    EXPECT_FLOAT_EQ(Store().GetFloat(c.parameter, -1.0f), 50.0f);
    c.write(*manager, 25.0f);
    EXPECT_FLOAT_EQ(Decibels(c.parameter), -30.0f);
    EXPECT_FLOAT_EQ(c.read(*manager), 25.0f);
  }
}

TEST_F(SoundManagerTest, ThreeWritesWithinTwoSecondsStoreEachAndFlushOnceTwoSecondsAfterTheLast) {
  Build();
  Frames(2);
  const uint64_t flushes = Store().FlushCount();

  manager->SetMasterVolume(80.0f);
  EXPECT_FLOAT_EQ(Store().GetFloat("masterVolume"), 80.0f);
  Run(0.9);
  manager->SetMasterVolume(60.0f);
  EXPECT_FLOAT_EQ(Store().GetFloat("masterVolume"), 60.0f);
  Run(0.9);
  manager->SetEffectsVolume(40.0f);
  EXPECT_FLOAT_EQ(Store().GetFloat("effectsVolume"), 40.0f);

  Run(1.9);  // 3.7 s after the first write, 1.9 s after the last
  EXPECT_EQ(Store().FlushCount(), flushes);
  Run(0.2);
  EXPECT_EQ(Store().FlushCount(), flushes + 1);
  EXPECT_EQ(Store().PendingCount(), 0u);
  Run(3.0);
  EXPECT_EQ(Store().FlushCount(), flushes + 1);
}

TEST_F(SoundManagerTest, AVolumeChangedWhilePausedIsFlushedTwoSecondsAfterPlayResumes) {
  Build();
  Frames(2);
  const uint64_t flushes = Store().FlushCount();
  world->GetTime().SetTimeScale(0.0f);
  manager->SetMusicVolume(30.0f);
  Run(5.0);
  EXPECT_EQ(Store().FlushCount(), flushes);
  world->GetTime().SetTimeScale(1.0f);
  Run(1.9);
  EXPECT_EQ(Store().FlushCount(), flushes);
  Run(0.2);
  EXPECT_EQ(Store().FlushCount(), flushes + 1);
}

TEST_F(SoundManagerTest, EnteringTheCaveCrossFadesOverFourSecondsAndLeavingFadesBack) {
  Build();
  Run(1.5);  // the plain set has faded in over 1 s
  ASSERT_EQ(Ambience(birds).size(), 1u);
  ASSERT_EQ(Ambience(wind).size(), 1u);
  EXPECT_TRUE(Ambience(drips).empty());
  engine::Ref<Sound> plainBirds = Ambience(birds)[0];
  engine::Ref<Sound> plainWind = Ambience(wind)[0];
  EXPECT_GE(plainBirds->Volume(), 0.8f);
  EXPECT_LE(plainBirds->Volume(), 0.8f + 0.05f);
  EXPECT_TRUE(plainBirds->Source()->IsPlaying());

  camera->SetPosition(kInCave);
  Run(1.0);  // a quarter of the way: nothing is cut or jumps
  ASSERT_EQ(Ambience(drips).size(), 1u);
  engine::Ref<Sound> cave = Ambience(drips)[0];
  ASSERT_TRUE(InPlay(plainBirds) && InPlay(plainWind));
  EXPECT_GT(plainBirds->Volume(), 0.2f);
  EXPECT_LT(plainBirds->Volume(), 0.7f);
  EXPECT_GT(cave->Volume(), 0.05f);
  EXPECT_LT(cave->Volume(), 0.5f);

  Run(3.5);
  EXPECT_FALSE(InPlay(plainBirds));
  EXPECT_FALSE(InPlay(plainWind));
  EXPECT_TRUE(Ambience(birds).empty());
  EXPECT_TRUE(Ambience(wind).empty());
  ASSERT_TRUE(InPlay(cave));
  EXPECT_GE(cave->Volume(), 0.7f);
  EXPECT_LE(cave->Volume(), 0.7f + StepOf(0.7f));
  EXPECT_FLOAT_EQ(cave->Source()->Volume, cave->VolumeMultiplier() * cave->Volume());

  // The second box of the zone counts too.
  camera->SetPosition(kInCave + engine::Vec3(10.0f, 0.0f, 0.0f));
  Run(4.5);
  EXPECT_TRUE(InPlay(cave));
  EXPECT_TRUE(Ambience(birds).empty());

  camera->SetPosition(kOutside);
  Run(4.5);
  EXPECT_FALSE(InPlay(cave));
  ASSERT_EQ(Ambience(birds).size(), 1u);
  ASSERT_EQ(Ambience(wind).size(), 1u);
  EXPECT_GE(Ambience(birds)[0]->Volume(), 0.8f);
  EXPECT_LE(Ambience(birds)[0]->Volume(), 0.8f + StepOf(0.8f));
  EXPECT_GE(Ambience(wind)[0]->Volume(), 1.0f);
}

TEST_F(SoundManagerTest, OnlyTheZoneObjectsOwnBoxesMakeTheCave) {
  Build();
  Run(1.5);
  camera->SetPosition({-20.0f, 1.6f, 0.0f});  // inside the child's box
  Run(4.5);
  EXPECT_EQ(Ambience(birds).size(), 1u);
  EXPECT_TRUE(Ambience(drips).empty());
}

TEST_F(SoundManagerTest, StartingInsideTheCaveSwitchesToTheCaveSetAtTheFirstStep) {
  Build([&] { camera->SetPosition(kInCave); });
  Run(5.0);
  EXPECT_TRUE(Ambience(birds).empty());
  EXPECT_TRUE(Ambience(wind).empty());
  ASSERT_EQ(Ambience(drips).size(), 1u);
  EXPECT_GE(Ambience(drips)[0]->Volume(), 0.7f);
}

// Stepping out within the 4 s of a cross-fade: the plain set comes back (its old instances are
// still fading out, so it gets new ones), the cave instance fades out over 4 s even though its
// fade-in had not finished, and a later entry fades out every plain instance again.
TEST_F(SoundManagerTest, LeavingTheCaveDuringTheCrossFadeBringsThePlainSetBackAndEndsTheCaveSet) {
  Build();
  Run(1.5);
  camera->SetPosition(kInCave);
  Run(0.3);
  ASSERT_EQ(Ambience(drips).size(), 1u);
  engine::Ref<Sound> cave = Ambience(drips)[0];
  camera->SetPosition(kOutside);
  Run(4.5);
  EXPECT_FALSE(InPlay(cave)) << "the cave ambience still plays outside, at volume " << cave->Volume();
  ASSERT_EQ(Ambience(birds).size(), 1u);
  ASSERT_EQ(Ambience(wind).size(), 1u);
  EXPECT_GE(Ambience(birds)[0]->Volume(), 0.8f);
  EXPECT_GE(Ambience(wind)[0]->Volume(), 1.0f);
  Run(2.0);
  EXPECT_EQ(Ambience(birds).size(), 1u);

  camera->SetPosition(kInCave);
  Run(4.5);
  EXPECT_TRUE(Ambience(birds).empty());
  EXPECT_TRUE(Ambience(wind).empty());
  EXPECT_EQ(Ambience(drips).size(), 1u);
}

TEST_F(SoundManagerTest, AFadeOfOneSecondFromZeroToHalfEndsAtOrJustAboveHalfWithinTwentyFiveSteps) {
  Build();
  Frames(2);
  Sound& tmpl = MadeTemplate("Tone", 30.0f);
  Sound* copy = world->Instantiate(tmpl);
  bool called = false;
  engine::RoutineHandle fade = manager->StartRoutine(manager->FadeVolume(copy, 0.0f, 0.5f, 1.0f, [&] { called = true; }));
  ASSERT_TRUE(fade);
  int frames = 0;
  while (!called && frames < 200) {
    Frames(1);
    ++frames;
  }
  ASSERT_TRUE(called);
  EXPECT_LE(frames * kFrame, 25 * 0.045 + 1e-6);
  EXPECT_GE(copy->Volume(), 0.5f);
  EXPECT_LT(copy->Volume(), 0.5f + 0.5f / 25.0f * 1.3f);

  // A sound destroyed during a fade ends it at once, and the callback still runs.
  called = false;
  manager->StartRoutine(manager->FadeVolume(copy, 0.5f, 0.0f, 4.0f, [&] { called = true; }));
  world->Destroy(copy->Object());
  Frames(10);
  EXPECT_TRUE(called);
}

TEST_F(SoundManagerTest, StartingTheCountingSoundTwiceLeavesOneThatStopRemoves) {
  Build();
  Frames(2);
  manager->StartCountingSound();
  manager->StartCountingSound();
  Frames(1);  // destruction takes effect at the end of the frame
  auto counting = Copies("CountingSound");
  ASSERT_EQ(counting.size(), 1u);
  EXPECT_EQ(counting[0]->Object().Parent(), camera);
  EXPECT_TRUE(counting[0]->Source()->IsPlaying());
  Run(3.0);  // it loops for as long as it exists
  EXPECT_TRUE(counting[0]->Source()->IsPlaying());

  manager->StopCountingSound();
  manager->StopCountingSound();
  Frames(1);
  EXPECT_TRUE(Copies("CountingSound").empty());
}

TEST_F(SoundManagerTest, OneShotsPlayWhereTheyAreAskedForAndStayThere) {
  Build();
  Frames(2);
  const engine::Vec3 goal{3.0f, 0.2f, 4.0f};
  manager->PlayGoalSound(goal);
  manager->PlayClickSound();
  camera->SetPosition(kOutside + engine::Vec3(1.0f, 0.0f, 0.0f));
  Frames(1);
  auto chime = Copies("GoalSound");
  auto click = Copies("ClickSound");
  ASSERT_EQ(chime.size(), 1u);
  ASSERT_EQ(click.size(), 1u);
  EXPECT_EQ(chime[0]->Object().Position(), goal);
  EXPECT_EQ(click[0]->Object().Position(), kOutside);
  EXPECT_EQ(click[0]->Object().Parent(), nullptr);
  EXPECT_FLOAT_EQ(chime[0]->Volume(), 1.0f);
  EXPECT_TRUE(chime[0]->Source()->IsPlaying());
}

TEST_F(SoundManagerTest, ASecondManagerDestroysItselfAndTheFirstStaysInstance) {
  Build();
  Frames(2);
  ASSERT_EQ(SoundManager::Instance(*world), manager);
  engine::SceneObject& second = world->CreateStagedObject("SecondManager");
  engine::Ref<SoundManager> other = &second.AddComponent<SoundManager>();
  other->AmbienceSounds = {birds};
  world->ActivateStaged({&second});
  Run(2.0);
  EXPECT_FALSE(other);
  EXPECT_EQ(SoundManager::Instance(*world), manager);
  EXPECT_EQ(Ambience(birds).size(), 1u);  // the second one started no ambience of its own
}

}  // namespace
