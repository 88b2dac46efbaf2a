// Uses a program as a person would, on a virtual X server: starts it, waits for its window,
// waits until a file shows that the page has done its work, measures the memory of the
// program's process tree, takes a screenshot, tries to shrink the window, closes it and waits
// for the program to end. Prints one JSON report on stdout. Run under Xvfb.
//   startup_window_driver <program> <screenshot.png> <file> <text the file will contain>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

#include "config/app_config.h"
#include "core/files.h"
#include "support/child_process.h"
#include "support/process_tree.h"
#include "support/x11_window.h"

namespace {

using trovix::Json;
using namespace std::chrono_literals;

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The window as it is on the screen, taken from the root window, where the web view's own
// drawing surfaces are already composed. Empty while the window shows one colour only.
std::vector<guchar> window_pixels(Display* display, Window window, int& width, int& height) {
  XWindowAttributes a;
  XGetWindowAttributes(display, window, &a);
  width = a.width;
  height = a.height;
  XImage* image = XGetImage(display, DefaultRootWindow(display), a.x, a.y, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return {};
  std::vector<guchar> rgb(static_cast<std::size_t>(a.width) * a.height * 3);
  bool one_colour = true;
  const unsigned long first = XGetPixel(image, 0, 0);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      one_colour = one_colour && pixel == first;
      guchar* out = &rgb[(static_cast<std::size_t>(y) * a.width + x) * 3];
      out[0] = (pixel & image->red_mask) >> 16;
      out[1] = (pixel & image->green_mask) >> 8;
      out[2] = pixel & image->blue_mask;
    }
  XDestroyImage(image);
  if (one_colour) rgb.clear();
  return rgb;
}

// Waits for the page to be drawn, then saves the window as a PNG file.
Json screenshot(Display* display, Window window, const std::string& path) {
  int width = 0, height = 0;
  std::vector<guchar> rgb;
  if (!wait_until([&] { return !(rgb = window_pixels(display, window, width, height)).empty(); }, 90s))
    return "the window stayed blank";
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, width, height, width * 3, nullptr, nullptr);
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    Json out = std::string("not saved: ") + error->message;
    g_error_free(error);
    return out;
  }
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: startup_window_driver <program> <screenshot.png> <file> <text>\n";
    return 2;
  }
  const std::string title(trovix::config::WINDOW_TITLE);
  Json report = Json::object();
  const auto print = [&] { std::cout << trovix::to_compact_json(report) << std::endl; };

  // Windows come and go while we look (GTK's own helpers, the closing window): an error about
  // one of them must not end the driver, as Xlib's default handler would.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    report["error"] = "no display";
    print();
    return 1;
  }
  report["started_at"] = epoch_ms();
  trovix::ChildProcess program({argv[1]});
  if (!program.started()) {
    report["error"] = "cannot start the program";
    print();
    return 1;
  }
  bool ended = false;
  const auto child_ended = [&] { return ended = program.poll().has_value(); };

  Window window = 0;
  const bool mapped = wait_until(
      [&] {
        window = trovix::find_top_level(display, title);
        return child_ended() || (window && trovix::window_geometry(display, window)["mapped"] == true);
      },
      60s);
  if (!mapped || !window || ended) {
    report["error"] = "the window was not mapped";
  } else {
    report["window"] = trovix::window_geometry(display, window);
    const bool done = wait_until(
        [&] { return child_ended() || trovix::read_file(argv[3]).value_or("").find(argv[4]) != std::string::npos; },
        90s);
    report["page_done"] = done && !ended;
    report["memory"] = trovix::tree_memory(program.pid());
    report["screenshot"] = screenshot(display, window, argv[2]);

    // The program must keep its window at least as large as its minimum.
    XResizeWindow(display, window, 100, 80);
    XSync(display, False);
    wait_until(
        [&] {
          const Json g = trovix::window_geometry(display, window);
          report["shrunk"] = Json::array({g["width"], g["height"]});
          return g["width"] >= 320 && g["height"] >= 210;
        },
        30s);
    trovix::ask_to_close(display, window);
  }

  if (!wait_until(child_ended, 60s)) {
    report["error"] = "the program did not end";
    program.kill();
  }
  const trovix::ChildExit exit = *program.poll();
  report["exit_code"] = exit.code >= 0 ? Json(exit.code) : Json(exit.text());
  XCloseDisplay(display);
  print();
  return 0;
}
