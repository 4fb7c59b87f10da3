// A small game for the menu tests, built in code the way the game scene is authored: a game
// manager with course templates (the first one the tutorial), a catalogue of three rackets and
// three balls, a sound manager, a floor and the player's head, and a menu: either panels built in
// code (no widgets) or the authored menu template (templates/menu/Menu.json).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Session.h"
#include "audio/SoundManager.h"
#include "core/Equipment.h"
#include "core/GameManager.h"
#include "core/Level.h"
#include "course/Goal.h"
#include "course/Level_Path.h"
#include "course/Stick.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/render/Texture.h"
#include "engine/scene/SceneFile.h"
#include "engine/scene/World.h"
#include "engine/store/KeyValueStore.h"
#include "menus/UIHandler.h"
#include "player/Ball.h"
#include "tests/app/TestSession.h"

namespace menu_test {

struct CourseDesc {
  std::string id;
  float gold = 60.0f, silver = 90.0f, bronze = 120.0f;
  int minStars = 0;
};

struct ItemDesc {
  std::string id;
  Equipment::eEquipmentType type = Equipment::eEquipmentType::Racket;
  int number = 1;
  int stars = 0;
  int coins = 0;
  bool preUnlocked = false;
  bool preEquipped = false;
  std::string preview;  // asset path of the preview picture, or empty
  std::string name;     // the shop's name for it, and its line
  std::string line;
};

/// The default catalogue: listed out of catalogue order on purpose.
inline std::vector<ItemDesc> DefaultCatalogue() {
  using T = Equipment::eEquipmentType;
  return {
      {"racket_classic", T::Racket, 1, 0, 0, true, true, "sprites/equipment/racket_classic.png", "Classic racket",
       "0.95 m, a 23 cm head: the all-rounder"},
      {"racket_golden", T::Racket, 3, 6, 100, false, false, "sprites/equipment/racket_golden.png", "Golden racket",
       "0.90 m, a small head: light and exact"},
      {"racket_royal", T::Racket, 2, 3, 250, false, false, "sprites/equipment/racket_royal.png", "Royal racket",
       "1.00 m, the biggest head: easy to meet the ball"},
      {"ball_red", T::Ball, 1, 0, 0, true, true, "sprites/equipment/ball_red.png", "Red ball", "0.43 kg, bounce 0.6"},
      {"ball_striped", T::Ball, 3, 10, 400, false, false, "sprites/equipment/ball_striped.png", "Striped ball",
       "0.40 kg, bounce 0.85"},
      {"ball_blue", T::Ball, 2, 0, 50, false, false, "sprites/equipment/ball_blue.png", "Blue ball", "0.45 kg, bounce 0.7"},
  };
}

inline std::vector<CourseDesc> DefaultCourses(int count = 13) {
  std::vector<CourseDesc> out;
  for (int i = 0; i < count; ++i) {
    CourseDesc c;
    c.id = i == 0 ? "tutorial" : "course_" + std::to_string(i + 1);
    c.minStars = i == 0 ? 0 : (i - 1) * 2;
    c.gold = 60.0f + 10.0f * static_cast<float>(i);
    c.silver = c.gold + 30.0f;
    c.bronze = c.gold + 60.0f;
    out.push_back(c);
  }
  return out;
}

class MenuWorld {
 public:
  explicit MenuWorld(engine::World& w) : world(w) {}

  engine::World& world;
  GameManager* gm = nullptr;
  Sounds::SoundManager* sounds = nullptr;
  UI::UIHandler* menu = nullptr;
  engine::SceneObject* head = nullptr;
  engine::SceneObject* menuRoot = nullptr;
  std::vector<Equipment*> items;

  /// Staged objects of the game manager, sound manager, floor and head; ActivateStaged later.
  std::vector<engine::SceneObject*> BuildGame(const std::vector<CourseDesc>& courses = DefaultCourses(),
                                              const std::vector<ItemDesc>& catalogue = DefaultCatalogue()) {
    std::vector<engine::SceneObject*> roots;
    Level::Ball& ballTemplate = MakeBallTemplate();
    engine::SceneObject& catalogueObject = world.CreateStagedObject("Catalogue");
    for (const ItemDesc& d : catalogue) {
      engine::SceneObject& o = world.CreateStagedObject(d.id, &catalogueObject);
      auto& e = o.AddComponent<Equipment>();
      e.ID = d.id;
      e.Type = d.type;
      e.Number = d.number;
      e.RequiredStars = d.stars;
      e.RequiredCoins = d.coins;
      e.PreUnlocked = d.preUnlocked;
      e.PreEquipped = d.preEquipped;
      e.DisplayName = d.name;
      e.Description = d.line;
      // Balls spawn from the ball template; racket requests are answered by the controllers,
      // which these tests leave out.
      e.Template = static_cast<engine::Component*>(&ballTemplate);
      if (!d.preview.empty()) {
        e.PreviewSprite.Path = d.preview;
        if (auto t = world.GetAssets()->Load<engine::Texture>(d.preview)) e.PreviewSprite.Ptr = t.Value();
      }
      items.push_back(&e);
    }
    engine::SceneObject& managerObject = world.CreateStagedObject("GameManager");
    gm = &managerObject.AddComponent<GameManager>();
    gm->GoalPointsCurve = engine::AnimationCurve::Constant(1.0f);
    for (const CourseDesc& c : courses) gm->Levels.emplace_back(&MakeCourseTemplate(c));
    for (Equipment* e : items) gm->Equipment.emplace_back(e);
    roots.push_back(&managerObject);

    engine::SceneObject& soundObject = world.CreateStagedObject("SoundManager");
    sounds = &soundObject.AddComponent<Sounds::SoundManager>();
    roots.push_back(&soundObject);

    engine::SceneObject& floor = world.CreateStagedObject("Floor");
    floor.SetPosition({0.0f, -0.5f, 0.0f});
    floor.AddComponent<engine::BoxCollider>().Size = engine::Vec3(200.0f, 1.0f, 200.0f);
    roots.push_back(&floor);

    head = &world.CreateStagedObject("Head");
    head->SetPosition({0.0f, 1.7f, 0.0f});
    roots.push_back(head);
    return roots;
  }

  /// The authored menu, copied into the game (staged until ActivateStaged).
  engine::SceneObject* CopyMenuTemplate() {
    auto tpl = engine::LoadTemplate(world, "templates/menu/Menu.json");
    if (!tpl) {
      ADD_FAILURE() << tpl.ErrorMessage();
      return nullptr;
    }
    menuRoot = world.InstantiateStaged(*tpl.Value(), nullptr);
    menu = menuRoot->GetComponent<UI::UIHandler>();
    if (menu) {
      menu->AttachTransform = head->Ref();
      menu->Floor = engine::LayerMask::All();
    }
    return menuRoot;
  }

  /// An empty menu to hang code-built panels under (a canvas object as in the template).
  engine::SceneObject* MakeMenu() {
    menuRoot = &world.CreateStagedObject("Menu");
    canvasObject = &world.CreateStagedObject("Canvas", menuRoot);
    return menuRoot;
  }
  /// Adds the menu component last, once the panels are in place.
  UI::UIHandler& FinishMenu() {
    menu = &menuRoot->AddComponent<UI::UIHandler>();
    menu->AttachTransform = head->Ref();
    menu->Floor = engine::LayerMask::All();
    menu->Canvas = canvasObject->Ref();
    return *menu;
  }
  template <class P>
  P& AddPanel(const char* id) {
    engine::SceneObject& o = world.CreateStagedObject(std::string(id) + " Panel", canvasObject);
    P& p = o.AddComponent<P>();
    p.ID = id;
    return p;
  }

  Level::Ball& MakeBallTemplate() {
    engine::SceneObject& o = world.CreateStagedObject("Ball");
    o.SetTag("Ball");
    o.SetLayer(world.GetLayers().NameToLayer("Ball"));
    auto& body = o.AddComponent<engine::Rigidbody>();
    body.Mass = 0.45f;
    o.AddComponent<engine::SphereCollider>().Radius = 0.05f;
    auto& ball = o.AddComponent<Level::Ball>();
    ball.Rigidbody = &body;
    return ball;
  }

  Level::Level& MakeCourseTemplate(const CourseDesc& d) {
    engine::SceneObject& root = world.CreateStagedObject("Course " + d.id);
    root.SetPosition({0.0f, 0.0f, 30.0f});
    auto& level = root.AddComponent<Level::Level>();
    level.ID = d.id;
    level.TimeForGold = d.gold;
    level.TimeForSilver = d.silver;
    level.TimeForBronze = d.bronze;
    level.MinStars = d.minStars;
    engine::SceneObject& spawn = world.CreateStagedObject("BallSpawn", &root);
    spawn.SetLocalPosition({0.0f, 0.05f, 0.0f});
    level.BallSpawn = spawn.Ref();
    engine::SceneObject& player = world.CreateStagedObject("PlayerSpawn", &root);
    player.SetLocalPosition({0.0f, 0.0f, -1.0f});
    level.SpawnTransform = player.Ref();
    engine::SceneObject& pathObject = world.CreateStagedObject("Path", &root);
    auto& path = pathObject.AddComponent<Level::Level_Path>();
    path.StartStick = &world.CreateStagedObject("Start", &pathObject).AddComponent<Level::Stick>();
    path.EndStick = &world.CreateStagedObject("End", &pathObject).AddComponent<Level::Stick>();
    for (int i = 0; i < 3; ++i)
      path.Goals.emplace_back(&world.CreateStagedObject("Goal" + std::to_string(i), &pathObject).AddComponent<Level::Goal>());
    level.LevelPath = &path;
    return level;
  }

 private:
  engine::SceneObject* canvasObject = nullptr;
};

// Reading a panel's published properties as its widgets do.
inline std::string TextOf(UI::Panel& panel, const std::string& name) {
  const UI::PanelProperty* p = panel.FindProperty(name);
  if (!p) return "<no property " + name + ">";
  UI::PropertyValue v = p->Get();
  auto* t = std::get_if<std::optional<std::string>>(&v);
  return t && *t ? **t : std::string("<none>");
}
inline bool BoolOf(UI::Panel& panel, const std::string& name) { return std::get<bool>(panel.FindProperty(name)->Get()); }
inline float RealOf(UI::Panel& panel, const std::string& name) { return std::get<float>(panel.FindProperty(name)->Get()); }
inline UI::Image ImageOf(UI::Panel& panel, const std::string& name) { return std::get<UI::Image>(panel.FindProperty(name)->Get()); }
/// Reads an action property and runs the action, as a bound button's click does.
inline void RunAction(UI::Panel& panel, const std::string& name) {
  const UI::PanelProperty* p = panel.FindProperty(name);
  ASSERT_NE(p, nullptr) << name;
  UI::PropertyValue v = p->Get();
  UI::Action* a = std::get_if<UI::Action>(&v);
  ASSERT_TRUE(a && *a) << name << " yields no action";
  (*a)();
}

/// Base of the menu tests: a session (in-memory store, recording renderer, no sound device).
struct MenuTest : ::testing::Test {
  explicit MenuTest(std::string displayName = "desktop", engine::RenderOutput render = engine::RenderOutput::Recording)
      : session(app_test::Options([&](app::SessionOptions& o) {
          o.displayName = std::move(displayName);
          o.render = render;
          o.width = 800;
          o.height = 500;
        })) {}

  app::Session session;
  engine::World* world = nullptr;
  std::unique_ptr<MenuWorld> game;
  GameManager* gm = nullptr;
  UI::UIHandler* menu = nullptr;

  void StartSession() {
    ASSERT_TRUE(session.Start());
    world = &session.World();
    game = std::make_unique<MenuWorld>(*world);
  }
  void Activate(std::vector<engine::SceneObject*> roots) {
    world->ActivateStaged(roots);
    gm = game->gm;
    menu = game->menu;
    Frames(60);  // the start-up routines of the game manager and the menu
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) world->RunFrame(1.0 / 90.0);
  }
  void Seconds(float s) { Frames(static_cast<int>(s * 90.0f + 0.5f)); }
  engine::KeyValueStore& Store() { return session.Store(); }
  void SetStars(const std::string& levelId, int stars) { Store().SetInt("Level_" + levelId + "_Stars", stars); }
  /// `total` stars over the courses in order, 3 (the most a course keeps) on each until it is reached.
  void SetTotalStars(int total) {
    for (const auto& level : gm->Levels) {
      SetStars(level->ID, total < 3 ? total : 3);
      total -= total < 3 ? total : 3;
    }
  }
};

}  // namespace menu_test
