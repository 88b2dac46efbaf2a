#pragma once
// What a failing window test keeps: the steps it was on, the program's output and a picture of
// the whole virtual screen, taken from the X server, so that it works while the page hangs.
// Include last: Xlib defines macros (Status, None) that clash with ordinary names.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "core/files.h"
#include "support/app_session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace trovix {

// The screen of X display `name` as a PNG file; empty on success, else why not.
inline std::string save_x_screen(const std::string& name, const std::filesystem::path& path) {
  Display* display = XOpenDisplay(name.c_str());
  if (!display) return "cannot open display " + name;
  const int screen = DefaultScreen(display);
  const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
  XImage* image = XGetImage(display, RootWindow(display, screen), 0, 0, width, height, AllPlanes, ZPixmap);
  std::string error;
  if (!image) {
    error = "the X server gave no image";
  } else {
    GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    guchar* pixels = gdk_pixbuf_get_pixels(picture);
    const int stride = gdk_pixbuf_get_rowstride(picture);
    // Each colour's 8 top bits, wherever its mask puts it.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
      if (mask == 0) return guchar{0};
      const int low = __builtin_ctzl(mask), bits = __builtin_popcountl(mask);
      const unsigned long value = (pixel & mask) >> low;
      return static_cast<guchar>(bits >= 8 ? value >> (bits - 8) : value << (8 - bits));
    };
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        guchar* out = pixels + y * stride + x * 3;
        out[0] = channel(pixel, image->red_mask);
        out[1] = channel(pixel, image->green_mask);
        out[2] = channel(pixel, image->blue_mask);
      }
    }
    std::filesystem::create_directories(path.parent_path());
    if (!gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr)) error = "cannot save " + path.string();
    g_object_unref(picture);
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return error;
}

// Prints the steps and the program's output, and keeps the output and the screen in
// `keep`.log and `keep`.png.
inline void report_app_failure(const AppMachine& machine, const std::string& keep) {
  const auto& steps = driver_steps().done;
  std::cerr << "the step it was on: " << (steps.empty() ? "(none)" : steps.back()) << "\nthe steps before:\n";
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) std::cerr << "  " << steps[i] << "\n";
  const std::string output = read_file(machine.program_log()).value_or("");
  std::cerr << "program output:\n" << (output.empty() ? "(none)" : output) << "\n";
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(keep).parent_path(), ignored);
  std::filesystem::copy_file(machine.program_log(), keep + ".log", std::filesystem::copy_options::overwrite_existing,
                             ignored);
  const std::string why = machine.display().empty() ? "no display" : save_x_screen(machine.display(), keep + ".png");
  std::cerr << (why.empty() ? "the screen: " + keep + ".png" : "no picture of the screen: " + why) << "\n";
}

}  // namespace trovix
