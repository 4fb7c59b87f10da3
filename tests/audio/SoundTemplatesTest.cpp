// The game's sound templates (assets/templates/sounds/): each loads, is set up as its use needs,
// and is heard in the loopback mix when copied.
#include "AudioTestWorld.h"
#include "engine/audio/AudioSystem.h"
#include "engine/audio/MixAnalysis.h"

using namespace audio_test;
using engine::AudioGroup;

namespace {

struct Expected {
  const char* file;
  const char* name;  // the object's name: move sounds are told apart by it
  bool loop;
  AudioGroup output;
  bool spatial;
};

// The test walks this table, not the folder, so a template without a row here goes unchecked. The
// four spatial rows must also have a mono clip, and of the looping rows only the music plays
// through AudioGroup::Music.
const Expected kTemplates[] = {
    {"goal_sound.json", "GoalSound", false, AudioGroup::Effects, true},
    {"teleport_sound.json", "TeleportSound", false, AudioGroup::Effects, false},
    {"click_sound.json", "ClickSound", false, AudioGroup::Effects, false},
    {"hover_sound.json", "HoverSound", false, AudioGroup::Effects, false},
    {"spawn_racket_sound.json", "SpawnRacketSound", false, AudioGroup::Effects, false},
    {"star1_sound.json", "Star1Sound", false, AudioGroup::Effects, false},
    {"star2_sound.json", "Star2Sound", false, AudioGroup::Effects, false},
    {"star3_sound.json", "Star3Sound", false, AudioGroup::Effects, false},
    {"success_fanfare.json", "SuccessFanfair", false, AudioGroup::Effects, false},
    {"coin_smash_sound.json", "CoinSmashSound", false, AudioGroup::Effects, false},
    {"counting_sound.json", "CountingSound", true, AudioGroup::Effects, false},
    {"level_completed_sound.json", "LevelCompletedSound", false, AudioGroup::Effects, false},
    {"perfect_shot_sound.json", "PerfectShotSound", false, AudioGroup::Effects, false},
    {"bonus_points_sound.json", "BonusPointsSound", false, AudioGroup::Effects, false},
    {"ball_hit_sound.json", "BallHitSound", false, AudioGroup::Effects, true},
    {"post_hit_sound.json", "PostHitSound", false, AudioGroup::Effects, true},
    {"grass_rolling_sound.json", "GrassRollingSound", true, AudioGroup::Effects, true},
    {"ambience_birds.json", "BirdsAmbience", true, AudioGroup::Effects, false},
    {"ambience_wind.json", "WindAmbience", true, AudioGroup::Effects, false},
    {"ambience_cave_drips.json", "CaveDripsAmbience", true, AudioGroup::Effects, false},
    {"music.json", "Music", true, AudioGroup::Music, false},
};

struct SoundTemplatesTest : AudioTestWorld {
  SoundTemplatesTest() : AudioTestWorld(engine::AudioBackend::Loopback) {}
};

TEST_F(SoundTemplatesTest, EachTemplateLoadsSetUpForItsUseAndIsHeardWhenCopied) {
  engine::AudioSystem& audio = *world->Get<engine::AudioSystem>();
  for (const Expected& e : kTemplates) {
    // All rows share one test, so the trace names the file in a failure. A failed ASSERT ends the
    // whole test and leaves the later rows unchecked; a failed EXPECT lets the row go on.
    SCOPED_TRACE(e.file);
    Sounds::Sound& tmpl = Template(e.file);
    EXPECT_EQ(tmpl.Object().Name(), e.name);
    engine::AudioSource* source = tmpl.AudioSource.Get();
    ASSERT_NE(source, nullptr) << "the Sound's AudioSource is not set";
    EXPECT_EQ(source, tmpl.Object().GetComponent<engine::AudioSource>());
    ASSERT_TRUE(source->Clip) << "no clip";
    EXPECT_GT(source->ClipLength(), 0.0f);
    // Nothing below tells the copy to play: it has to start by being created.
    EXPECT_TRUE(source->PlayOnCreate);
    EXPECT_EQ(source->Loop, e.loop);
    EXPECT_EQ(source->Output, e.output);
    EXPECT_EQ(source->Spatial, e.spatial);
    if (e.spatial) {
      EXPECT_EQ(source->Clip->Channels(), 1) << "only mono clips are placed in space";
    }
    EXPECT_GT(source->Volume, 0.0f);
    EXPECT_LE(source->Volume, 1.0f);
    // The Sound applies volumeMultiplier x volume on creation: the two must agree, or a copy
    // sounds at another loudness than the file shows.
    EXPECT_FLOAT_EQ(tmpl.VolumeMultiplier() * tmpl.Volume(), source->Volume);

    // Samples kept from the row before could let a silent template pass.
    audio.ClearCapture();
    audio.StartCapture(0.5);
    Sounds::Sound* copy = world->Instantiate(tmpl, engine::Vec3(0.0f, 0.0f, 1.0f), engine::Identity());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->Source()->IsPlaying());
    Run(0.3);
    audio.StopCapture();
    // The RMS is taken over the whole capture, so a short sound counts for less than its own
    // level: 10 ms at an RMS of 0.02 within 0.3 s gives 0.02 x sqrt(0.01 / 0.3), about 0.0037, and
    // still passes. A clip that opens with more than 0.3 s of silence would fail.
    EXPECT_GT(engine::Rms(audio.CapturedSamples()), 0.002f) << "silent in the mix";
    world->Destroy(copy->Object());
    // A frame passes between the removal and the next row's capture. A looping copy still in the
    // mix by then would be heard in place of the next template.
    Frames(1);
  }
}

}  // namespace
