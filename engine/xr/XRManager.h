// The XR system's start-up state as the game sees it: whether the loader starts by itself, whether
// its initialisation is complete, a routine that initialises it by hand, and the name of the
// loaded display device. The input backends (simulated, scripted, OpenXR) fill it in.
#pragma once

#include <string>

#include "engine/time/Routine.h"

namespace engine {

class XRManager {
 public:
  virtual ~XRManager() = default;
  /// The XR management setting: the loader is initialised automatically at start-up.
  virtual bool InitManagerOnStart() const { return initManagerOnStart; }
  virtual bool IsInitializationComplete() const { return initializationComplete; }
  /// Initialises the loader by hand (a routine that may take several frames).
  virtual Routine InitializeLoader();
  /// The XR system's name for the loaded display device ("" when none).
  virtual const std::string& DisplayName() const { return displayName; }

  void SetInitManagerOnStart(bool v) { initManagerOnStart = v; }
  void SetInitializationComplete(bool v) { initializationComplete = v; }
  void SetDisplayName(std::string name) { displayName = std::move(name); }

 protected:
  bool initManagerOnStart = true;
  bool initializationComplete = true;
  std::string displayName;
};

inline Routine XRManager::InitializeLoader() {
  initializationComplete = true;
  co_return;
}

}  // namespace engine
