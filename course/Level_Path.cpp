/*
 * Moves a single active mark along the start stick, the goals and the end stick. OnStart
 * subscribes to each part's passed event, and each handler acts only when the path index matches
 * its part, then advances the index and raises the path's own event.
 */
#include "course/Level_Path.h"

#include "course/Goal.h"
#include "course/Stick.h"

namespace Level {

void Level_Path::Reflect(engine::FieldVisitor& v) {
  engine::Field(v, "StartStick", StartStick);
  engine::Field(v, "EndStick", EndStick);
  engine::Field(v, "Goals", Goals);
}

PathPart* Level_Path::PartAt(int index) const {
  int g = static_cast<int>(Goals.size());
  // With three goals, 0 is the start stick, 1 to 3 are goals, 4 and above the end stick; a
  // negative index gives null.
  if (index == 0) return StartStick.Get();
  if (index >= 1 && index <= g) return Goals[index - 1].Get();
  if (index > g) return EndStick.Get();
  return nullptr;
}

void Level_Path::SetPathIndex(int index) {
  if (index == pathIndex) return;
  // The old part is switched off before the new one goes on, so the two are not active together.
  if (pathIndex >= 0)
    if (PathPart* old = PartAt(pathIndex)) old->SetActivePart(false);
  if (PathPart* next = PartAt(index)) next->SetActivePart(true);
  pathIndex = index;
}

void Level_Path::StopPath() {
  if (Stick* s = EndStick.Get()) s->SetActivePart(false);
  if (Stick* s = StartStick.Get()) s->SetActivePart(false);
  int g = static_cast<int>(Goals.size());
  if (pathIndex > 0 && pathIndex - 1 < g)
    if (Goal* goal = Goals[pathIndex - 1].Get()) goal->SetActivePart(false);
  pathIndex = -1;
}

void Level_Path::OnStart() {
  // The next part becomes active before the action runs, so its handlers see the new index.
  engine::Ref<Level_Path> self(this);
  if (Stick* start = StartStick.Get()) {
    start->OnPartPassed.Add([self] {
      Level_Path* p = self.Get();
      if (!p || p->pathIndex != 0) return;
      p->SetPathIndex(1);
      p->OnPathStarted.Invoke();
    });
  }
  for (size_t i = 0; i < Goals.size(); ++i) {
    Goal* goal = Goals[i].Get();
    if (!goal) continue;
    int position = static_cast<int>(i);
    goal->OnPartPassed.Add([self, position] {
      Level_Path* p = self.Get();
      // The goal at list position 2 has path index 3 and hands over to index 4.
      if (!p || p->pathIndex != position + 1) return;
      p->SetPathIndex(position + 2);
      p->OnPathPartPassed.Invoke();
    });
  }
  if (Stick* end = EndStick.Get()) {
    end->OnPartPassed.Add([self] {
      Level_Path* p = self.Get();
      if (!p || p->pathIndex <= static_cast<int>(p->Goals.size())) return;
      p->OnPathFinished.Invoke();
    });
  }
}

}  // namespace Level
