#pragma once
// What the GUI tests check behind the main window's controls: the scene it
// built and the records it built it from. The window keeps these to itself;
// only the tests reach them, through this.
#include "app/main_window.h"

namespace kestrane {

class TViewerFormTestAccess {
 public:
  explicit TViewerFormTestAccess(TDXViewerForm& form) : form_(form) {}
  TModelViewerScene* Scene() const { return form_.Scene.get(); }
  TD3DActorInfo& ActorInfo() const { return form_.ActorInfo; }
  TD3DQuadrangleInfo& FloorInfo() const { return form_.FloorInfo; }
  TD3DObject* FloorObject() const { return form_.FloorObject; }
  TPlaybackClock& Playback() const { return form_.Playback; }

 private:
  TDXViewerForm& form_;
};

inline TViewerFormTestAccess TestAccess(TDXViewerForm& form) { return TViewerFormTestAccess(form); }

}  // namespace kestrane
