// What the simulated headset's desktop swing and the game tell each other, as a world service
// (world.Get<DesktopSwing>()); only the simulated headset makes one. The game says where the
// player's ball and the racket's head are, so that the player can line up behind the ball; the
// headset says how the player aims and pulls, so that the game can draw the aim line and the
// power meter. Plain data: both sides write their half once a frame and read the other's.
#pragma once

#include "engine/base/Math.h"

namespace engine {

struct DesktopSwing {
  // ---- the game's half (the headset reads it at the start of the next frame) ----
  /// The player's ball rests where it may be struck.
  bool BallReady = false;
  /// World space; the ball's centre and radius in metres.
  Vec3 BallCentre{0.0f};
  float BallRadius = 0.046f;
  /// Where the course leads next: the first aim when lining up.
  bool HasNextTarget = false;
  Vec3 NextTarget{0.0f};
  /// The racket's head in the active hand: its centre in the hand's frame (hand upright), and
  /// metres from that centre to its striking face along the hand's forward axis.
  Vec3 HeadInHand{0.0f, -0.85f, 0.0f};
  float HeadFace = 0.115f;
  /// The left and the right hand hold the racket.
  bool RacketInHand[2] = {false, false};

  // ---- the headset's half ----
  /// Standing behind the ball with the racket's head at it, facing AimDirection.
  bool LinedUp = false;
  /// The line-up key is held: the mouse turns the aim.
  bool Aiming = false;
  /// Flat, unit length, world space.
  Vec3 AimDirection{0.0f, 0.0f, 1.0f};
  /// The pull-back: metres and the share of the longest, while the button is held and through
  /// the swing that follows.
  float PullMetres = 0.0f;
  float Pull = 0.0f;
  bool Pulling = false;
  bool Swinging = false;
};

}  // namespace engine
