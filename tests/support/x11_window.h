#pragma once
// A top-level window on the X server, found by its title: geometry, mapping and size hints,
// and the close request a window manager sends.
// Include last: Xlib defines macros (Status, None) that clash with ordinary names.

#include <string>

#include "core/json.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace trovix {

// The first top-level window with this title, or 0.
inline Window find_top_level(Display* display, const std::string& title) {
  Window root_unused, parent_unused, *children = nullptr, found = 0;
  unsigned count = 0;
  XQueryTree(display, DefaultRootWindow(display), &root_unused, &parent_unused, &children, &count);
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (!XFetchName(display, children[i], &name) || !name) continue;
    if (title == name) found = children[i];
    XFree(name);
  }
  if (children) XFree(children);
  return found;
}

// What a window manager sends when the user clicks the close button.
inline void ask_to_close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

// The size of the window's icon (_NET_WM_ICON: width, height, then the pixels), or null.
inline Json window_icon_size(Display* display, Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  Json size;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 2, False, AnyPropertyType,
                         &type, &format, &items, &after, &data) == Success &&
      data && format == 32 && items == 2) {
    const auto* values = reinterpret_cast<const long*>(data);  // format 32 arrives as longs
    size = Json::array({values[0], values[1]});
  }
  if (data) XFree(data);
  return size;
}

inline Json window_geometry(Display* display, Window window) {
  XWindowAttributes a;
  XGetWindowAttributes(display, window, &a);
  XSizeHints hints{};
  long supplied = 0;
  XGetWMNormalHints(display, window, &hints, &supplied);
  return Json{{"x", a.x},
              {"y", a.y},
              {"width", a.width},
              {"height", a.height},
              {"mapped", a.map_state == IsViewable},
              {"min", (hints.flags & PMinSize) ? Json::array({hints.min_width, hints.min_height}) : Json()},
              {"icon", window_icon_size(display, window)},
              {"screen", Json::array({DisplayWidth(display, 0), DisplayHeight(display, 0)})}};
}

// The geometry of the window with this title, or a text saying why there is none.
inline Json window_on_screen(const std::string& title) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return "no display";
  const Window window = find_top_level(display, title);
  Json out = window ? window_geometry(display, window) : Json("window not found");
  XCloseDisplay(display);
  return out;
}

}  // namespace trovix
