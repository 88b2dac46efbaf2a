#pragma once
// The one window as the host is given it, from the build's configuration.

#include <string>

#include "config/app_config.h"
#include "host/host.h"

namespace trovix {

inline WindowSettings app_window() {
  return {.label = std::string(config::WINDOW_LABEL),
          .title = std::string(config::WINDOW_TITLE),
          .width = config::WINDOW_WIDTH,
          .height = config::WINDOW_HEIGHT,
          .min_width = config::WINDOW_MIN_WIDTH,
          .min_height = config::WINDOW_MIN_HEIGHT,
          .centred = config::WINDOW_CENTRED,
          // The dark theme's --bg (ui/src/lib/theme/page.css), the page's first look.
          .background = 0x000000,
          .icon = config::WINDOW_ICON,
          .icon_size = config::WINDOW_ICON_SIZE};
}

}  // namespace trovix
