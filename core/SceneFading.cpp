// GameManager: covering and uncovering the view with the fading plane, and switching materials
// between their opaque and transparent set-up.
#include "core/GameManager.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

using namespace engine;

// False hides the plane, which uncovers the scene.
void GameManager::FadeIntoScene() { ToggleSceneFading(false); }

void GameManager::ToggleSceneFading(bool show) {
  if (!FadingPlane) return;
  StartRoutine(Fade(show));
}

// Goes by whether the plane is active, not by its alpha: in the middle of a fade it is active, so
// this starts an uncovering.
void GameManager::ToggleSceneFading() {
  if (MeshRenderer* plane = FadingPlane.Get()) ToggleSceneFading(!plane->Object().ActiveSelf());
}

// Moves the alpha by DeltaTime times FadingSpeed each frame: at speed 2 and 0.125 s a frame that
// is 0.25, so four frames. While DeltaTime is 0 it waits. The plane can be destroyed during a
// wait, so the pointer is fetched again from the Ref after each one.
Routine GameManager::Fade(bool show) {
  Ref<MeshRenderer> planeRef = FadingPlane;
  MeshRenderer* plane = planeRef.Get();
  if (!plane) co_return;
  if (show) {
    if (plane->Object().ActiveSelf()) co_return;
    // Made clear before it is activated, so the plane does not appear with the alpha it had
    // before.
    SetMeshAlpha(*plane, 0.0f);
    plane->Object().SetActive(true);
    float alpha = 0.0f;
    do {
      alpha += GetWorld().GetTime().DeltaTime() * static_cast<float>(FadingSpeed);
      if (!(plane = planeRef.Get())) co_return;
      SetMeshAlpha(*plane, alpha);
      co_await EndOfFrame();
    } while (alpha < 1.0f);
    if ((plane = planeRef.Get())) SetMeshAlpha(*plane, 1.0f);
  } else {
    if (!plane->Object().ActiveSelf()) co_return;
    SetMeshAlpha(*plane, 1.0f);
    float alpha = 1.0f;
    do {
      alpha -= GetWorld().GetTime().DeltaTime() * static_cast<float>(FadingSpeed);
      if (!(plane = planeRef.Get())) co_return;
      SetMeshAlpha(*plane, alpha);
      co_await EndOfFrame();
    } while (alpha > 0.0f);
    if ((plane = planeRef.Get())) {
      SetMeshAlpha(*plane, 0.0f);
      // Last, once the plane is clear. A later cover depends on it, since Fade(true) returns at
      // once if the plane is active.
      plane->Object().SetActive(false);
    }
  }
}

void GameManager::SetMeshAlpha(MeshRenderer& renderer, float alpha) {
  for (const std::shared_ptr<Material>& m : renderer.Materials()) {
    if (!m) continue;
    // Chosen from the unclamped alpha: an overshoot to 1.05 is opaque and stored as 1, while -0.05
    // is transparent and stored as 0.
    SetupMaterialBlendMode(*m, alpha < 1.0f ? SurfaceType::Transparent : SurfaceType::Opaque);
    Color c = m->GetColor("_BaseColor");
    c.a = Clamp01(alpha);
    m->SetColor("_BaseColor", c);
  }
}

void GameManager::SetupMaterialBlendMode(Material& material, SurfaceType surfaceType) {
  material.SetFloat("_Surface", static_cast<float>(surfaceType));
  if (material.GetFloat("_AlphaClip") == 1.0f) material.EnableKeyword("_ALPHATEST_ON");
  else material.DisableKeyword("_ALPHATEST_ON");
  // Sets back each property the transparent branch changes, so a material can switch both ways; a
  // property added to one branch belongs in the other as well.
  if (surfaceType == SurfaceType::Opaque) {
    material.SetOverrideTag("RenderType", "");
    material.SetInt("_SrcBlend", 1);
    material.SetInt("_DstBlend", 0);
    material.SetInt("_ZWrite", 1);
    material.DisableKeyword("_ALPHAPREMULTIPLY_ON");
    material.SetRenderQueue(-1);
    material.SetShaderPassEnabled("ShadowCaster", true);
    return;
  }
  struct Setup {
    int src, dst;
    bool premultiply;
  };
  static constexpr Setup kSetups[] = {{5, 10, false}, {1, 10, true}, {1, 1, false}, {2, 0, false}};
  // `_Blend` picks the row: 1 gives source 1, destination 10 and the premultiply keyword on. The
  // range test keeps the index within the four rows.
  int blend = static_cast<int>(material.GetFloat("_Blend"));
  if (blend < 0 || blend > 3) return;  // another blend: only the surface and alpha-test changed
  const Setup& s = kSetups[blend];
  material.SetOverrideTag("RenderType", "Transparent");
  material.SetInt("_SrcBlend", s.src);
  material.SetInt("_DstBlend", s.dst);
  material.SetInt("_ZWrite", 0);
  if (s.premultiply) material.EnableKeyword("_ALPHAPREMULTIPLY_ON");
  else material.DisableKeyword("_ALPHAPREMULTIPLY_ON");
  material.SetRenderQueue(3000);
  material.SetShaderPassEnabled("ShadowCaster", false);
}
