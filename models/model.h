#pragma once
// TModel: the in-memory animated model. Frames of unindexed
// triangles (vertices 3i, 3i+1, 3i+2 form triangle i), one list of texture
// coordinates shared by every frame, the bounding sphere of frame 0 and the
// named movements. The readers (TModelMD2, TModelVRT, TModelX) derive from it
// and fill it while they are being created.
//
// Creation follows the program's virtual constructor Create(name, stream):
// the most derived class's constructor runs the load (LoadFromStream, then
// BuildFrames), so the readers' overrides are in force when it does. A
// subclass of a reader uses the protected TDeferLoad constructors and calls
// Create(stream) at the end of its own constructor.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/name_list.h"
#include "core/stream.h"
#include "core/vecmath.h"

namespace kestrane {

// A movement's frame range, both ends inclusive.
struct TFrameIndexInfo {
  int32_t StartFrame = 0;
  int32_t EndFrame = 0;
};

// One surface of a model made of several (MD3): a run of whole triangles
// drawn with its own texture. Shader is the texture name the file gives;
// Texture is the picture found for it (a path or "->ARCHIVE::entry"), or "".
struct TModelSurface {
  std::string Name;
  int32_t FirstVertex = 0;
  int32_t VertexCount = 0;
  std::string Shader;
  std::string Texture;
};

// A tag's place in one frame: its origin and its three axes, in the
// model's own space and the engine's axis order.
struct TModelTagFrame {
  D3DVECTOR Origin{0, 0, 0};
  D3DVECTOR Axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

// A named attachment point (MD3 "tag_torso"), one place per frame.
struct TModelTag {
  std::string Name;
  std::vector<TModelTagFrame> Frames;
};

// Values of TModel::ErrorCode.
inline constexpr uint32_t kModelErrorNone = 0;
inline constexpr uint32_t kModelErrorLoad = 1;   // reading the data failed
inline constexpr uint32_t kModelErrorFrame = 2;  // a frame request was out of range

// Frames are filled by LoadFrame right after they are allocated, so they are
// allocated without being zeroed first (a model of 200 frames is megabytes).
template <class T>
struct TNoInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = TNoInitAllocator<U>;
  };
  TNoInitAllocator() = default;
  template <class U>
  TNoInitAllocator(const TNoInitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;  // default-initialised: no zeroing
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// One frame: VertexCount positions in the model's own space.
using TModelFrame = std::vector<D3DVECTOR, TNoInitAllocator<D3DVECTOR>>;

class TModel {
 public:
  // Create(name, stream) of the plain model: a model of no known format.
  // Its LoadFromStream answers false, so with a stream ErrorCode becomes 1.
  TModel(const std::string& name, TStream* stream);
  virtual ~TModel();
  TModel(const TModel&) = delete;
  TModel& operator=(const TModel&) = delete;

  // ---- fields: the counts, the file and the error, the bounding sphere, the
  // movements, the frames and texture coordinates; then what some formats add
  int32_t FrameCount = 0;
  int32_t VertexCount = 0;
  std::string FileName;
  uint32_t ErrorCode = kModelErrorNone;
  // Why the read failed (ErrorCode 1): which check the data broke, e.g.
  // "frame count 0 (1 to ...)". The user sees ModelErrorText; this is for
  // logs and `kestrane-tool --verbose`. Empty when nothing failed.
  std::string ErrorReason;
  D3DVECTOR Center{0, 0, 0};
  float Radius = 0;
  TNameObjectList<TFrameIndexInfo> Movements;
  std::vector<TModelFrame> Frames;   // FrameCount frames
  std::vector<TTexCoord> TexCoords;  // VertexCount pairs
  // Beside the fields above, for formats that have them. No surfaces means
  // one surface of all vertices drawn with the actor's texture.
  std::vector<TModelSurface> Surfaces;
  std::vector<TModelTag> Tags;
  // A skin stored in the file (MDL): 8-bit indices into the palette the
  // format names, SkinWidth x SkinHeight, rows top-down. Empty when none.
  std::vector<uint8_t> SkinIndices;
  int32_t SkinWidth = 0;
  int32_t SkinHeight = 0;

  // ---- virtual operations: each format's reader overrides the three loading
  // steps; the frame requests and movement look-ups are shared by all formats
  // and virtual only so that a format could answer them its own way
  // Allocates TexCoords and Frames, calls LoadFrame(0 .. FrameCount-1), then
  // sets Center and Radius from frame 0.
  virtual void BuildFrames();
  // Fills Frames[frame] (and TexCoords for frame 0). The base fills the
  // frame with zero positions (BuildFrames allocates frames unfilled).
  virtual void LoadFrame(int32_t frame);
  // Reads the data; false when it is not of the reader's format.
  virtual bool LoadFromStream(TStream& stream);

  // Frame requests. Each returns VertexCount, or -1 with ErrorCode := 2 and
  // the buffer untouched when the arguments are out of range.
  virtual int32_t GetFrameVertices(int32_t frame, std::vector<D3DLVERTEX>& buffer);
  virtual int32_t GetBlendedVertices(std::vector<D3DLVERTEX>& buffer, uint16_t start, float t, uint16_t end);
  // The *To and *Positions forms write into a caller's buffer of at least
  // VertexCount records.
  virtual int32_t GetFrameVerticesTo(int32_t frame, D3DLVERTEX* buffer);
  virtual int32_t GetBlendedVerticesTo(D3DLVERTEX* buffer, uint16_t start, float t, uint16_t end);
  // Positions only: the first 12 bytes of each record; the rest stay as they are.
  virtual int32_t GetFramePositions(int32_t frame, D3DLVERTEX* buffer);
  virtual int32_t GetBlendedPositions(D3DLVERTEX* buffer, uint16_t start, float t, uint16_t end, float threshold);
  virtual int32_t GetMidwayPositions(D3DLVERTEX* buffer, float a, float b);

  // Movements. Lookups by name ignore letter case.
  virtual int32_t MovementStartFrame(int32_t index) const;
  virtual int32_t MovementEndFrame(int32_t index) const;
  virtual int32_t MovementStartFrameByName(std::string_view name) const;
  virtual int32_t MovementEndFrameByName(std::string_view name) const;
  virtual std::string MovementName(int32_t index) const;
  virtual int32_t MovementIndex(std::string_view name) const;

  // Number of triangles (VertexCount / 3, a spare VRT vertex not counted).
  int32_t TriangleCount() const { return VertexCount / 3; }

 protected:
  struct TDeferLoad {};
  // Step 1 of Create only (fields reset, FileName stored); the most derived
  // constructor then calls Create(stream).
  TModel(const std::string& name, TDeferLoad);
  // Steps 2 and 3 of Create: LoadFromStream (ErrorCode 1 when it fails, the
  // stream position restored), then BuildFrames.
  void Create(TStream* stream);

  // For one-frame formats (VRT, X): FrameCount 1 and the single movement
  // named after FileName (no folder, nothing from its first '.').
  void SetSingleMovement();
  // Movements from each frame's movement name, in order of first use: a
  // movement runs from its first frame to its last.
  void SetMovementsFromNames(const std::vector<std::string>& frame_movements);

 private:
  bool CheckFrame(int32_t frame);
  bool CheckBlend(uint16_t start, float t, uint16_t end, int32_t& k, int32_t& n, float& f);
  int32_t Reject();
};

// The message for an ErrorCode: 1 "Error loading model.", 2 "Error accessing
// model frame.", anything else "".
std::string ModelErrorText(uint32_t code);

}  // namespace kestrane
