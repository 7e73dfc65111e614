#pragma once
// The rendering device the scene draws through: the calls the program made
// on its Direct3D 7 immediate-mode device, the texture wrapper
// (TDirect3DTexture2) and the drawing component (TDXDraw). The names and
// numeric values are Direct3D 7's, so the drawing code reads as it always
// did. Implementations: platform/gl (OpenGL 3.3 core) and the recording
// device of scene/recording_device.h (tests).
//
// Matrices are row-vector D3D matrices (p · M, translation in the fourth
// row). Vertices are the 32-byte D3DLVERTEX of core/vecmath.h.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/vecmath.h"

namespace kestrane {

class TBitmap;
class TDXDraw;

// ---------------------------------------------------------------------------
// Direct3D 7 enumerations (values as in d3dtypes.h).

enum D3DTRANSFORMSTATETYPE : uint32_t {
  D3DTRANSFORMSTATE_WORLD = 1,
  D3DTRANSFORMSTATE_VIEW = 2,
  D3DTRANSFORMSTATE_PROJECTION = 3,
};

enum D3DRENDERSTATETYPE : uint32_t {
  D3DRENDERSTATE_ZENABLE = 7,
  D3DRENDERSTATE_FILLMODE = 8,
  D3DRENDERSTATE_SHADEMODE = 9,
  D3DRENDERSTATE_ZWRITEENABLE = 14,
  D3DRENDERSTATE_ALPHATESTENABLE = 15,
  D3DRENDERSTATE_SRCBLEND = 19,
  D3DRENDERSTATE_DESTBLEND = 20,
  D3DRENDERSTATE_CULLMODE = 22,
  D3DRENDERSTATE_ZFUNC = 23,
  D3DRENDERSTATE_DITHERENABLE = 26,
  D3DRENDERSTATE_ALPHABLENDENABLE = 27,
  D3DRENDERSTATE_FOGENABLE = 28,
  D3DRENDERSTATE_SPECULARENABLE = 29,
  D3DRENDERSTATE_COLORKEYENABLE = 41,
  D3DRENDERSTATE_LIGHTING = 137,
  D3DRENDERSTATE_AMBIENT = 139,
  D3DRENDERSTATE_NORMALIZENORMALS = 143,
};

enum D3DFILLMODE : uint32_t { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum D3DCULL : uint32_t { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum D3DBLEND : uint32_t {
  D3DBLEND_ZERO = 1,
  D3DBLEND_ONE = 2,
  D3DBLEND_SRCCOLOR = 3,
  D3DBLEND_INVSRCCOLOR = 4,
  D3DBLEND_SRCALPHA = 5,
  D3DBLEND_INVSRCALPHA = 6,
  D3DBLEND_DESTALPHA = 7,
  D3DBLEND_INVDESTALPHA = 8,
  D3DBLEND_DESTCOLOR = 9,
  D3DBLEND_INVDESTCOLOR = 10,
};
enum D3DCMPFUNC : uint32_t {
  D3DCMP_NEVER = 1,
  D3DCMP_LESS = 2,
  D3DCMP_EQUAL = 3,
  D3DCMP_LESSEQUAL = 4,
  D3DCMP_GREATER = 5,
  D3DCMP_NOTEQUAL = 6,
  D3DCMP_GREATEREQUAL = 7,
  D3DCMP_ALWAYS = 8,
};
inline constexpr uint32_t D3DZB_FALSE = 0, D3DZB_TRUE = 1;
inline constexpr uint32_t D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2;

enum D3DPRIMITIVETYPE : uint32_t {
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6,
};

enum D3DTEXTURESTAGESTATETYPE : uint32_t {
  D3DTSS_COLOROP = 1,
  D3DTSS_COLORARG1 = 2,
  D3DTSS_COLORARG2 = 3,
  D3DTSS_ALPHAOP = 4,
  D3DTSS_ALPHAARG1 = 5,
  D3DTSS_ALPHAARG2 = 6,
  D3DTSS_ADDRESS = 12,
  D3DTSS_ADDRESSU = 13,
  D3DTSS_ADDRESSV = 14,
  D3DTSS_MAGFILTER = 16,
  D3DTSS_MINFILTER = 17,
  D3DTSS_MIPFILTER = 18,
};
enum D3DTEXTUREOP : uint32_t {
  D3DTOP_DISABLE = 1,
  D3DTOP_SELECTARG1 = 2,
  D3DTOP_SELECTARG2 = 3,
  D3DTOP_MODULATE = 4,
  D3DTOP_MODULATE2X = 5,
  D3DTOP_MODULATE4X = 6,
  D3DTOP_ADD = 7,
};
inline constexpr uint32_t D3DTA_DIFFUSE = 0, D3DTA_CURRENT = 1, D3DTA_TEXTURE = 2, D3DTA_TFACTOR = 3,
                          D3DTA_SPECULAR = 4;
inline constexpr uint32_t D3DTFG_POINT = 1, D3DTFG_LINEAR = 2;  // magnification
inline constexpr uint32_t D3DTFN_POINT = 1, D3DTFN_LINEAR = 2;  // minification
inline constexpr uint32_t D3DTFP_NONE = 1, D3DTFP_POINT = 2, D3DTFP_LINEAR = 3;
inline constexpr uint32_t D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3;

inline constexpr uint32_t D3DCLEAR_TARGET = 1, D3DCLEAR_ZBUFFER = 2, D3DCLEAR_STENCIL = 4;

struct D3DRECT {
  int32_t x1, y1, x2, y2;
};

struct D3DVIEWPORT7 {
  uint32_t dwX, dwY, dwWidth, dwHeight;
  float dvMinZ, dvMaxZ;
};

struct D3DCOLORVALUE {
  float r, g, b, a;
};

struct D3DMATERIAL7 {
  D3DCOLORVALUE diffuse, ambient, specular, emissive;
  float power;
};

// A game map's sky, painted on any surface: not a Direct3D 7 state but this
// program's own, for the sky the game shows. While it is on, stage 0 reads
// its texture by the direction each pixel is seen in from the eye (the world
// transform's origin, which the scene puts at the eye) instead of the
// vertices' texture coordinates: u = repeats x the direction's turn about
// the up axis (from +x towards +z, in turns); v = the texture row
// horizon_row - rows_per_tangent x (up / across) over the texture's height.
// Above the top row's middle the colour is above, under the bottom row's
// middle below (a row stretched to the zenith would show streaks).
struct TSkyMapping {
  float horizon_row = 100, rows_per_tangent = 120, repeats = 4;
  int32_t texture_height = 1;
  D3DCOLOR above = 0xFF000000u, below = 0xFF000000u;
};

// ---------------------------------------------------------------------------
// Device-side form of a texture (an uploaded GL texture, say). Made by the
// device that first draws the texture and kept by the texture; the texture
// frees it with itself. A device recognises its own handles by its serial.
class TTextureHandle {
 public:
  virtual ~TTextureHandle() = default;
  uint64_t device_serial = 0;   // which device (and context) made it
  uint64_t pixels_version = 0;  // the texture's PixelsVersion() when uploaded
};

// A device texture made from a picture (the component pack's TDirect3DTexture2).
// It keeps its own copy of the pixels, so it can be made before any device
// exists (the scene loads skins while the window is still being set up) and
// uploaded lazily by whichever device first draws it, and again when that
// device's context was lost or recreated.
class TDirect3DTexture2 {
 public:
  // pixels: width × height values in the D3DCOLOR layout (0xAARRGGBB), rows
  // top-down.
  TDirect3DTexture2(TDXDraw* owner, int width, int height, std::vector<uint32_t> pixels);
  // A copy of the bitmap's pixels, whatever its pixel format (texture_bitmap.cpp).
  TDirect3DTexture2(TDXDraw* owner, const TBitmap& bitmap);
  ~TDirect3DTexture2();
  TDirect3DTexture2(const TDirect3DTexture2&) = delete;
  TDirect3DTexture2& operator=(const TDirect3DTexture2&) = delete;

  TDXDraw* Owner() const { return owner_; }
  // Size of the texture surface.
  int SurfaceWidth() const { return width_; }
  int SurfaceHeight() const { return height_; }
  const std::vector<uint32_t>& Pixels() const { return pixels_; }
  uint32_t Pixel(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  // Replaces the pixels; the next draw uploads them again.
  void SetPixels(int width, int height, std::vector<uint32_t> pixels);
  uint64_t PixelsVersion() const { return version_; }

  // Source colour key: with the switch on (and D3DRENDERSTATE_COLORKEYENABLE),
  // texels of the transparent colour are not drawn. Only black is used.
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool on) { transparent_ = on; }
  D3DCOLOR TransparentColor() const { return transparent_color_; }
  void SetTransparentColor(D3DCOLOR c) { transparent_color_ = c & 0x00FFFFFFu; }

  // For devices: the upload they made of this texture (or none).
  TTextureHandle* Handle() const { return handle_.get(); }
  void SetHandle(std::unique_ptr<TTextureHandle> h) const { handle_ = std::move(h); }

 private:
  TDXDraw* owner_;
  int width_ = 0;
  int height_ = 0;
  std::vector<uint32_t> pixels_;
  uint64_t version_ = 1;
  bool transparent_ = false;
  D3DCOLOR transparent_color_ = 0;
  mutable std::unique_ptr<TTextureHandle> handle_;
};

// Device-side copy of vertices that stay the same from frame to frame (a
// vertex buffer object). Made by the device that draws them, kept by the
// object whose vertices it holds and freed with it (a device frees its GL name
// at its next scene). A device recognises its own buffers by its serial.
class TVertexBuffer {
 public:
  virtual ~TVertexBuffer() = default;
  uint64_t device_serial = 0;  // which device (and context) made it
  uint32_t capacity = 0;       // vertices it holds
};

// ---------------------------------------------------------------------------
// The Direct3D 7 device, texture stage 0 only. Results are not reported:
// the program never looked at them.
class IDirect3DDevice7 {
 public:
  virtual ~IDirect3DDevice7() = default;
  virtual void BeginScene() = 0;
  virtual void EndScene() = 0;
  // rects == nullptr or count == 0 clears the whole viewport.
  virtual void Clear(uint32_t count, const D3DRECT* rects, uint32_t flags, D3DCOLOR color, float z,
                     uint32_t stencil) = 0;
  virtual void SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX& matrix) = 0;
  virtual void SetViewport(const D3DVIEWPORT7& viewport) = 0;
  virtual void SetMaterial(const D3DMATERIAL7& material) = 0;
  virtual void SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) = 0;
  virtual void SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE state, uint32_t value) = 0;
  // texture may be nullptr (no texture: the texture argument reads white).
  virtual void SetTexture(uint32_t stage, TDirect3DTexture2* texture) = 0;
  // fvf must be D3DFVF_LVERTEX; vertices points at count D3DLVERTEX records.
  virtual void DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t fvf, const void* vertices, uint32_t count,
                             uint32_t flags) = 0;

  // Vertex buffers, for geometry uploaded once and drawn many times. A device
  // without them answers nullptr and the caller draws with DrawPrimitive.
  virtual std::unique_ptr<TVertexBuffer> CreateVertexBuffer(uint32_t capacity) {
    (void)capacity;
    return nullptr;
  }
  // Whether vb was made by this device (and its current context).
  virtual bool OwnsVertexBuffer(const TVertexBuffer& vb) const {
    (void)vb;
    return false;
  }
  // Copies count vertices into the buffer from vertex first on; a range
  // outside the buffer is ignored.
  virtual void UpdateVertexBuffer(TVertexBuffer& vb, uint32_t first, const D3DLVERTEX* vertices, uint32_t count) {
    (void)vb, (void)first, (void)vertices, (void)count;
  }
  // Draws ranges (firsts[i], counts[i]) of the buffer, each a primitive of
  // its own, in one call; ranges outside the buffer are left out.
  virtual void DrawPrimitiveVB(D3DPRIMITIVETYPE type, TVertexBuffer& vb, const uint32_t* firsts, const uint32_t* counts,
                               uint32_t ranges, uint32_t flags) {
    (void)type, (void)vb, (void)firsts, (void)counts, (void)ranges, (void)flags;
  }
  // The sky mapping for the draws that follow (nullptr: off, the default).
  // A device without it draws with the vertices' texture coordinates.
  virtual void SetSkyMapping(const TSkyMapping* mapping) { (void)mapping; }
};

// The state a device holds, with Direct3D 7's defaults, for implementations
// that want to keep it in one place.
struct TD3DDeviceState {
  TD3DDeviceState();
  uint32_t GetRenderState(D3DRENDERSTATETYPE s) const;
  void SetRenderState(D3DRENDERSTATETYPE s, uint32_t v);
  uint32_t GetStageState(D3DTEXTURESTAGESTATETYPE s) const;
  void SetStageState(D3DTEXTURESTAGESTATETYPE s, uint32_t v);

  D3DMATRIX world, view, projection;
  D3DVIEWPORT7 viewport{};
  D3DMATERIAL7 material{};
  TDirect3DTexture2* texture = nullptr;
  bool in_scene = false;
  bool sky_on = false;
  TSkyMapping sky;

 private:
  uint32_t render_[256];
  uint32_t stage_[32];
};

// Index count of a primitive of type with count vertices (triangles for the
// triangle types), as Direct3D counts them; 0 when count is too small.
uint32_t PrimitiveCount(D3DPRIMITIVETYPE type, uint32_t count);
// The levels a texture has when drawn with a mip filter other than NONE:
// halved down to 1 x 1 (1 for an empty texture).
uint32_t MipLevelCount(int width, int height);

// ---------------------------------------------------------------------------
// The drawing component (the pack's TDXDraw): the surface the device draws
// on. The viewer's is a Qt OpenGL widget; kestrane-tool's an offscreen EGL
// surface (platform/gl); tests use the recording one.
class TDXDraw {
 public:
  virtual ~TDXDraw() = default;
  virtual int SurfaceWidth() const = 0;
  virtual int SurfaceHeight() const = 0;
  // Whether a frame can be drawn now (initialised, surfaces present).
  virtual bool CanDraw() const = 0;
  // Presents the back surface.
  virtual void Flip() = 0;
  // Whether a depth buffer is attached to the surface.
  virtual bool ZBuffer() const = 0;
  // The device; nullptr until the component is initialised. Scene
  // operations that need the device do nothing then.
  virtual IDirect3DDevice7* D3DDevice7() const = 0;
  // A copy of what was drawn last into out (24 bits per pixel); false when
  // the surface cannot be read.
  virtual bool CopySurface(TBitmap& out);
};

}  // namespace kestrane
