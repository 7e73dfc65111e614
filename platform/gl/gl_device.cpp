/*
 * Implements the Direct3D 7 style device over OpenGL 3.3. Setters record state into state_, and
 * each draw goes through ApplyState, which uploads or binds the stage-0 texture, picks or builds a
 * shader program keyed by the stage operations, colour key, specular and sky, sends the uniforms,
 * and sends the fixed GL state only when state_dirty_ is set. Immediate draws stream their
 * vertices through one orphaned buffer, while vertex buffers keep theirs in GL and draw ranges
 * from it. Names of textures and buffers destroyed elsewhere wait in TGLContextShared until the
 * next BeginScene or the destructor deletes them with the context current.
 */
#include "platform/gl/gl_device.h"

#include <epoxy/gl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/exception.h"

namespace kestrane {

// What a device's uploads share with the textures holding them: textures
// freed while the context lives hand their names back here, and the device
// deletes them at its next scene (with its context current).
struct TGLContextShared {
  // Cleared by the device's destructor; from then on handle destructors queue nothing.
  bool alive = true;
  // Texture names waiting for glDeleteTextures in ReleasePending.
  std::vector<GLuint> pending;
  // Buffer names waiting for glDeleteBuffers in ReleasePending.
  std::vector<GLuint> pending_buffers;
};

namespace {

// Each device takes the next value, so a handle or buffer stamped with an earlier device's serial
// is known to belong to a context gone since.
std::atomic<uint64_t> g_serial{0};

// The GL side of a TDirect3DTexture2, made lazily by BindTexture; the
// mag/min/mip/address/anisotropy fields cache what was last set on the texture object so unchanged
// parameters cost no GL call.
struct TGLTextureHandle : TTextureHandle {
  GLuint name = 0;
  uint32_t key = 0;      // colour whose texels carry alpha 0 (the colour key)
  bool uniform = false;  // every texel the same (as uploaded)
  uint32_t uniform_color = 0;
  // Set to 0 after each upload so every sampler parameter is sent again for the new texels.
  uint32_t mag = 0, min = 0, mip = 0, address = 0;
  bool mipmapped = false;  // the smaller levels made from the pixels uploaded
  float anisotropy = 1;
  std::weak_ptr<TGLContextShared> ctx;
  // May run with no context current, so the name is only queued; the device deletes it at its next
  // scene.
  ~TGLTextureHandle() override {
    if (auto c = ctx.lock())
      if (c->alive && name) c->pending.push_back(name);
  }
};

// The GL side of a vertex buffer; its name is handed back through the shared queue like a
// texture's.
struct TGLVertexBuffer : TVertexBuffer {
  GLuint name = 0;
  // Kept by UpdateVertexBuffer so DrawPrimitiveVB can choose the specular program without scanning
  // vertices.
  bool specular = false;  // some vertex of it has a specular colour
  std::weak_ptr<TGLContextShared> ctx;
  ~TGLVertexBuffer() override {
    if (auto c = ctx.lock())
      if (c->alive && name) c->pending_buffers.push_back(name);
  }
};

// Attribute pointers are vertex-array state bound to whatever buffer is on GL_ARRAY_BUFFER now, so
// this must run after that buffer is bound. Offsets follow D3DLVERTEX: position at 0, the reserved
// field at 12 skipped, diffuse at 16, specular at 20, texture coordinates at 24.
void PointAttributes() {
  const GLsizei stride = sizeof(D3DLVERTEX);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
  // D3DCOLOR is B, G, R, A in memory: GL_BGRA reads it the right way round.
  glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(16));
  // GL_BGRA as the size is allowed with normalized unsigned bytes and swizzles the same way as for
  // diffuse.
  glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(20));
  glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(24));
}

// False for any other primitive type; both draw paths then drop the draw.
bool GLMode(D3DPRIMITIVETYPE type, GLenum& mode) {
  switch (type) {
    case D3DPT_POINTLIST: mode = GL_POINTS; return true;
    case D3DPT_LINELIST: mode = GL_LINES; return true;
    case D3DPT_LINESTRIP: mode = GL_LINE_STRIP; return true;
    case D3DPT_TRIANGLELIST: mode = GL_TRIANGLES; return true;
    case D3DPT_TRIANGLESTRIP: mode = GL_TRIANGLE_STRIP; return true;
    case D3DPT_TRIANGLEFAN: mode = GL_TRIANGLE_FAN; return true;
  }
  return false;
}

// Compiled once per program with DEPTH_FIX and SKY defines inserted by Link right after the
// version line.
const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec4 a_diffuse;
layout(location = 2) in vec4 a_specular;
layout(location = 3) in vec2 a_uv;
// The Direct3D row-vector product world * view * projection, uploaded as it
// lies in memory: read column-major it is its own transpose, so M^T * p.
uniform mat4 u_mvp;
out vec4 v_diffuse;
out vec4 v_specular;
out vec2 v_uv;
#ifdef SKY
uniform mat4 u_world;
out vec3 v_dir;
#endif
void main() {
  vec4 p = u_mvp * vec4(a_pos, 1.0);
#ifdef DEPTH_FIX
  // Direct3D clips 0 <= z <= w; without glClipControl map that onto -w..w.
  p.z = 2.0 * p.z - p.w;
#endif
  gl_Position = p;
  v_diffuse = a_diffuse;
  v_specular = a_specular;
  v_uv = a_uv;
#ifdef SKY
  // The world transform puts the eye at the origin: where the vertex lies
  // from the eye, in the scene's axes.
  v_dir = (u_world * vec4(a_pos, 1.0)).xyz;
#endif
}
)";

// The texture stage as GLSL: an argument and an operation on two.
std::string StageArg(uint32_t a) {
  // Arguments not listed fall back to the diffuse colour.
  switch (a) {
    case D3DTA_TEXTURE: return "tex";
    case D3DTA_TFACTOR: return "vec4(1.0)";
    case D3DTA_SPECULAR: return "v_specular";
    default: return "v_diffuse";  // D3DTA_DIFFUSE, and D3DTA_CURRENT at stage 0
  }
}

// The result is a GLSL expression spliced into the fragment shader; MODULATE2X, MODULATE4X and ADD
// clamp to 1 as Direct3D saturates.
std::string StageOp(uint32_t op, uint32_t arg1, uint32_t arg2) {
  const std::string a1 = StageArg(arg1), a2 = StageArg(arg2);
  switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return "(" + a1 + " * " + a2 + ")";
    case D3DTOP_MODULATE2X: return "min(" + a1 + " * " + a2 + " * 2.0, vec4(1.0))";
    case D3DTOP_MODULATE4X: return "min(" + a1 + " * " + a2 + " * 4.0, vec4(1.0))";
    case D3DTOP_ADD: return "min(" + a1 + " + " + a2 + ", vec4(1.0))";
    default: return "v_diffuse";  // D3DTOP_DISABLE
  }
}

// Raises Exception with the driver's log, cut to 1023 characters, and deletes the failed shader
// first.
GLuint Compile(GLenum type, const char* src) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    glDeleteShader(s);
    throw Exception(std::string("OpenGL shader: ") + log);
  }
  return s;
}

// Factors not mapped here become GL_ONE.
GLenum BlendFactor(uint32_t b) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
  }
  return GL_ONE;
}

// Compare functions not mapped here become GL_LEQUAL.
GLenum DepthFunc(uint32_t f) {
  switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    case D3DCMP_ALWAYS: return GL_ALWAYS;
  }
  return GL_LEQUAL;
}

}  // namespace

// Plain substring match, so any renderer string containing one of the three names counts; a null
// string is not software.
bool SoftwareRenderer(const char* renderer) {
  if (!renderer) return false;
  const std::string_view r(renderer);
  return r.find("llvmpipe") != r.npos || r.find("softpipe") != r.npos || r.find("swrast") != r.npos;
}

namespace {

// A driver that rasterizes on the processor allocates its working memory
// afresh each frame and frees it at the frame's end; the C library hands the
// freed top of the heap back to the system, and the next frame faults every
// page of it in again (with llvmpipe three quarters of a MAP01 frame at
// 640 x 480 went on that). Up to 64 MiB freed is kept for reuse instead.
void KeepFreedMemoryForTheNextFrame() {
#ifdef __GLIBC__
  // Process-wide and set once, however many devices are made; 64 << 20 is 64 MiB.
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_TRIM_THRESHOLD, 64 << 20); });
#endif
}

}  // namespace

// Requires a current context, since every step below issues GL calls on it.
TGLDevice::TGLDevice() : shared_(std::make_shared<TGLContextShared>()), serial_(++g_serial) {
  // epoxy reports the version times ten, so 33 means OpenGL 3.3.
  if (epoxy_gl_version() < 33) throw Exception("OpenGL 3.3 is needed");
  const bool software = SoftwareRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  if (software) KeepFreedMemoryForTheNextFrame();
  // With glClipControl the depth range 0..1 is native; without it the vertex shader is built with
  // DEPTH_FIX.
  clip_control_ = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
  if ((epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic") ||
       epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic")) &&
      !software) {
    // The driver's limit, clamped to kAnisotropy: a driver offering 16 gives 8. On software
    // renderers or without the extension max_anisotropy_ stays 1 and BindTexture never sets the
    // parameter.
    GLfloat most = 1;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &most);
    max_anisotropy_ = std::min<float>(most, kAnisotropy);
  }
  // One vertex array for the whole device; its four attributes are always enabled and only
  // re-pointed when the source buffer changes.
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  for (GLuint a = 0; a < 4; ++a) glEnableVertexAttribArray(a);
  PointAttributes();
  attrib_buffer_ = vbo_;

  if (clip_control_) glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  ProgramFor(TTexRead::Sampled, false, true, false);  // the common one, made before the first frame
}

// #version must be the first line, so the defines go in after it: without clip control the source
// starts "#version 330 core\n#define DEPTH_FIX\n". The vertex shader is deleted if the fragment
// one fails, and both are deleted after linking.
uint32_t TGLDevice::Link(const std::string& fragment_source, bool sky) {
  const std::string defines = std::string(clip_control_ ? "" : "#define DEPTH_FIX\n") + (sky ? "#define SKY\n" : "");
  const std::string vs_source = std::string(kVertexShader).insert(std::string("#version 330 core\n").size(), defines);
  GLuint vs = Compile(GL_VERTEX_SHADER, vs_source.c_str());
  GLuint fs = 0;
  try {
    fs = Compile(GL_FRAGMENT_SHADER, fragment_source.c_str());
  } catch (...) {
    glDeleteShader(vs);
    throw;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glBindAttribLocation(program, 0, "a_pos");
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    glDeleteProgram(program);
    throw Exception(std::string("OpenGL program: ") + log);
  }
  return program;
}

// The key spells out the generated code, so equal state always finds the same cached program. For
// example, texture modulated by diffuse with a sampled, keyed texture and no specular or sky ends
// in "|tk--".
TGLDevice::TProgram& TGLDevice::ProgramFor(TTexRead tex, bool colorkey, bool specular, bool sky) {
  const std::string color = StageOp(state_.GetStageState(D3DTSS_COLOROP), state_.GetStageState(D3DTSS_COLORARG1),
                                    state_.GetStageState(D3DTSS_COLORARG2));
  const std::string alpha = StageOp(state_.GetStageState(D3DTSS_ALPHAOP), state_.GetStageState(D3DTSS_ALPHAARG1),
                                    state_.GetStageState(D3DTSS_ALPHAARG2));
  const char tex_code = tex == TTexRead::Sampled ? 't' : tex == TTexRead::Uniform ? 'u' : '-';
  std::string key =
      color + "|" + alpha + "|" + tex_code + (colorkey ? "k" : "-") + (specular ? "s" : "-") + (sky ? "y" : "-");
  auto it = programs_.find(key);
  if (it != programs_.end()) return it->second;
  std::string fs =
      "#version 330 core\nin vec4 v_diffuse;\nin vec4 v_specular;\nin vec2 v_uv;\n"
      "uniform sampler2D u_tex;\nuniform vec4 u_texcolor;\nout vec4 o_color;\n";
  // For the sky, row measures texels down from the top: with horizon_row 100 and rows_per_tangent
  // 160, a direction rising half as much as it runs across gives row 100 - 80 = 20. Rows below 0.5
  // take the colour above, rows past height - 0.5 the colour below.
  if (sky) {
    // The texture's first level only: the turn jumps by whole repeats where
    // it wraps, and a level picked from that jump would draw a seam.
    fs +=
        "in vec3 v_dir;\nuniform vec4 u_sky;\nuniform vec4 u_sky_above;\nuniform vec4 u_sky_below;\n"
        "void main() {\n"
        "  float across = length(v_dir.xz);\n"
        "  float row = u_sky.x - u_sky.y * v_dir.y / max(across, 1e-20);\n"
        "  vec4 tex;\n"
        "  if (row < 0.5) tex = u_sky_above;\n"
        "  else if (row > u_sky.z - 0.5) tex = u_sky_below;\n"
        "  else tex = textureLod(u_tex, vec2(u_sky.w * atan(v_dir.z, v_dir.x) / 6.28318531, row / u_sky.z), 0.0);\n";
  } else {
    fs += "void main() {\n";
    fs += tex == TTexRead::Sampled   ? "  vec4 tex = texture(u_tex, v_uv);\n"
          : tex == TTexRead::Uniform ? "  vec4 tex = u_texcolor;\n"
                                     : "  vec4 tex = vec4(1.0);\n";
  }
  // Texels of the key colour were given alpha 0 when uploaded.
  if (colorkey) fs += "  if (tex.a < 0.5) discard;\n";
  fs += "  vec3 rgb = " + color + ".rgb;\n";
  if (specular) fs += "  rgb = min(rgb + v_specular.rgb, vec3(1.0));\n";
  fs += "  o_color = vec4(rgb, " + alpha + ".a);\n}\n";
  TProgram p;
  // Link throws on failure, and then nothing is stored under the key.
  p.id = Link(fs, sky);
  p.u_mvp = glGetUniformLocation(p.id, "u_mvp");
  p.u_texcolor = glGetUniformLocation(p.id, "u_texcolor");
  p.u_world = glGetUniformLocation(p.id, "u_world");
  p.u_sky = glGetUniformLocation(p.id, "u_sky");
  p.u_sky_above = glGetUniformLocation(p.id, "u_sky_above");
  p.u_sky_below = glGetUniformLocation(p.id, "u_sky_below");
  // The sampler is told to read unit 0 once, which needs the program bound.
  glUseProgram(p.id);
  glUniform1i(glGetUniformLocation(p.id, "u_tex"), 0);
  // A new program is now bound in place of the one current_ named, so ApplyState binds it again
  // rather than trusting the cache.
  current_ = nullptr;
  return programs_.emplace(key, p).first->second;
}

// Queued names are deleted first while the context still exists; programs are deleted by id from
// the cache.
TGLDevice::~TGLDevice() {
  ReleasePending();
  shared_->alive = false;
  glDeleteBuffers(1, &vbo_);
  glDeleteVertexArrays(1, &vao_);
  for (auto& [key, p] : programs_) glDeleteProgram(p.id);
}

// Runs at each BeginScene so names queued during a frame go at the start of the next.
void TGLDevice::ReleasePending() {
  if (!shared_->pending.empty()) {
    glDeleteTextures(static_cast<GLsizei>(shared_->pending.size()), shared_->pending.data());
    shared_->pending.clear();
  }
  if (!shared_->pending_buffers.empty()) {
    // A name deleted here may come back from glGenBuffers for another buffer:
    // the attributes must be pointed again whatever the name.
    for (GLuint n : shared_->pending_buffers)
      if (n == attrib_buffer_) attrib_buffer_ = 0;
    glDeleteBuffers(static_cast<GLsizei>(shared_->pending_buffers.size()), shared_->pending_buffers.data());
    shared_->pending_buffers.clear();
  }
}

// The array-buffer binding is not vertex-array state, so it is set every time; the pointers, which
// are, are redone only for a different buffer.
void TGLDevice::UseBuffer(uint32_t buffer) {
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  if (attrib_buffer_ == buffer) return;
  PointAttributes();
  attrib_buffer_ = buffer;
}

void TGLDevice::SetSurfaceSize(int width, int height) {
  surface_w_ = width;
  surface_h_ = height;
}

// Framebuffer, vertex array and clip control are set again each scene instead of assumed kept, and
// state_dirty_ makes the first draw send every fixed state again.
void TGLDevice::BeginScene() {
  state_.in_scene = true;
  ReleasePending();
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  current_ = nullptr;
  glBindVertexArray(vao_);
  if (clip_control_) glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  state_dirty_ = true;
}

// Only submits the queued commands; the surface's Flip waits for them.
void TGLDevice::EndScene() {
  state_.in_scene = false;
  glFlush();
}

// Stencil is ignored, and with neither colour nor depth asked for nothing is touched.
void TGLDevice::Clear(uint32_t count, const D3DRECT* rects, uint32_t flags, D3DCOLOR color, float z, uint32_t) {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) mask |= GL_COLOR_BUFFER_BIT;
  if (flags & D3DCLEAR_ZBUFFER) mask |= GL_DEPTH_BUFFER_BIT;
  if (!mask) return;
  // D3DCOLOR is A, R, G, B from the top byte down, so red is bits 16 to 23.
  glClearColor(((color >> 16) & 255) / 255.0f, ((color >> 8) & 255) / 255.0f, (color & 255) / 255.0f,
               ((color >> 24) & 255) / 255.0f);
  glClearDepth(z);
  // A Direct3D clear ignores the write masks; GL's does not.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  const D3DVIEWPORT7& vp = state_.viewport;
  // Rectangles are in Direct3D's top-down rows; the scissor is turned over, so on a 480-row
  // surface the rows 400 to 480 become GL's 0 to 80.
  auto clear_rect = [&](int x1, int y1, int x2, int y2) {
    // Clipped to the viewport, as Direct3D does.
    if (vp.dwWidth && vp.dwHeight) {
      x1 = std::max<int>(x1, vp.dwX);
      y1 = std::max<int>(y1, vp.dwY);
      x2 = std::min<int>(x2, vp.dwX + vp.dwWidth);
      y2 = std::min<int>(y2, vp.dwY + vp.dwHeight);
    }
    if (x2 <= x1 || y2 <= y1) return;
    // The whole surface (every frame) takes the renderer's fast clear.
    const bool whole = x1 <= 0 && y1 <= 0 && x2 >= surface_w_ && y2 >= surface_h_;
    if (whole) {
      glDisable(GL_SCISSOR_TEST);
    } else {
      glEnable(GL_SCISSOR_TEST);
      glScissor(x1, surface_h_ - y2, x2 - x1, y2 - y1);
    }
    glClear(mask);
  };
  // No rectangles, or a count of zero, means the whole surface.
  if (!rects || count == 0) {
    clear_rect(0, 0, surface_w_, surface_h_);
  } else {
    for (uint32_t i = 0; i < count; ++i) clear_rect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
  }
  glDisable(GL_SCISSOR_TEST);
  // Clearing forced both write masks on, so ApplyState must set the depth mask from ZWRITEENABLE
  // again.
  state_dirty_ = true;  // masks to be restored
}

void TGLDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX& m) {
  if (state == D3DTRANSFORMSTATE_WORLD)
    state_.world = m;
  else if (state == D3DTRANSFORMSTATE_VIEW)
    state_.view = m;
  else if (state == D3DTRANSFORMSTATE_PROJECTION)
    state_.projection = m;
  // Any transform change makes every program's uploaded product stale.
  ++matrix_serial_;
}

void TGLDevice::SetViewport(const D3DVIEWPORT7& vp) {
  state_.viewport = vp;
  state_dirty_ = true;
}

// Stored only; lighting stays off and no shader reads the material.
void TGLDevice::SetMaterial(const D3DMATERIAL7& m) { state_.material = m; }  // lighting stays off

void TGLDevice::SetRenderState(D3DRENDERSTATETYPE s, uint32_t v) {
  state_.SetRenderState(s, v);
  state_dirty_ = true;
}

// Only stage 0 exists in the generated shaders, so other stages are ignored.
void TGLDevice::SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE s, uint32_t v) {
  if (stage != 0) return;
  state_.SetStageState(s, v);
  state_dirty_ = true;
}

// No dirty flag: ApplyState sends the sky uniforms on every draw it is on.
void TGLDevice::SetSkyMapping(const TSkyMapping* mapping) {
  state_.sky_on = mapping != nullptr;
  if (mapping) state_.sky = *mapping;
}

void TGLDevice::SetTexture(uint32_t stage, TDirect3DTexture2* texture) {
  if (stage != 0) return;
  state_.texture = texture;
  state_dirty_ = true;
}

// Order matters: the texture is bound first because whether it is keyed or one colour decides the
// program; per-program uniforms follow, and the fixed GL state goes last and only when dirty.
bool TGLDevice::ApplyState(bool specular_used) {
  TTexRead tex = TTexRead::None;
  bool colorkey = false;
  uint32_t uniform_color = 0;
  BindTexture(tex, colorkey, uniform_color);
  // A one-colour texture that is keyed is either entirely the key colour (alpha 0) or has no keyed
  // texel, so the discard is never needed.
  if (tex == TTexRead::Uniform && colorkey) {
    if ((uniform_color >> 24) == 0) return false;  // all of it is the key colour
    colorkey = false;                              // none of it is
  }
  // The sky reads its texture by direction; without a texture it is white.
  const bool sky = state_.sky_on && tex != TTexRead::None;
  // The sky shader samples by direction even when the texture is one colour.
  if (sky) tex = TTexRead::Sampled;
  TProgram& p = ProgramFor(tex, colorkey, specular_used, sky);
  if (current_ != &p) {
    glUseProgram(p.id);
    current_ = &p;
  }
  if (sky) {
    auto rgba = [](D3DCOLOR c, float out[4]) {
      out[0] = ((c >> 16) & 255) / 255.0f, out[1] = ((c >> 8) & 255) / 255.0f, out[2] = (c & 255) / 255.0f;
      out[3] = (c >> 24) / 255.0f;
    };
    const TSkyMapping& m = state_.sky;
    float above[4], below[4];
    rgba(m.above, above);
    rgba(m.below, below);
    // Passed unconverted, like u_mvp, so the shader reads the transpose of the Direct3D row-vector
    // matrix.
    glUniformMatrix4fv(p.u_world, 1, GL_FALSE, &state_.world._11);
    // The texture height is at least 1 because the shader divides the row by it.
    glUniform4f(p.u_sky, m.horizon_row, m.rows_per_tangent, static_cast<float>(std::max(1, m.texture_height)),
                m.repeats);
    glUniform4fv(p.u_sky_above, 1, above);
    glUniform4fv(p.u_sky_below, 1, below);
  }
  if (tex == TTexRead::Uniform)
    glUniform4f(p.u_texcolor, ((uniform_color >> 16) & 255) / 255.0f, ((uniform_color >> 8) & 255) / 255.0f,
                (uniform_color & 255) / 255.0f, (uniform_color >> 24) / 255.0f);
  // Each program remembers the serial it last received, and matrix_serial_ starts at 1, so a
  // program just built always gets the product.
  if (p.matrix_serial != matrix_serial_) {
    D3DMATRIX wv, wvp;
    MatrixMultiply(wv, state_.world, state_.view);
    MatrixMultiply(wvp, wv, state_.projection);
    glUniformMatrix4fv(p.u_mvp, 1, GL_FALSE, &wvp._11);
    p.matrix_serial = matrix_serial_;
  }
  if (!state_dirty_) return true;
  const D3DVIEWPORT7& vp = state_.viewport;
  if (vp.dwWidth && vp.dwHeight) {
    // Turned over like clear rectangles: on a 480-row surface a viewport at dwY 0 with height 480
    // starts at GL row 0.
    glViewport(vp.dwX, surface_h_ - static_cast<int>(vp.dwY + vp.dwHeight), vp.dwWidth, vp.dwHeight);
    glDepthRange(vp.dvMinZ, vp.dvMaxZ);
  } else {
    glViewport(0, 0, surface_w_, surface_h_);
  }
  if (state_.GetRenderState(D3DRENDERSTATE_ZENABLE)) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(DepthFunc(state_.GetRenderState(D3DRENDERSTATE_ZFUNC)));
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glDepthMask(state_.GetRenderState(D3DRENDERSTATE_ZWRITEENABLE) ? GL_TRUE : GL_FALSE);
  // Direct3D's front faces are clockwise on screen; D3DCULL_CCW removes the
  // counter-clockwise ones.
  switch (state_.GetRenderState(D3DRENDERSTATE_CULLMODE)) {
    // Front faces are clockwise, so culling back faces removes the counter-clockwise ones.
    case D3DCULL_CCW:
      glEnable(GL_CULL_FACE);
      glFrontFace(GL_CW);
      glCullFace(GL_BACK);
      break;
    // The reverse: front faces are counter-clockwise, so the clockwise ones go.
    case D3DCULL_CW:
      glEnable(GL_CULL_FACE);
      glFrontFace(GL_CCW);
      glCullFace(GL_BACK);
      break;
    default: glDisable(GL_CULL_FACE); break;
  }
  switch (state_.GetRenderState(D3DRENDERSTATE_FILLMODE)) {
    case D3DFILL_POINT: glPolygonMode(GL_FRONT_AND_BACK, GL_POINT); break;
    case D3DFILL_WIREFRAME: glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); break;
    default: glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); break;
  }
  if (state_.GetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE)) {
    glEnable(GL_BLEND);
    glBlendFunc(BlendFactor(state_.GetRenderState(D3DRENDERSTATE_SRCBLEND)),
                BlendFactor(state_.GetRenderState(D3DRENDERSTATE_DESTBLEND)));
  } else {
    glDisable(GL_BLEND);
  }
  state_dirty_ = false;
  return true;
}

// Leaves tex None and colorkey false when there is no texture or it has no pixels.
void TGLDevice::BindTexture(TTexRead& tex, bool& colorkey, uint32_t& uniform_color) {
  TDirect3DTexture2* t = state_.texture;
  const bool has = t && t->SurfaceWidth() > 0 && t->SurfaceHeight() > 0;
  tex = has ? TTexRead::Sampled : TTexRead::None;
  colorkey = has && t->Transparent() && state_.GetRenderState(D3DRENDERSTATE_COLORKEYENABLE);
  if (!has) return;
  auto* h = dynamic_cast<TGLTextureHandle*>(t->Handle());
  // A stale handle is treated as missing; the new one then replaces it through SetHandle.
  if (h && h->device_serial != serial_) h = nullptr;  // made for a context gone since
  const uint32_t key = t->TransparentColor();
  glActiveTexture(GL_TEXTURE0);
  // Uploaded when there is no usable handle, when the pixels changed since the upload, or when the
  // key colour changed, because keying is baked into alpha.
  if (!h || h->pixels_version != t->PixelsVersion() || h->key != key) {
    if (!h) {
      auto nh = std::make_unique<TGLTextureHandle>();
      nh->device_serial = serial_;
      nh->ctx = shared_;
      glGenTextures(1, &nh->name);
      h = nh.get();
      t->SetHandle(std::move(nh));
    }
    // Alpha marks the key colour (every other texel opaque), so the shader
    // can drop keyed texels whatever the filter does.
    const auto& src = t->Pixels();
    std::vector<uint32_t> px(src.size());
    for (size_t i = 0; i < src.size(); ++i)
      px[i] = (src[i] & 0x00FFFFFFu) == key ? (src[i] & 0x00FFFFFFu) : (src[i] | 0xFF000000u);
    glBindTexture(GL_TEXTURE_2D, h->name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->SurfaceWidth(), t->SurfaceHeight(), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 px.data());
    h->mipmapped = false;
    // Checked on the keyed texels, so a texture holding only the key colour counts as uniform with
    // alpha 0.
    h->uniform = std::all_of(px.begin(), px.end(), [&](uint32_t v) { return v == px[0]; });
    h->uniform_color = px.empty() ? 0 : px[0];
    h->pixels_version = t->PixelsVersion();
    h->key = key;
    h->mag = h->min = h->mip = h->address = 0;
    h->anisotropy = 0;
    ++uploads_;
  } else {
    glBindTexture(GL_TEXTURE_2D, h->name);
  }
  uint32_t mag = state_.GetStageState(D3DTSS_MAGFILTER), min = state_.GetStageState(D3DTSS_MINFILTER),
           mip = state_.GetStageState(D3DTSS_MIPFILTER), address = state_.GetStageState(D3DTSS_ADDRESSU);
  if (h->mag != mag) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag == D3DTFG_LINEAR ? GL_LINEAR : GL_NEAREST);
    h->mag = mag;
  }
  // Changing the min or mip filter resets the min filter, and the first mip filter that asks for
  // levels generates them.
  if (h->min != min || h->mip != mip) {
    const bool linear = min == D3DTFN_LINEAR;
    GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    if (mip == D3DTFP_LINEAR)
      filter = linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    else if (mip == D3DTFP_POINT)
      filter = linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    const bool mipmapping = mip == D3DTFP_LINEAR || mip == D3DTFP_POINT;
    if (mipmapping && !h->mipmapped) {
      // Made once per upload, from the pixels as uploaded (keyed texels included).
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL,
                      static_cast<GLint>(MipLevelCount(t->SurfaceWidth(), t->SurfaceHeight()) - 1));
      glGenerateMipmap(GL_TEXTURE_2D);
      h->mipmapped = true;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    h->min = min;
    h->mip = mip;
  }
  // Anisotropic only for smooth trilinear filtering: llvmpipe's anisotropic
  // path samples magnified texels as if minified, which blurs pixelated ones.
  const float anisotropy =
      mag == D3DTFG_LINEAR && min == D3DTFN_LINEAR && mip == D3DTFP_LINEAR ? max_anisotropy_ : 1.0f;
  // Without the extension the parameter is never touched.
  if (max_anisotropy_ > 1 && h->anisotropy != anisotropy) {
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
    h->anisotropy = anisotropy;
  }
  // Only the U address mode is read; it is applied to both S and T.
  if (h->address != address) {
    GLint wrap = address == D3DTADDRESS_CLAMP    ? GL_CLAMP_TO_EDGE
                 : address == D3DTADDRESS_MIRROR ? GL_MIRRORED_REPEAT
                                                 : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    h->address = address;
  }
  // Reported after all parameters are set, so a later switch back to sampling finds the texture
  // ready.
  if (h->uniform) {
    tex = TTexRead::Uniform;
    uniform_color = h->uniform_color;
  }
}

// Only D3DFVF_LVERTEX vertices are drawn; draws that make no primitive are dropped.
void TGLDevice::DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t fvf, const void* vertices, uint32_t count, uint32_t) {
  if (fvf != D3DFVF_LVERTEX || !vertices || PrimitiveCount(type, count) == 0) return;
  GLenum mode;
  if (!GLMode(type, mode)) return;
  if (!state_.in_scene) {
    // Drawing outside BeginScene/EndScene fails on Direct3D; keep that.
    return;
  }
  // Specular is added only where a vertex has some: most draws have none.
  bool specular_used = false;
  if (state_.GetRenderState(D3DRENDERSTATE_SPECULARENABLE)) {
    const auto* v = static_cast<const D3DLVERTEX*>(vertices);
    // Stops at the first vertex with a non-zero specular colour; its alpha byte is ignored.
    for (uint32_t i = 0; i < count && !specular_used; ++i) specular_used = (v[i].specular & 0x00FFFFFFu) != 0;
  }
  // False means a one-colour texture keyed out, and nothing would show.
  if (!ApplyState(specular_used)) return;
  const size_t bytes = static_cast<size_t>(count) * sizeof(D3DLVERTEX);
  UseBuffer(vbo_);
  // One streaming buffer, orphaned on every draw so the driver never waits.
  if (bytes > vbo_size_) vbo_size_ = bytes;
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vbo_size_), nullptr, GL_STREAM_DRAW);
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), vertices);
  glDrawArrays(mode, 0, static_cast<GLsizei>(count));
}

// ---------------------------------------------------------------------------
// Vertex buffers: static geometry uploaded once, drawn from then on without
// copying a byte.

std::unique_ptr<TVertexBuffer> TGLDevice::CreateVertexBuffer(uint32_t capacity) {
  // Allocated with no data; UpdateVertexBuffer fills it.
  auto vb = std::make_unique<TGLVertexBuffer>();
  vb->device_serial = serial_;
  vb->capacity = capacity;
  vb->ctx = shared_;
  glGenBuffers(1, &vb->name);
  glBindBuffer(GL_ARRAY_BUFFER, vb->name);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity) * static_cast<GLsizeiptr>(sizeof(D3DLVERTEX)),
               nullptr, GL_STATIC_DRAW);
  // Restores the binding the attributes were last pointed with.
  glBindBuffer(GL_ARRAY_BUFFER, attrib_buffer_);
  return vb;
}

bool TGLDevice::OwnsVertexBuffer(const TVertexBuffer& vb) const {
  // Buffers made by an earlier device, or by another kind of device, are refused.
  return vb.device_serial == serial_ && dynamic_cast<const TGLVertexBuffer*>(&vb) != nullptr;
}

void TGLDevice::UpdateVertexBuffer(TVertexBuffer& vb, uint32_t first, const D3DLVERTEX* vertices, uint32_t count) {
  // The bounds are tested without adding first and count, so they cannot overflow: with capacity
  // 100, first 90 and count 20 is refused since 20 > 10.
  if (!OwnsVertexBuffer(vb) || !vertices || first > vb.capacity || count > vb.capacity - first || count == 0) return;
  auto& b = static_cast<TGLVertexBuffer&>(vb);
  // An update from vertex 0 starts the specular flag afresh; later partial updates can only set
  // it, never clear it.
  if (first == 0) b.specular = false;
  for (uint32_t i = 0; i < count && !b.specular; ++i) b.specular = (vertices[i].specular & 0x00FFFFFFu) != 0;
  glBindBuffer(GL_ARRAY_BUFFER, b.name);
  glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(first) * static_cast<GLintptr>(sizeof(D3DLVERTEX)),
                  static_cast<GLsizeiptr>(count) * static_cast<GLsizeiptr>(sizeof(D3DLVERTEX)), vertices);
  glBindBuffer(GL_ARRAY_BUFFER, attrib_buffer_);
}

void TGLDevice::DrawPrimitiveVB(D3DPRIMITIVETYPE type, TVertexBuffer& vb, const uint32_t* firsts,
                                const uint32_t* counts, uint32_t ranges, uint32_t) {
  GLenum mode;
  // Like DrawPrimitive, nothing is drawn outside a scene.
  if (!state_.in_scene || !OwnsVertexBuffer(vb) || !GLMode(type, mode) || ranges == 0) return;
  auto& b = static_cast<TGLVertexBuffer&>(vb);
  multi_firsts_.clear();
  multi_counts_.clear();
  for (uint32_t i = 0; i < ranges; ++i) {
    // Out-of-range or empty ranges are skipped one by one; the rest still draw.
    if (firsts[i] >= b.capacity || counts[i] > b.capacity - firsts[i] || PrimitiveCount(type, counts[i]) == 0) continue;
    multi_firsts_.push_back(static_cast<GLint>(firsts[i]));
    multi_counts_.push_back(static_cast<GLsizei>(counts[i]));
  }
  if (multi_firsts_.empty()) return;
  const bool specular_used = b.specular && state_.GetRenderState(D3DRENDERSTATE_SPECULARENABLE);
  if (!ApplyState(specular_used)) return;
  UseBuffer(b.name);
  // One range uses glDrawArrays; several go to GL in a single glMultiDrawArrays call.
  if (multi_firsts_.size() == 1)
    glDrawArrays(mode, multi_firsts_[0], multi_counts_[0]);
  else
    glMultiDrawArrays(mode, multi_firsts_.data(), multi_counts_.data(), static_cast<GLsizei>(multi_firsts_.size()));
}

}  // namespace kestrane
