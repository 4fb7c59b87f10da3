// A backend without a GPU: it keeps what each frame would have drawn, for tests and benchmarks.
#pragma once

#include <vector>

#include "engine/render/RenderFrame.h"

namespace engine {

class RecordingBackend : public RenderBackend {
 public:
  explicit RecordingBackend(int width = 1280, int height = 720) : width(width), height(height) {
    draws.reserve(2048);  // a course with its menu draws a few hundred a frame
  }

  struct DrawRecord {
    DrawKind Kind;
    int View;  // -1: the static shadow map (its casters every frame, drawn or kept), -2: the moving casters' one
    const Mesh* MeshData;
    const Material* Mat;
    int32_t Queue;
    int64_t Instances;
    Mat4 Model;
  };
  /// The draws of the last frame, passes in order, the shadow maps first.
  const std::vector<DrawRecord>& Draws() const { return draws; }
  /// Quads submitted in the last frame.
  size_t QuadCount() const { return quads; }
  int FramesExecuted() const { return frames; }
  /// Passes of the last frame with the size each was drawn at.
  const std::vector<std::pair<int, int>>& ViewSizes() const { return viewSizes; }
  void SetOutputSize(int w, int h) {
    width = w;
    height = h;
  }

  void OutputSize(int& w, int& h) const override {
    w = width;
    h = height;
  }
  void Execute(const RenderFrame& frame) override;
  /// A picture of the clear colour of the main view (the recording backend draws nothing).
  Result<Image> ReadPixels() override;
  std::unique_ptr<RenderTarget> CreateRenderTarget(const RenderTargetDesc& desc) override;
  bool DrawsTwoEyesInOnePass() const override { return true; }

 private:
  int width, height;
  int frames = 0;
  size_t quads = 0;
  Color lastClear{0.0f};
  std::vector<DrawRecord> draws;
  std::vector<std::pair<int, int>> viewSizes;
};

}  // namespace engine
