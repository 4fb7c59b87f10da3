// The racket and ball templates (assets/templates/rackets/, assets/templates/balls/): what the
// other parts of the game rely on them to carry, and how each ball rolls to rest.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/Sound.h"
#include "audio/SoundPool.h"
#include "engine/physics/BoxCollider.h"
#include "engine/render/MeshRenderer.h"
#include "player/CollisionEventEmitter.h"
#include "tests/player/PlayerWorld.h"

namespace {

std::vector<std::string> TemplateFiles(const char* folder) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(std::string(CROQUET_SOURCE_DIR "/assets/") + folder))
    if (e.path().extension() == ".json") files.push_back(std::string(folder) + "/" + e.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

struct EquipmentTemplatesTest : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(world.Start().empty());
    world.QuietLog();
  }
  engine::SceneObject& Load(const std::string& file) {
    auto t = engine::LoadTemplate(*world.world, file);
    EXPECT_TRUE(t.Ok()) << t.ErrorMessage();
    return *t.Value();
  }
  PlayerWorld world;
};

int LayerOf(const PlayerWorld& w, const char* name) { return w.world->GetLayers().NameToLayer(name); }

}  // namespace

TEST_F(EquipmentTemplatesTest, RacketsCarryAHittingBodyAndASoundBodyThatPushesNothing) {
  std::vector<std::string> files = TemplateFiles("templates/rackets");
  ASSERT_GE(files.size(), 3u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    Racket* racket = Load(file).GetComponent<Racket>();
    ASSERT_NE(racket, nullptr);
    ASSERT_TRUE(racket->AttachTransformLeft && racket->AttachTransformRight);
    engine::Rigidbody* hitting = racket->RigidbodyGhost.Get();
    engine::Rigidbody* sound = racket->RigidbodyGhostSound.Get();
    ASSERT_TRUE(hitting && sound && hitting != sound);

    // The hitting body: what the ball recognises, pushed by velocity, swept against fast passes.
    engine::SceneObject& h = hitting->Object();
    EXPECT_EQ(h.Tag(), "Racket");
    EXPECT_EQ(h.Layer(), LayerOf(world, "Racket"));
    EXPECT_FALSE(hitting->IsKinematic);
    EXPECT_FALSE(hitting->UseGravity);
    EXPECT_EQ(hitting->CollisionDetection, engine::CollisionDetectionMode::ContinuousSpeculative);
    EXPECT_GE(hitting->Mass, 1.0f);
    EXPECT_LE(hitting->Mass, 1.6f);
    // Its pose becomes the racket's when attached: it must sit at the racket's origin.
    EXPECT_EQ(h.LocalPosition(), engine::Vec3(0.0f));
    auto* head = h.GetComponent<engine::BoxCollider>();
    ASSERT_NE(head, nullptr);
    EXPECT_FALSE(head->IsTrigger);
    EXPECT_TRUE(head->Material);
    auto* emitter = h.GetComponent<CollisionEventEmitter>();
    ASSERT_NE(emitter, nullptr);
    EXPECT_EQ(emitter->Racket.Get(), racket);
    EXPECT_EQ(emitter->SoundPool.Get(), racket->SoundPool.Get());

    // The sound body: moved, carries the pool, and never pushes anything (triggers only). The
    // world already hands its contacts to its own pool: no emitter may forward them again.
    engine::SceneObject& s = sound->Object();
    EXPECT_TRUE(sound->IsKinematic);
    EXPECT_EQ(s.LocalPosition(), engine::Vec3(0.0f));
    ASSERT_NE(racket->SoundPool.Get(), nullptr);
    EXPECT_EQ(&racket->SoundPool->Object(), &s);
    EXPECT_TRUE(racket->SoundPool->HitSound);
    EXPECT_TRUE(racket->SoundPool->PlayHitOnTrigger);
    EXPECT_EQ(s.GetComponent<CollisionEventEmitter>(), nullptr);
    std::vector<engine::BoxCollider*> shapes;
    s.GetComponentsInChildren(shapes, true);
    ASSERT_FALSE(shapes.empty());
    float top = 0.0f;
    for (engine::BoxCollider* c : shapes) {
      EXPECT_TRUE(c->IsTrigger) << c->Object().Name();
      top = std::max(top, c->Object().LocalPosition().y + c->Center.y + c->Size.y * 0.5f);
    }
    // From the bottom of the head to the top of the shaft.
    float length = top + head->Size.y * 0.5f;
    EXPECT_GE(length, 0.9f - 1e-4f);
    EXPECT_LE(length, 1.0f + 1e-4f);
    EXPECT_LT(racket->AttachTransformRight->LocalPosition().y, top);
  }
}

TEST_F(EquipmentTemplatesTest, BallsAreCroquetBallsTheGameCanFind) {
  std::vector<std::string> files = TemplateFiles("templates/balls");
  ASSERT_GE(files.size(), 4u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    engine::SceneObject& o = Load(file);
    Level::Ball* ball = o.GetComponent<Level::Ball>();
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(o.Tag(), "Ball");
    EXPECT_EQ(o.Layer(), LayerOf(world, "Ball"));
    engine::Rigidbody* body = o.GetComponent<engine::Rigidbody>();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(ball->Rigidbody.Get(), body);
    EXPECT_EQ(body->CollisionDetection, engine::CollisionDetectionMode::Continuous);
    EXPECT_GE(body->Mass, 0.4f);
    EXPECT_LE(body->Mass, 0.45f);
    auto* sphere = o.GetComponent<engine::SphereCollider>();
    ASSERT_NE(sphere, nullptr);
    EXPECT_GE(sphere->Radius, 0.045f);
    EXPECT_LE(sphere->Radius, 0.05f);
    EXPECT_TRUE(sphere->Material);
    engine::MeshRenderer* look = o.GetComponentInChildren<engine::MeshRenderer>(true);
    ASSERT_NE(look, nullptr);
    EXPECT_NE(look->SharedMaterial(), nullptr);
    auto* pool = o.GetComponent<Sounds::SoundPool>();
    ASSERT_NE(pool, nullptr);
    EXPECT_TRUE(pool->HitSound);
  }
}

// Its own game per ball: the game's singletons exist once at a time.
TEST(BallTemplatesTest, EachBallRollsToRestGraduallyOnTheLawn) {
  for (const std::string& file : TemplateFiles("templates/balls")) {
    SCOPED_TRACE(file);
    PlayerWorldOptions o;
    o.ball = file;
    PlayerWorld w(o);
    w.QuietLog();
    ASSERT_EQ(w.Start(), "");
    // Rolling at 1 m/s, not sliding.
    w.BallBody().SetVelocity({0.0f, 0.0f, 1.0f});
    w.BallBody().SetAngularVelocity({1.0f / w.BallRadius(), 0.0f, 0.0f});
    w.ball->ForcePreventCollision(true);
    w.ball->ForcePreventCollision(false);
    std::vector<float> speeds;
    while (w.Count("finished") == 0 && w.Seconds() < 30.0f) {
      w.Frames(1);
      speeds.push_back(w.BallSpeed());
    }
    ASSERT_EQ(w.Count("finished"), 1);
    float seconds = speeds.size() / 90.0f;
    EXPECT_GT(seconds, 1.5f) << "stopped abruptly";
    EXPECT_LT(seconds, 8.0f) << "rolls on and on";
    // Rolling resistance slows it about evenly: half-way through it still has about half its speed.
    float halfway = speeds[speeds.size() / 2];
    EXPECT_GT(halfway, 0.35f);
    EXPECT_LT(halfway, 0.65f);
    EXPECT_NEAR(glm::length(w.BallBody().AngularVelocity()) * w.BallRadius(), 0.0f, 0.01f) << "still spinning";
  }
}
