// Sound: one-shot copies at a point, their loudness and their self-removal.
#include <algorithm>

#include "AudioTestWorld.h"

using namespace audio_test;
using Sounds::Sound;

namespace {

struct SoundTest : AudioTestWorld {};

TEST_F(SoundTest, PlayOnceAtPointCopiesTheTemplateThereAtTheGivenVolumeTimesItsFactor) {
  Frames(1);
  Sound& tmpl = Template("post_hit_sound.json");  // volumeMultiplier 0.8
  const engine::Vec3 where{1.0f, 0.5f, -2.0f};
  tmpl.PlayOnceAtPoint(where, 0.5f);
  auto copies = Copies("PostHitSound");
  ASSERT_EQ(copies.size(), 1u);
  Sound& copy = *copies[0];
  EXPECT_EQ(copy.Object().Parent(), nullptr);
  EXPECT_EQ(copy.Object().Position(), where);
  EXPECT_FLOAT_EQ(copy.Volume(), 0.5f);
  ASSERT_NE(copy.Source(), nullptr);
  EXPECT_EQ(copy.Source(), copy.Object().GetComponent<engine::AudioSource>());
  EXPECT_FLOAT_EQ(copy.Source()->Volume, 0.8f * 0.5f);
  EXPECT_TRUE(copy.Source()->IsPlaying());
  EXPECT_FALSE(tmpl.Source()->IsPlaying());  // the template itself never plays

  copy.SetVolume(0.25f);
  EXPECT_FLOAT_EQ(copy.Source()->Volume, 0.8f * 0.25f);
}

// The copy waits the clip's length in game time, then as long as its source still plays (real
// time runs the clip) in steps of 0.2 s; a time scale of 2 makes the first wait end halfway.
TEST_F(SoundTest, APlayedCopyRemovesItselfAtTheFirstTestAfterItsClipHasEndedAndItsSourceStopped) {
  struct Case {
    float timeScale;
    double aliveAt;  // real seconds after the call
    double goneBy;
  };
  const Case cases[] = {{1.0f, 1.45, 1.5 + 0.2 + 2 * kFrame}, {2.0f, 1.45, 1.5 + 0.1 + 2 * kFrame}};
  Sound& tmpl = MadeTemplate("Tone", 1.5f);  // no AudioSource set on the Sound: its own is used
  Frames(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeScale);
    world->GetTime().SetTimeScale(c.timeScale);
    tmpl.PlayOnceAtPoint({0.0f, 0.0f, 0.0f}, 1.0f);
    ASSERT_EQ(Copies("Tone").size(), 1u);
    engine::Ref<Sound> copy = Copies("Tone")[0];
    ASSERT_TRUE(copy->Source()->IsPlaying());
    Run(c.aliveAt);
    EXPECT_TRUE(copy) << "removed while its clip still plays";
    Run(c.goneBy - c.aliveAt);
    ASSERT_TRUE(copy) << "kept for the next call";
    EXPECT_FALSE(copy->Object().ActiveInHierarchy());
    EXPECT_FALSE(copy->Source()->IsPlaying());
    Frames(1);
    EXPECT_TRUE(Copies("Tone").empty());
    EXPECT_EQ(tmpl.KeptCopies(), 1u);
  }
}

// The next call takes the kept copy: placed anew, at its new volume, playing from the start, and
// put away again when done. Copies over the pool's room are destroyed.
TEST_F(SoundTest, AKeptCopyPlaysAgainAtTheNextCallAndCopiesBeyondTheRoomAreDestroyed) {
  Sound& tmpl = MadeTemplate("Tone", 0.5f);
  Frames(1);
  tmpl.PlayOnceAtPoint({0.0f, 0.0f, 0.0f}, 1.0f);
  engine::Ref<Sound> first = Copies("Tone")[0];
  Run(1.0);
  ASSERT_FALSE(first->Object().ActiveInHierarchy());

  const engine::Vec3 where{2.0f, 1.0f, -1.0f};
  tmpl.PlayOnceAtPoint(where, 0.25f);
  ASSERT_EQ(Copies("Tone").size(), 1u);
  EXPECT_EQ(Copies("Tone")[0], first.Get()) << "no new copy is made";
  EXPECT_EQ(first->Object().Position(), where);
  EXPECT_FLOAT_EQ(first->Volume(), 0.25f);
  EXPECT_FLOAT_EQ(first->Source()->Volume, 0.25f);
  EXPECT_TRUE(first->Source()->IsPlaying());
  EXPECT_EQ(tmpl.KeptCopies(), 0u);
  Run(1.0);
  EXPECT_FALSE(first->Object().ActiveInHierarchy());
  EXPECT_EQ(tmpl.KeptCopies(), 1u);

  // Copies made ahead wait silent; the next call takes one and it plays.
  Sound& other = MadeTemplate("Chime", 0.5f);
  other.ReserveCopies(3);
  EXPECT_EQ(other.KeptCopies(), 3u);
  Frames(1);
  EXPECT_TRUE(Copies("Chime").empty()) << "none of them is in play";
  for (Sound* s : world->FindComponents<Sound>()) {
    if (s->Object().Name() == "Chime" && s != &other) {
      EXPECT_FALSE(s->Source()->IsPlaying());
    }
  }
  other.PlayOnceAtPoint(where, 1.0f);
  ASSERT_EQ(Copies("Chime").size(), 1u);
  EXPECT_TRUE(Copies("Chime")[0]->Source()->IsPlaying());
  EXPECT_EQ(other.KeptCopies(), 2u);

  std::vector<engine::Ref<Sound>> many;
  for (int i = 0; i < 12; ++i) tmpl.PlayOnceAtPoint({float(i), 0.0f, 0.0f}, 1.0f);
  for (Sound* s : Copies("Tone")) many.emplace_back(s);
  ASSERT_EQ(many.size(), 12u);
  Run(1.0);
  EXPECT_EQ(tmpl.KeptCopies(), 8u);
  EXPECT_EQ(std::count_if(many.begin(), many.end(), [](const engine::Ref<Sound>& s) { return bool(s); }), 8)
      << "the rest are destroyed";
}

}  // namespace
