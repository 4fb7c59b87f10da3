// The one table of control words: each device names its own controls, and the controls list
// leaves out what a device does not have.
#include <gtest/gtest.h>

#include "player/ControlWords.h"

using namespace ControlWords;

// Checks that a controller's name picks its device and that each action is worded for that device,
// first singly, then in the controls list, then in text whose action names stand in braces.
TEST(ControlWordsTest, EachDeviceNamesItsOwnControlsAndTheListKeepsOnlyWhatItHas) {
  EXPECT_EQ(DeviceNamed("touch_controller - Left"), Device::Touch);
  EXPECT_EQ(DeviceNamed("vive_controller - Right"), Device::Vive);
  EXPECT_EQ(DeviceNamed("Controller - Right"), Device::Controller) << "any other name: a generic controller";
  EXPECT_EQ(Words(Action::TakeRacket, Device::Desktop), "G");
  EXPECT_EQ(Words(Action::TakeRacket, Device::Touch), "the grip button");
  EXPECT_EQ(Words(Action::Teleport, Device::Vive), "the trackpad of your free hand");
  EXPECT_EQ(Words(Action::LineUp, Device::Index), "") << "no line-up key on a headset";

  const std::string desktop = ControlsList(Device::Desktop);
  EXPECT_NE(desktop.find("Space: hold to stand behind your ball"), std::string::npos) << desktop;
  EXPECT_NE(desktop.find("F1: show or hide this list"), std::string::npos);
  const std::string simple = ControlsList(Device::Simple);
  // Space is the desktop's line-up key, so its absence shows that the line was dropped.
  EXPECT_EQ(simple.find("Space"), std::string::npos) << simple;
  EXPECT_EQ(simple.find("thumbstick"), std::string::npos) << "the simple controller has no stick";
  EXPECT_NE(simple.find("Select button: hold for the racket in that hand"), std::string::npos) << simple;
  // Both names in braces are replaced in place: Menu has a control here, while TakeBack has none
  // and becomes the note in brackets.
  EXPECT_EQ(Expand("{Menu} opens it; {TakeBack}", Device::Simple),
            "the menu button on the left controller opens it; (no button on this controller)");
  // A brace that is not closed is plain text, so the input comes back unchanged.
  EXPECT_EQ(Expand("no braces, {unclosed", Device::Desktop), "no braces, {unclosed");
}
