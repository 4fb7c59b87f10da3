/*
 * Counts updates and rewrites the label once at least a second of real time has passed, then
 * starts a new count. The label is looked up at creation, before any update uses it.
 */
#include "presentation/DebugInfoText.h"

#include <cstdio>

#include "engine/scene/World.h"

std::optional<std::string> DebugInfoText::text() const {
  if (engine::TextLabel* label = textMesh.Get()) return label->Text;
  return std::nullopt;
}

void DebugInfoText::setText(std::string_view value) {
  if (engine::TextLabel* label = textMesh.Get()) label->SetText(value);
}

void DebugInfoText::OnCreate() { textMesh = GetComponent<engine::TextLabel>(); }

void DebugInfoText::OnStart() { lastFPSTime = static_cast<float>(GetWorld().GetTime().RealtimeSinceStartup()); }

void DebugInfoText::OnUpdate() {
  ++frameCounter;
  const float now = static_cast<float>(GetWorld().GetTime().RealtimeSinceStartup());
  if (now - lastFPSTime < 1.0f) return;
  // Formatted on the stack: the counter runs every frame and must not allocate.
  char buffer[32];
  const int n = std::snprintf(buffer, sizeof buffer, "FPS: %d", frameCounter);
  // A failed format returns a negative length, shown as empty text; any int fits the 32 bytes.
  setText(std::string_view(buffer, static_cast<size_t>(n > 0 ? n : 0)));
  frameCounter = 0;
  lastFPSTime = now;
}
