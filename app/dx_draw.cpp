#include "app/dx_draw.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "core/bitmap.h"
#include "core/scope_guard.h"
#include "platform/gl/gl_device.h"

namespace kestrane {

TDXDrawWindow::TDXDrawWindow(TQtDXDraw* owner) : QOpenGLWindow(QOpenGLWindow::NoPartialUpdate), owner_(owner) {}
void TDXDrawWindow::initializeGL() { owner_->GLInitialized(); }
void TDXDrawWindow::resizeGL(int, int) { owner_->GLResized(); }
void TDXDrawWindow::paintGL() { owner_->GLPaint(); }

TQtDXDraw::TQtDXDraw(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DXDraw"));
  window_ = new TDXDrawWindow(this);
  window_->setObjectName(QStringLiteral("DXDrawWindow"));
  container_ = QWidget::createWindowContainer(window_, this);
  container_->setObjectName(QStringLiteral("DXDrawContainer"));
  container_->setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(container_);
  setFocusPolicy(Qt::StrongFocus);
  setFocusProxy(container_);
}

TQtDXDraw::~TQtDXDraw() {
  if (context()) {
    disconnect(context(), nullptr, this, nullptr);
    makeCurrent();
    DropDevice();
    doneCurrent();
  }
}

QOpenGLContext* TQtDXDraw::context() const { return window_->context(); }
void TQtDXDraw::makeCurrent() { window_->makeCurrent(); }
void TQtDXDraw::doneCurrent() { window_->doneCurrent(); }
void TQtDXDraw::GrabKeyboard(bool on) { window_->setKeyboardGrabEnabled(on); }
void TQtDXDraw::SetCursorShape(Qt::CursorShape shape) {
  window_->setCursor(shape);
  setCursor(shape);
}

void TQtDXDraw::RequestFrame() { window_->update(); }

void TQtDXDraw::DropDevice() {
  mode_fbo_.reset();
  device_.reset();
}

void TQtDXDraw::GLInitialized() {
  // The context may be made anew; what belonged to the old one goes first.
  if (watched_context_ != context()) {
    watched_context_ = context();
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
      makeCurrent();
      if (device_ && OnFinalize) OnFinalize();
      DropDevice();
      doneCurrent();
    });
  }
  Initialize();
}

void TQtDXDraw::Initialize() {
  if (!context()) return;  // not shown yet: the GL window's initialisation does it
  makeCurrent();
  DropDevice();
  device_ = std::make_unique<TGLDevice>();
  device_->SetSurfaceSize(SurfaceWidth(), SurfaceHeight());
  if (OnInitialize) OnInitialize();
  if (OnInitializeSurface) OnInitializeSurface();
  RequestFrame();
}

void TQtDXDraw::Finalize() {
  if (!device_) return;
  if (OnFinalize) OnFinalize();
  if (context()) makeCurrent();
  DropDevice();
}

void TQtDXDraw::GLResized() {
  // The surface follows the control: set the device up again for its new size.
  if (device_ && !FullScreen) {
    device_->SetSurfaceSize(SurfaceWidth(), SurfaceHeight());
    if (OnInitializeSurface) OnInitializeSurface();
  }
  // A window that shrinks gets no expose from the X server: an idle view
  // (nothing moving, no frames asked for) would keep the old size's picture.
  RequestFrame();
}

int TQtDXDraw::WindowPixelsW() const { return static_cast<int>(window_->width() * window_->devicePixelRatio() + 0.5); }
int TQtDXDraw::WindowPixelsH() const { return static_cast<int>(window_->height() * window_->devicePixelRatio() + 0.5); }
int TQtDXDraw::SurfaceWidth() const { return FullScreen ? DisplayWidth : WindowPixelsW(); }
int TQtDXDraw::SurfaceHeight() const { return FullScreen ? DisplayHeight : WindowPixelsH(); }

bool TQtDXDraw::CanDraw() const { return device_ && painting_ && SurfaceWidth() > 0 && SurfaceHeight() > 0; }

IDirect3DDevice7* TQtDXDraw::D3DDevice7() const { return device_.get(); }

uint32_t TQtDXDraw::SurfaceFramebuffer() {
  const int w = std::max(1, SurfaceWidth()), h = std::max(1, SurfaceHeight());
  if (!mode_fbo_ || mode_fbo_->width() != w || mode_fbo_->height() != h) {
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::Depth);
    mode_fbo_ = std::make_unique<QOpenGLFramebufferObject>(w, h, format);
  }
  return mode_fbo_->handle();
}

void TQtDXDraw::RenderInto(uint32_t framebuffer) {
  device_->SetFramebuffer(framebuffer);
  device_->SetSurfaceSize(SurfaceWidth(), SurfaceHeight());
  painting_ = true;
  const TScopeGuard done{[this] { painting_ = false; }};
  if (OnPaint) OnPaint();
  ++frames_;
}

void TQtDXDraw::GLPaint() {
  if (!device_) return;
  if (!FullScreen) {
    // Straight into the window's back buffer: no extra pass per frame.
    RenderInto(window_->defaultFramebufferObject());
    return;
  }
  // The display's stretch option: the mode's picture over the whole screen.
  RenderInto(SurfaceFramebuffer());
  QOpenGLExtraFunctions* gl = context()->extraFunctions();
  gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, mode_fbo_->handle());
  gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, window_->defaultFramebufferObject());
  gl->glBlitFramebuffer(0, 0, SurfaceWidth(), SurfaceHeight(), 0, 0, WindowPixelsW(), WindowPixelsH(),
                        GL_COLOR_BUFFER_BIT, GL_LINEAR);
  gl->glBindFramebuffer(GL_FRAMEBUFFER, window_->defaultFramebufferObject());
}

bool TQtDXDraw::CopySurface(TBitmap& out) {
  if (!device_ || !context()) return false;
  const int w = SurfaceWidth(), h = SurfaceHeight();
  if (w <= 0 || h <= 0) return false;
  makeCurrent();
  // A window's back buffer is gone once shown; so the frame to copy is drawn
  // into the surface buffer (in full screen it is always drawn there).
  if (!FullScreen || !mode_fbo_) RenderInto(SurfaceFramebuffer());
  QOpenGLExtraFunctions* gl = context()->extraFunctions();
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (!mode_fbo_ || mode_fbo_->width() != w || mode_fbo_->height() != h) return false;
  gl->glBindFramebuffer(GL_FRAMEBUFFER, mode_fbo_->handle());
  gl->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  gl->glBindFramebuffer(GL_FRAMEBUFFER, window_->defaultFramebufferObject());
  out.SetPixelFormat(pf24bit);
  out.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = rgba.data() + static_cast<size_t>(h - 1 - y) * w * 4;  // GL rows are bottom-up
    uint8_t* dst = out.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      dst[x * 3 + 0] = src[x * 4 + 2];
      dst[x * 3 + 1] = src[x * 4 + 1];
      dst[x * 3 + 2] = src[x * 4 + 0];
    }
  }
  return true;
}

}  // namespace kestrane
