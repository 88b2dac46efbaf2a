#pragma once
// Where a platform's host puts its first window: the asked size, shrunk to the screen's work area
// where that is smaller (a large scale on a small screen), and centred in it when asked.

#include <algorithm>

namespace trovix {

struct ScreenBox {
  long x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScreenBox&) const = default;
};

// `work`: the work area; `width` x `height`: the window's outer size. The box's x and y mean
// nothing unless `centred`.
inline ScreenBox first_window_box(const ScreenBox& work, long width, long height, bool centred) {
  ScreenBox box{work.x, work.y, std::min(width, work.width), std::min(height, work.height)};
  if (centred) {
    box.x = work.x + (work.width - box.width) / 2;
    box.y = work.y + (work.height - box.height) / 2;
  }
  return box;
}

}  // namespace trovix
