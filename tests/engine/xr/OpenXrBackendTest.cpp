// The OpenXR backend against the test runtime, headless (EGL on llvmpipe): session start and
// frame submission, the eye pictures and their resolution scale, controllers by profile, poses in
// the game's axes, focus, presence and pauses, tracking spaces, haptics, exit, and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "engine/base/AllocationCounter.h"
#include "engine/render/Camera.h"
#include "engine/render/DisplaySettings.h"
#include "engine/render/GlContext.h"
#include "engine/render/RenderComponents.h"
#include "engine/render/RenderSystem.h"
#include "engine/scene/Assets.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/xr/XRController.h"
#include "engine/xr/XRInput.h"
#include "engine/xr/XRManager.h"
#include "engine/xr/openxr/OpenXrBackend.h"
#include "engine/xr/openxr/OpenXrConvert.h"
#include "tests/xr_runtime/TestRuntimeFiles.h"

using namespace engine;

namespace {

constexpr int kGlSrgb8Alpha8 = 0x8C43;

struct OpenXrBackendTest : ::testing::Test {
  openxr_test::RuntimeFiles files;
  Assets assets{CROQUET_SOURCE_DIR "/assets"};
  XRManager manager;
  std::unique_ptr<World> world = std::make_unique<World>();
  RenderSystem* renderer = nullptr;
  OpenXrBackend* backend = nullptr;
  XRInput* input = nullptr;
  Camera* camera = nullptr;
  int pauses = 0, resumes = 0;

  void SetUp() override {
    // The headset draws with OpenGL; like the picture tests, nothing to test without it.
    if (auto gl = CreateHeadlessContext(); !gl) GTEST_SKIP() << "no headless OpenGL: " << gl.ErrorMessage();
  }

  /// The world with a headless renderer, a head camera following the headset, and the backend;
  /// the creation's message when it fails.
  std::string Start(RenderOutput output = RenderOutput::Headless) {
    world->SetAssets(&assets);
    RegisterRenderAssets(assets);
    world->Set<XRManager>(&manager);
    auto r = RenderSystem::Enable(*world, {.Output = output, .Width = 64, .Height = 64, .ShadowMapSize = 0});
    if (!r) return r.ErrorMessage();
    renderer = r.Value();
    SceneObject& head = world->CreateObject("Head");
    head.SetTag("MainCamera");
    camera = &head.AddComponent<Camera>();
    camera->ClearColor = Color(1.0f, 0.0f, 0.0f, 1.0f);
    head.AddComponent<XRController>().Node = XRNode::Head;
    auto b = OpenXrBackend::Create(*world);
    if (!b) return b.ErrorMessage();
    backend = b.Value().get();
    input = &XRInput::Enable(*world, std::move(b.Value()));
    input->ApplicationPause.Add([this](bool paused) { ++(paused ? pauses : resumes); });
    return {};
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) world->RunFrame(1.0 / 90.0);
  }
  /// Ends the world (and with it the runtime's instance) and returns the runtime's report.
  nlohmann::json End() {
    world.reset();
    return files.ReadReport();
  }
  const XRDeviceState& State(XRNode node) const { return input->State(node); }
  /// The eyes the last frame drew, left first, whether one pass drew both or one pass each.
  std::vector<ViewDesc> Eyes() const {
    std::vector<ViewDesc> eyes;
    const RenderFrame& f = renderer->LastFrame();
    for (size_t i = 0; i < f.ViewCount; ++i) {
      eyes.push_back(f.Views[i].View);
      if (f.Views[i].Stereo) eyes.push_back(f.Views[i].SecondEye);
    }
    return eyes;
  }
};

}  // namespace

TEST_F(OpenXrBackendTest, ASessionStartsAndEveryFrameEndsWithBothEyesPictures) {
  ASSERT_EQ(Start(), "");
  EXPECT_STREQ(backend->TrackingSpace(), "STAGE");
  Frames(10);
  EXPECT_STREQ(backend->SessionState(), "FOCUSED");
  EXPECT_EQ(backend->FramesSubmitted(), 10u);
  EXPECT_EQ(renderer->LastFrameStats().Views, 2);

  nlohmann::json report = End();
  EXPECT_EQ(report["errors"], nlohmann::json::array());
  EXPECT_EQ(report["binding"], "egl");
  EXPECT_EQ(report["sessionsBegun"], 1);
  EXPECT_EQ(report["sessionsEnded"], 1);  // a clean end: exit requested, session ended
  EXPECT_EQ(report["endFrames"], 10);
  EXPECT_EQ(report["projectionLayers"], 10);
  EXPECT_EQ(report["projectionViews"], 20);
  // Both eyes in the two layers of one swapchain's images, drawn in one pass.
  EXPECT_EQ(report["swapchainArraySize"], 2);
  EXPECT_EQ(renderer->LastFrameStats().Passes, 1);
  EXPECT_EQ(report["imagesAcquired"], 10);
  EXPECT_EQ(report["imagesReleased"], 10);
  EXPECT_EQ(report["swapchainFormat"], kGlSrgb8Alpha8);
  const std::vector<std::string> states = report["states"];
  EXPECT_EQ(states, (std::vector<std::string>{"IDLE", "READY", "SYNCHRONIZED", "VISIBLE", "FOCUSED", "VISIBLE", "SYNCHRONIZED",
                                              "STOPPING", "IDLE", "EXITING"}));
  // The camera's clear colour reached both eyes' pictures byte for byte.
  for (const char* eye : {"lastImageMean", "lastRightImageMean"}) {
    EXPECT_NEAR(report[eye][0].get<double>(), 255.0, 0.5) << eye;
    EXPECT_NEAR(report[eye][1].get<double>(), 0.0, 0.5) << eye;
    EXPECT_NEAR(report[eye][2].get<double>(), 0.0, 0.5) << eye;
  }
}

TEST_F(OpenXrBackendTest, TheFramesLastFromOnePredictedDisplayTimeToTheNext) {
  ASSERT_EQ(Start(), "");
  EXPECT_FALSE(backend->NextFrameDuration()) << "before the first frame the loop decides";
  for (int i = 0; i < 4; ++i) {
    Frames(1);
    // The test runtime shows a frame every 11,111,111 ns.
    ASSERT_TRUE(backend->NextFrameDuration());
    EXPECT_DOUBLE_EQ(*backend->NextFrameDuration(), 0.011111111);
  }
  EXPECT_EQ(End()["errors"], nlohmann::json::array());
}

TEST_F(OpenXrBackendTest, TheDesktopWindowsContextFeedsTheHeadsetWhereADisplayExists) {
  files.Script("egl off\n");  // the window's GLX context goes through the Xlib binding
  const std::string why = Start(RenderOutput::Window);
  if (!renderer) GTEST_SKIP() << "no window here: " << why;
  ASSERT_EQ(why, "");
  Frames(5);
  nlohmann::json report = End();
  EXPECT_EQ(report["errors"], nlohmann::json::array());
  EXPECT_EQ(report["binding"], "xlib");
  EXPECT_EQ(report["projectionLayers"], 5);
  EXPECT_NEAR(report["lastImageMean"][0].get<double>(), 255.0, 0.5);
}

TEST_F(OpenXrBackendTest, TheRuntimeAcceptsTheBindingsOfEveryProfile) {
  ASSERT_EQ(Start(), "");
  Frames(1);
  nlohmann::json report = End();
  // The runtime checks every binding path against its profile's components and action types.
  EXPECT_EQ(report["errors"], nlohmann::json::array());
  EXPECT_EQ(report["profilesSuggested"].size(), 5u);
}

TEST_F(OpenXrBackendTest, TheResolutionScaleSizesTheSubmittedPicture) {
  files.Script("eye-size 320 288\n");
  ASSERT_EQ(Start(), "");
  auto* display = world->Get<DisplaySettings>();
  ASSERT_NE(display, nullptr);
  display->EyeTextureResolutionScale = 0.5f;
  Frames(1);
  display->EyeTextureResolutionScale = 1.0f;
  Frames(1);
  // Above 1 the swapchains grow to hold the larger picture.
  display->EyeTextureResolutionScale = 1.5f;
  Frames(2);
  nlohmann::json report = End();
  EXPECT_EQ(report["errors"], nlohmann::json::array());
  EXPECT_EQ(report["lastRect"], nlohmann::json::parse("[0, 0, 480, 432]"));
  EXPECT_EQ(report["swapchainWidth"], 480);
  EXPECT_EQ(report["projectionLayers"], 4);
}

TEST_F(OpenXrBackendTest, HalfScaleSubmitsAQuarterOfThePicture) {
  files.Script("eye-size 320 288\n");
  ASSERT_EQ(Start(), "");
  world->Get<DisplaySettings>()->EyeTextureResolutionScale = 0.5f;
  Frames(2);
  nlohmann::json report = End();
  EXPECT_EQ(report["lastRect"], nlohmann::json::parse("[0, 0, 160, 144]"));
  EXPECT_EQ(report["swapchainWidth"], 320);
}

TEST_F(OpenXrBackendTest, PosesArriveInTheGameAxes) {
  // Runtime axes: -z forward. The right hand ahead and to the right, turned 90 degrees to its
  // left (about +y); the head at 1.7 m looking straight ahead.
  const float s = std::sqrt(0.5f);
  files.Script(
      "profile /interaction_profiles/oculus/touch_controller\n"
      "at 0 right pose 0.3 1.2 -0.4 0 " +
      std::to_string(s) + " 0 " + std::to_string(s) +
      "\n"
      "at 0 head pose 0 1.7 0\n");
  ASSERT_EQ(Start(), "");
  Frames(1);
  const XRDeviceState& right = State(XRNode::RightHand);
  ASSERT_TRUE(right.Offers(XRFeature::Pose));
  EXPECT_NEAR(right.Position.x, 0.3f, 1e-5f);
  EXPECT_NEAR(right.Position.y, 1.2f, 1e-5f);
  EXPECT_NEAR(right.Position.z, 0.4f, 1e-5f);
  const Vec3 forward = right.Rotation * kForward;
  EXPECT_NEAR(forward.x, -1.0f, 1e-5f);  // turned to its left
  EXPECT_NEAR(forward.z, 0.0f, 1e-5f);
  EXPECT_NEAR(State(XRNode::Head).Position.y, 1.7f, 1e-5f);
  // The head camera follows the headset, and the eyes stand either side of it.
  EXPECT_NEAR(camera->Object().Position().y, 1.7f, 1e-5f);
  const std::vector<ViewDesc> eyes = Eyes();
  ASSERT_EQ(eyes.size(), 2u);
  EXPECT_LT(eyes[0].Position.x, eyes[1].Position.x);
  EXPECT_NEAR(eyes[1].Position.x - eyes[0].Position.x, 0.064f, 1e-4f);
  EXPECT_NEAR(eyes[0].Forward.z, 1.0f, 1e-5f);
}

TEST_F(OpenXrBackendTest, TheEyesTurnWithTheRig) {
  ASSERT_EQ(Start(), "");
  // A rig turned half way round: the player faces -z in the world, so the left eye is at +x.
  SceneObject& rig = world->CreateObject("Rig");
  camera->Object().SetParent(&rig, false);
  rig.SetRotation(AngleAxis(180.0f, kUp));
  Frames(1);
  const std::vector<ViewDesc> eyes = Eyes();
  ASSERT_EQ(eyes.size(), 2u);
  EXPECT_GT(eyes[0].Position.x, eyes[1].Position.x);
  EXPECT_NEAR(eyes[0].Forward.z, -1.0f, 1e-5f);
}

struct ProfileCase {
  const char* profile;
  uint32_t leftFeatures;
  const char* inputs;  // script lines at frame 0
  float grip, trigger;
  Vec2 stick;
  bool primary, menu;
};

struct ControllerProfiles : OpenXrBackendTest, ::testing::WithParamInterface<ProfileCase> {};

TEST_P(ControllerProfiles, TheLeftHandOffersWhatItsProfileBinds) {
  const ProfileCase& c = GetParam();
  files.Script(std::string("profile ") + c.profile + "\n" + c.inputs);
  ASSERT_EQ(Start(), "");
  Frames(1);
  const XRDeviceState& left = State(XRNode::LeftHand);
  EXPECT_TRUE(left.Connected);
  EXPECT_EQ(left.Features, c.leftFeatures);
  if (left.Offers(XRFeature::Grip)) {
    EXPECT_FLOAT_EQ(left.Grip, c.grip);
  }
  if (left.Offers(XRFeature::Trigger)) {
    EXPECT_FLOAT_EQ(left.Trigger, c.trigger);
  }
  if (left.Offers(XRFeature::Thumbstick)) {
    EXPECT_FLOAT_EQ(left.Thumbstick.x, c.stick.x);
    EXPECT_FLOAT_EQ(left.Thumbstick.y, c.stick.y);
  }
  if (left.Offers(XRFeature::PrimaryButton)) {
    EXPECT_EQ(left.PrimaryButton, c.primary);
  }
  if (left.Offers(XRFeature::MenuButton)) {
    EXPECT_EQ(left.MenuButton, c.menu);
  }
  EXPECT_EQ(End()["errors"], nlohmann::json::array());
}

namespace {
using namespace engine::XRFeature;
constexpr uint32_t kButtons = Pose | Haptics | Grip | Trigger | Thumbstick | PrimaryButton | MenuButton;
}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Profiles, ControllerProfiles,
    ::testing::Values(
        ProfileCase{"/interaction_profiles/oculus/touch_controller",
                    kButtons,
                    "at 0 left input/squeeze/value 0.8\nat 0 left input/trigger/value 0.25\nat 0 left input/thumbstick 0.5 -0.25\n"
                    "at 0 left input/x/click 1\nat 0 left input/menu/click 1\n",
                    0.8f,
                    0.25f,
                    {0.5f, -0.25f},
                    true,
                    true},
        // One button: it grips and triggers; no stick and no primary button to offer.
        ProfileCase{"/interaction_profiles/khr/simple_controller",
                    Pose | Haptics | Grip | Trigger | MenuButton,
                    "at 0 left input/select/click 1\n",
                    1.0f,
                    1.0f,
                    {0, 0},
                    false,
                    false},
        ProfileCase{"/interaction_profiles/valve/index_controller",
                    kButtons,
                    "at 0 left input/squeeze/value 0.5\nat 0 left input/b/click 1\n",
                    0.5f,
                    0.0f,
                    {0, 0},
                    false,
                    true},
        ProfileCase{"/interaction_profiles/htc/vive_controller",
                    Pose | Haptics | Grip | Trigger | Thumbstick | MenuButton,
                    "at 0 left input/squeeze/click 1\nat 0 left input/trackpad 0 1\n",
                    1.0f,
                    0.0f,
                    {0, 1},
                    false,
                    false}),
    [](const ::testing::TestParamInfo<ProfileCase>& p) { return std::string(std::strrchr(p.param.profile, '/') + 1); });

TEST_F(OpenXrBackendTest, AHandWithoutAProfileIsNotConnected) {
  files.Script("profile /interaction_profiles/oculus/touch_controller\nat 3 left connected 0\n");
  ASSERT_EQ(Start(), "");
  Frames(2);
  EXPECT_TRUE(State(XRNode::LeftHand).Connected);
  Frames(2);
  EXPECT_FALSE(State(XRNode::LeftHand).Connected);
  EXPECT_TRUE(State(XRNode::RightHand).Connected);
}

TEST_F(OpenXrBackendTest, SessionStatesBecomeFocusAndPauses) {
  // The script's frames count the runtime's frame waits, and the game waits for each frame as
  // the one before it ends: a step at N + 1 is news in the game's frame N.
  files.Script(
      "profile /interaction_profiles/oculus/touch_controller\n"
      "at 6 session visible\nat 11 session focused\nat 16 session synchronized\nat 21 session focused\n");
  ASSERT_EQ(Start(), "");
  Frames(5);
  EXPECT_EQ(input->Headset(), (HeadsetState{true, true, true, true}));
  Frames(1);  // frame 5: visible, no input focus, and no input either
  EXPECT_STREQ(backend->SessionState(), "VISIBLE");
  EXPECT_FALSE(input->Headset().InputFocus);
  EXPECT_TRUE(input->Headset().VRFocus);
  EXPECT_FALSE(State(XRNode::LeftHand).Offers(XRFeature::Grip));
  EXPECT_EQ(pauses, 0);
  Frames(5);  // frame 10: focused again
  EXPECT_TRUE(input->Headset().InputFocus);
  EXPECT_TRUE(State(XRNode::LeftHand).Offers(XRFeature::Grip));
  Frames(5);  // frame 15: hidden: the application is paused, and nothing is drawn
  EXPECT_FALSE(input->Headset().VRFocus);
  EXPECT_EQ(pauses, 1);
  const uint64_t submitted = backend->FramesSubmitted();
  Frames(3);
  EXPECT_EQ(backend->FramesSubmitted(), submitted);
  Frames(3);  // frame 20: back
  EXPECT_EQ(resumes, 1);
  EXPECT_TRUE(input->Headset().InputFocus);
  EXPECT_GT(backend->FramesSubmitted(), submitted);
  nlohmann::json report = End();
  EXPECT_EQ(report["errors"], nlohmann::json::array());
  EXPECT_GT(report["emptyFrames"].get<int>(), 0);
}

TEST_F(OpenXrBackendTest, UserPresenceComesFromTheRuntimeWhenItCanTell) {
  files.Script("at 3 user absent\nat 6 user present\n");
  ASSERT_EQ(Start(), "");
  Frames(4);
  EXPECT_FALSE(input->Headset().UserPresent);
  Frames(3);
  EXPECT_TRUE(input->Headset().UserPresent);
}

TEST_F(OpenXrBackendTest, WithoutPresenceSensingThePlayerIsAssumedPresent) {
  files.Script("user-presence off\nat 3 user absent\n");
  ASSERT_EQ(Start(), "");
  Frames(5);
  EXPECT_TRUE(input->Headset().UserPresent);
}

struct SpaceCase {
  const char* script;
  const char* space;
};
struct TrackingSpaces : OpenXrBackendTest, ::testing::WithParamInterface<SpaceCase> {};

TEST_P(TrackingSpaces, TheFloorStaysAtZeroInEverySpace) {
  files.Script(std::string(GetParam().script) + "at 0 head pose 0.1 1.7 -0.2\n");
  ASSERT_EQ(Start(), "");
  EXPECT_STREQ(backend->TrackingSpace(), GetParam().space);
  Frames(1);
  // The test runtime's local space starts at 1.6 m, the eye height the backend assumes there.
  EXPECT_NEAR(State(XRNode::Head).Position.y, 1.7f, 1e-5f);
  EXPECT_NEAR(State(XRNode::Head).Position.z, 0.2f, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Spaces, TrackingSpaces,
                         ::testing::Values(SpaceCase{"", "STAGE"}, SpaceCase{"stage off\n", "LOCAL_FLOOR"},
                                           SpaceCase{"stage off\nlocal-floor off\n", "LOCAL"}),
                         [](const ::testing::TestParamInfo<SpaceCase>& p) { return std::string(p.param.space); });

TEST_F(OpenXrBackendTest, HapticImpulsesReachTheHand) {
  files.Script("profile /interaction_profiles/oculus/touch_controller\n");
  ASSERT_EQ(Start(), "");
  Frames(1);
  EXPECT_TRUE(input->SendHapticImpulse(XRNode::RightHand, 0.6f, 0.1f));
  Frames(1);
  nlohmann::json report = End();
  EXPECT_EQ(report["hapticsRight"], 1);
  EXPECT_EQ(report["hapticsLeft"], 0);
  EXPECT_EQ(report["hapticsDelivered"], 1);
  EXPECT_NEAR(report["lastHapticAmplitude"].get<double>(), 0.6, 1e-6);
  EXPECT_EQ(report["lastHapticNanoseconds"], 100000000);
}

TEST_F(OpenXrBackendTest, TheRuntimeEndingTheSessionQuitsTheGame) {
  files.Script("at 5 exit\n");  // the game's frame 4 (see SessionStatesBecomeFocusAndPauses)
  ASSERT_EQ(Start(), "");
  Frames(4);
  EXPECT_FALSE(world->QuitRequested());
  Frames(2);
  EXPECT_TRUE(world->QuitRequested());
  EXPECT_STREQ(backend->SessionState(), "EXITING");
  nlohmann::json report = End();
  EXPECT_EQ(report["errors"], nlohmann::json::array());
  EXPECT_EQ(report["sessionsEnded"], 1);
}

TEST_F(OpenXrBackendTest, ALostHeadsetStopsFramesWithoutACrash) {
  files.Script("at 3 lose\n");
  ASSERT_EQ(Start(), "");
  Frames(6);
  EXPECT_FALSE(input->Headset().HeadsetPresent);
  EXPECT_LE(backend->FramesSubmitted(), 4u);
  EXPECT_EQ(End()["errors"], nlohmann::json::array());
}

TEST_F(OpenXrBackendTest, TheDisplayNameIsTheSystemNameOrTheVendorsName) {
  files.Script("runtime-name Croquet Test Runtime\nsystem-name Bench Headset 2\n");
  ASSERT_EQ(Start(), "");
  EXPECT_EQ(backend->DisplayName(), "Bench Headset 2");
  EXPECT_EQ(manager.DisplayName(), "Bench Headset 2");
  End();
  files.Script("runtime-name Oculus\nsystem-name Bench Headset 2\n");
  world = std::make_unique<World>();
  ASSERT_EQ(Start(), "");
  EXPECT_EQ(manager.DisplayName(), "oculus display");
}

TEST(OpenXrNames, TheVendorsRuntimeIsKnownByTheWordInItsName) {
  using openxr::DisplayNameFor;
  EXPECT_EQ(DisplayNameFor("Oculus", "Headset"), "oculus display");
  EXPECT_EQ(DisplayNameFor("oculus-openxr 1.2", "Headset"), "oculus display");
  EXPECT_EQ(DisplayNameFor("The OCULUS runtime", "Headset"), "oculus display");
  // Part of a longer word is not the vendor.
  EXPECT_EQ(DisplayNameFor("Noculus", "Headset"), "Headset");
  EXPECT_EQ(DisplayNameFor("Oculusoid", "Headset"), "Headset");
  EXPECT_EQ(DisplayNameFor("Croquet Test Runtime", ""), "Croquet Test Runtime");
}

TEST(OpenXrConvert, ASymmetricFieldOfViewProjectsLikeTheCameras) {
  const float half = 0.6f;
  const Mat4 eye = openxr::ProjectionFromFov(XrFovf{-half, half, half, -half}, 0.1f, 100.0f);
  const Mat4 camera = PerspectiveProjection(2.0f * half * kRadToDeg, 1.0f, 0.1f, 100.0f);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(eye[c][r], camera[c][r], 1e-4f) << c << "," << r;
}

TEST_F(OpenXrBackendTest, WithoutARuntimeTheFailureIsOneLine) {
  ::setenv("XR_RUNTIME_JSON", (files.dir / "missing.json").c_str(), 1);
  const std::string message = Start();
  EXPECT_NE(message.find("XR_ERROR_RUNTIME_UNAVAILABLE"), std::string::npos) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos);
}

TEST_F(OpenXrBackendTest, ARendererThatDrawsNothingCannotFeedTheHeadset) {
  const std::string message = Start(RenderOutput::Recording);
  EXPECT_NE(message.find("OpenGL"), std::string::npos) << message;
}

TEST_F(OpenXrBackendTest, AHeadlessRunNeedsTheEglExtension) {
  files.Script("egl off\n");
  const std::string message = Start();
  EXPECT_NE(message.find("XR_MNDX_egl_enable"), std::string::npos) << message;
}

TEST_F(OpenXrBackendTest, ASteadyFrameOnTheHeadsetAllocatesNothing) {
  files.Script("profile /interaction_profiles/oculus/touch_controller\nat 0 right input/squeeze/value 0.5\n");
  ASSERT_EQ(Start(), "");
  for (int i = 0; i < 3; ++i) {
    SceneObject& box = world->CreateObject("Box");
    box.SetPosition(Vec3(static_cast<float>(i) - 1.0f, 1.5f, 2.0f));
    box.AddComponent<XRController>().Node = i == 0 ? XRNode::LeftHand : XRNode::RightHand;
  }
  Frames(30);  // storage grows to the scene
  engine::AllocationScope counter;
  Frames(30);
  input->SendHapticImpulse(XRNode::RightHand, 0.5f, 0.05f);
  // Operator new only: the OpenGL driver (llvmpipe here) allocates with malloc for every frame it
  // draws, as a GPU's driver may; the frame's own code allocates nothing.
  EXPECT_EQ(counter.NewCount(), 0u);
  EXPECT_EQ(End()["errors"], nlohmann::json::array());
}
