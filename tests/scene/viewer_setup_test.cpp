// The actor record's rules shared by the viewer's Open dialog, its movement
// selector and kestrane-tool render.
#include "scene/viewer_setup.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

TEST(ViewerSetup, MovementRangeKeepsTheTimePerFrame) {
  struct Case {
    uint16_t old_start, old_end;
    float old_duration;
    int32_t start, end;
    float duration;  // expected
    bool exact;      // compared bit for bit
  };
  const Case cases[] = {
      // The default record's 9 frames in 2 s, then a 39-frame movement.
      {0, 9, 2.0f, 0, 39, 39 * 2.0f / 9, false},
      {0, 39, 8.0f, 40, 45, 5 * 8.0f / 39, false},
      {0, 65535, 65535.0f, 0, 1, 1.0f, true},
      // An empty or reversed range before: a fifth of a second per frame.
      {5, 5, 3.0f, 0, 39, 7.8f, false},
      {10, 0, 1.0f, 0, 9, 1.8f, false},
      {0, 0, 4.0f, 7, 7, 0.0f, true},
      // The same range again leaves the duration as it was, to the bit
      // (in float arithmetic 13 * 0.1f / 13 is 0.10000001f).
      {0, 13, 0.1f, 0, 13, 0.1f, true},
      {0, 13, 0.7f, 20, 33, 0.7f, true},
      {3, 200, 1.3f, 0, 197, 1.3f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.old_start << "-" << c.old_end << " " << c.old_duration << " s -> " << c.start
                                    << "-" << c.end);
    TD3DActorInfo info = ViewerActorInfo();
    info.AnimStart = c.old_start;
    info.AnimEnd = c.old_end;
    info.AnimDuration = c.old_duration;
    SetMovementRange(info, c.start, c.end);
    EXPECT_EQ(info.AnimStart, c.start);
    EXPECT_EQ(info.AnimEnd, c.end);
    if (c.exact)
      EXPECT_EQ(info.AnimDuration, c.duration);
    else
      EXPECT_FLOAT_EQ(info.AnimDuration, c.duration);
  }
}

TEST(ViewerSetup, UpdateRateFollowsInterpolation) {
  EXPECT_EQ(ViewerUpdateRate(true), 100);
  EXPECT_EQ(ViewerUpdateRate(false), 5);
}

}  // namespace
}  // namespace kestrane
