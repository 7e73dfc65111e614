#pragma once
// DXDraw: the viewer's drawing surface, a TDXDraw on a QOpenGLWidget drawing
// through the OpenGL device. Frames are drawn in the widget's paint (the only
// time its framebuffer is bound), so a frame request is an update() that Qt
// folds into the next paint; the window's frame pacing decides how often that
// happens. In full screen the scene renders at the chosen mode's size into an
// offscreen framebuffer that is stretched over the screen.
#include <QOpenGLWidget>
#include <functional>
#include <memory>

#include "scene/device.h"

class QOpenGLFramebufferObject;

namespace kestrane {

class TGLDevice;

class TQtDXDraw : public QOpenGLWidget, public TDXDraw {
  Q_OBJECT
 public:
  explicit TQtDXDraw(QWidget* parent = nullptr);
  ~TQtDXDraw() override;

  // The component's events.
  std::function<void()> OnInitialize, OnInitializeSurface, OnFinalize;
  // Runs in the paint, with the surface bound: draw one frame here.
  std::function<void()> OnPaint;

  // Options and the full-screen mode.
  bool FullScreen = false;  // doFullScreen
  int DisplayWidth = 640, DisplayHeight = 480, DisplayBitCount = 16;

  // Creates the device (when the widget has its GL context) and fires
  // OnInitialize and OnInitializeSurface; Finalize fires OnFinalize and drops it.
  void Initialize();
  void Finalize();
  bool Initialized() const { return device_ != nullptr; }
  // Asks for one frame; frames asked for before the paint come as one.
  void RequestFrame() { update(); }
  uint64_t FramesPainted() const { return frames_; }

  // TDXDraw
  int SurfaceWidth() const override;
  int SurfaceHeight() const override;
  bool CanDraw() const override;
  void Flip() override {}  // the widget presents its framebuffer after the paint
  bool ZBuffer() const override { return true; }
  IDirect3DDevice7* D3DDevice7() const override;
  bool CopySurface(TBitmap& out) override;

 protected:
  void initializeGL() override;
  void resizeGL(int w, int h) override;
  void paintGL() override;

 private:
  void DropDevice();
  uint32_t TargetFramebuffer();
  std::unique_ptr<TGLDevice> device_;
  std::unique_ptr<QOpenGLFramebufferObject> mode_fbo_;
  bool painting_ = false;
  QObject* watched_context_ = nullptr;
  uint64_t frames_ = 0;
};

}  // namespace kestrane
