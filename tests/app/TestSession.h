// The session options a game test starts from: the source tree's assets, draws only counted (the
// recording renderer), no sound, and a display that is not the vendor's headset, so no online
// services (their replies come from a worker thread, whenever it gets there). A test changes
// what it needs on top:
//
//   app::Session session{app_test::Options()};
//   app::Session session{app_test::Options([](app::SessionOptions& o) { o.render = engine::RenderOutput::Headless; })};
#pragma once

#include <functional>

#include "app/Session.h"

namespace app_test {

inline app::SessionOptions Options(const std::function<void(app::SessionOptions&)>& adjust = {}) {
  app::SessionOptions o;
  o.assetsDir = CROQUET_SOURCE_DIR "/assets";
  o.displayName = "desktop";
  if (adjust) adjust(o);
  return o;
}

}  // namespace app_test
