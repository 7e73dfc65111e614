#pragma once
// The scene's device on OpenGL 3.3 core. One small shader program stands in
// for Direct3D 7's fixed pipeline as the scene uses it: untransformed lit
// vertices, texture stage 0 (texture modulated by diffuse, alpha from the
// texture), source colour key as discard, the blend factors the actor uses,
// Direct3D's cull sense, wireframe and point fill, depth range 0..1, z-buffer.
//
// Made and used with its GL context current. Textures upload on first use and
// again after the device was made anew for a new context.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "scene/device.h"

namespace kestrane {

struct TGLContextShared;

// Whether GL_RENDERER names a driver that rasterizes on the processor
// (llvmpipe, softpipe, swrast): anisotropic filtering is left off there.
bool SoftwareRenderer(const char* renderer);

class TGLDevice : public IDirect3DDevice7 {
 public:
  // Compiles the program and makes the vertex buffer; raises Exception when
  // the context cannot run it.
  TGLDevice();
  ~TGLDevice() override;
  TGLDevice(const TGLDevice&) = delete;
  TGLDevice& operator=(const TGLDevice&) = delete;

  // Size of the surface drawn on: Direct3D counts rows from the top, GL from
  // the bottom, so viewports and clear rectangles are turned over with it.
  void SetSurfaceSize(int width, int height);
  // The framebuffer BeginScene and Clear draw into (0 = the default one; a
  // Qt widget gives its own).
  void SetFramebuffer(uint32_t fbo) { fbo_ = fbo; }
  uint64_t Serial() const { return serial_; }
  // Whether depth 0..1 came from glClipControl (else the shader converts).
  bool NativeDepthRange() const { return clip_control_; }

  void BeginScene() override;
  void EndScene() override;
  void Clear(uint32_t count, const D3DRECT* rects, uint32_t flags, D3DCOLOR color, float z, uint32_t stencil) override;
  void SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX& matrix) override;
  void SetViewport(const D3DVIEWPORT7& viewport) override;
  void SetMaterial(const D3DMATERIAL7& material) override;
  void SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) override;
  void SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE state, uint32_t value) override;
  void SetTexture(uint32_t stage, TDirect3DTexture2* texture) override;
  void DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t fvf, const void* vertices, uint32_t count,
                     uint32_t flags) override;
  std::unique_ptr<TVertexBuffer> CreateVertexBuffer(uint32_t capacity) override;
  bool OwnsVertexBuffer(const TVertexBuffer& vb) const override;
  void UpdateVertexBuffer(TVertexBuffer& vb, uint32_t first, const D3DLVERTEX* vertices, uint32_t count) override;
  void DrawPrimitiveVB(D3DPRIMITIVETYPE type, TVertexBuffer& vb, const uint32_t* firsts, const uint32_t* counts,
                       uint32_t ranges, uint32_t flags) override;
  void SetSkyMapping(const TSkyMapping* mapping) override;

  const TD3DDeviceState& State() const { return state_; }
  // Textures uploaded so far (for tests of the lazy upload).
  uint64_t Uploads() const { return uploads_; }
  // The anisotropy mipmapped linear textures are sampled with (1: none offered).
  float MaxAnisotropy() const { return max_anisotropy_; }

 private:
  // One program per combination of texture-stage operations, colour key and
  // specular: the software renderer runs straight code much faster than
  // branches on uniforms.
  struct TProgram {
    uint32_t id = 0;
    int u_mvp = -1;
    int u_texcolor = -1;
    int u_world = -1, u_sky = -1, u_sky_above = -1, u_sky_below = -1;  // the sky's
    uint64_t matrix_serial = 0;
  };
  // How stage 0 reads its texture: none (white), sampled, or one colour
  // (a texture whose texels are all alike, like the floor's: no sampling).
  enum class TTexRead { None, Sampled, Uniform };
  // sky: the texture read by direction (SetSkyMapping).
  TProgram& ProgramFor(TTexRead tex, bool colorkey, bool specular, bool sky);
  uint32_t Link(const std::string& fragment_source, bool sky);
  // False when nothing of the draw can show (a one-colour texture keyed out).
  bool ApplyState(bool specular_used);
  void BindTexture(TTexRead& tex, bool& colorkey, uint32_t& uniform_color);
  void ReleasePending();
  // Points the vertex attributes at buffer (the stream buffer or a vertex
  // buffer) when they point elsewhere.
  void UseBuffer(uint32_t buffer);

  TD3DDeviceState state_;
  std::shared_ptr<TGLContextShared> shared_;
  uint64_t serial_;
  uint64_t uploads_ = 0;
  std::map<std::string, TProgram> programs_;
  TProgram* current_ = nullptr;
  uint64_t matrix_serial_ = 1;
  uint32_t vao_ = 0, vbo_ = 0, fbo_ = 0;
  uint32_t attrib_buffer_ = 0;  // the buffer the vertex attributes read
  std::vector<int32_t> multi_firsts_, multi_counts_;
  size_t vbo_size_ = 0;
  int surface_w_ = 0, surface_h_ = 0;
  bool clip_control_ = false;
  // Anisotropic filtering for mipmapped linear textures: up to this many
  // samples (1: the driver offers none, or rasterizes on the processor, where
  // it made a frame of sydney 13 times and one of MAP01 3 times as costly).
  static constexpr float kAnisotropy = 8;
  float max_anisotropy_ = 1;
  bool state_dirty_ = true;
};

}  // namespace kestrane
