#include "engine/xr/PosePath.h"

#include <algorithm>
#include <cmath>

namespace engine {

void PosePath::Add(double seconds, Vec3 position, Quat rotation) {
  if (count > 0 && seconds <= At(0).Seconds) return;
  newest = (newest + 1) % kCapacity;
  samples[static_cast<size_t>(newest)] = Sample{seconds, position, rotation};
  count = std::min(count + 1, kCapacity);
}

PosePath::Line PosePath::Fit() const {
  // The speed over the shortest window picks the window; a straight line must explain it.
  const float speed = glm::length(Fit(ShortestWindow).Velocity);
  float window = speed > 1e-3f ? VelocitySeconds * std::pow(speed, -2.0f / 3.0f) : LongestWindow;
  window = std::clamp(window, ShortestWindow, LongestWindow);
  for (;;) {
    const Line line = Fit(window);
    if (window <= ShortestWindow || line.Residual <= JitterTolerance) return line;
    window = std::max(0.8f * window, ShortestWindow);
  }
}

PosePath::Line PosePath::Fit(double window) const {
  Line line;
  if (count == 0) return line;
  // Least squares over the window's samples (at least two), times taken from the newest (in
  // double: a session's seconds in float would lose the sub-millisecond spacing).
  const double latest = At(0).Seconds;
  int n = std::min(count, 2);
  while (n < count && latest - At(n).Seconds <= window + 1e-6) ++n;
  double meanT = 0.0;
  glm::dvec3 meanP(0.0);
  for (int i = 0; i < n; ++i) {
    meanT += At(i).Seconds - latest;
    meanP += glm::dvec3(At(i).Position);
  }
  meanT /= n;
  meanP /= n;
  double stt = 0.0;
  glm::dvec3 stp(0.0);
  for (int i = 0; i < n; ++i) {
    const double dt = At(i).Seconds - latest - meanT;
    stt += dt * dt;
    stp += dt * (glm::dvec3(At(i).Position) - meanP);
  }
  const glm::dvec3 slope = stt > 0.0 ? stp / stt : glm::dvec3(0.0);
  // Along the movement: jitter strays the same way in every direction, a change of speed only
  // along it.
  const double speed = glm::length(slope);
  double squares = 0.0;
  for (int i = 0; i < n; ++i) {
    const glm::dvec3 d = glm::dvec3(At(i).Position) - meanP - slope * (At(i).Seconds - latest - meanT);
    const double along = speed > 1e-3 ? glm::dot(d, slope) / speed : glm::length(d);
    squares += along * along;
  }
  line.Seconds = latest + meanT;
  line.Position = Vec3(meanP);
  line.Velocity = Vec3(slope);
  line.Residual = static_cast<float>(std::sqrt(squares / n));
  return line;
}

PosePath::Motion PosePath::MotionAt(double seconds) const {
  Motion m;
  if (count == 0) return m;
  const Sample& last = At(0);
  if (count == 1) {
    m.Position = last.Position;
    return m;
  }
  const Line line = Fit();
  const double lead = seconds - last.Seconds;
  m.Velocity = lead > static_cast<double>(MaximumLead) ? Vec3(0.0f) : line.Velocity;
  Vec3 tracked;
  if (lead >= 0.0) {
    tracked = last.Position + line.Velocity * static_cast<float>(std::min(lead, static_cast<double>(MaximumLead)));
  } else {
    // At(i) and At(i - 1) are the samples around `seconds`; before the oldest it holds.
    int i = 1;
    while (i < count - 1 && At(i).Seconds > seconds) ++i;
    const Sample& a = At(i);
    const Sample& b = At(i - 1);
    tracked = a.Seconds >= seconds
                  ? a.Position
                  : a.Position + (b.Position - a.Position) * static_cast<float>((seconds - a.Seconds) / (b.Seconds - a.Seconds));
  }
  const float moving = StillSpeed > 0.0f ? std::min(glm::length(line.Velocity) / StillSpeed, 1.0f) : 1.0f;
  if (moving >= 1.0f) {
    m.Position = tracked;
    return m;
  }
  // At rest the samples' mean is the steadiest place; moving, the line carries it on to `seconds`.
  const double t = std::min(seconds, last.Seconds + static_cast<double>(MaximumLead));
  const Vec3 fitted = line.Position + line.Velocity * static_cast<float>((t - line.Seconds) * moving);
  m.Position = glm::mix(fitted, tracked, moving);
  return m;
}

Quat PosePath::RotationAt(double seconds) const {
  if (count == 0) return Quat(1.0f, 0.0f, 0.0f, 0.0f);
  int i = 0;
  while (i + 1 < count && At(i).Seconds > seconds) ++i;
  if (i == 0 || At(i).Seconds > seconds) return At(i).Rotation;
  const Sample& a = At(i);
  const Sample& b = At(i - 1);
  return Slerp(a.Rotation, b.Rotation, static_cast<float>((seconds - a.Seconds) / (b.Seconds - a.Seconds)));
}

}  // namespace engine
