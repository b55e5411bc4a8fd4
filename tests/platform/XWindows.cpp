// Xlib side of the test helpers: a connection of its own, next to whatever the code under test opened.
#include "tests/platform/XWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace xtest {
namespace {

Display* connection = nullptr;
XErrorHandler previousHandler = nullptr;
// Set when the server refused a request of ours; cleared by whoever wants to know.
bool requestFailed = false;

// A window can go away between two requests of ours (its program ended or crashed): on our own connection
// the error makes the request fail, which the caller reports, instead of ending the test program as
// Xlib's default handler would. Errors on any other connection go where they went before.
int onError(Display* d, XErrorEvent* e) {
  if (d == connection) {
    requestFailed = true;
    return 0;
  }
  return previousHandler != nullptr ? previousHandler(d, e) : 0;
}

Display* display() {
  static Display* d = [] {
    connection = XOpenDisplay(nullptr);
    if (connection != nullptr) previousHandler = XSetErrorHandler(onError);
    return connection;
  }();
  return d;
}

std::string titleOf(Display* d, Window w) {
  Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

Window search(Display* d, Window w, const std::string& title) {
  if (titleOf(d, w) == title) return w;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) found = search(d, children[i], title);
  if (children) XFree(children);
  return found;
}

}  // namespace

unsigned long findWindow(const std::string& title, int timeoutMs) {
  Display* d = display();
  if (d == nullptr) return 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    XSync(d, False);
    Window w = search(d, DefaultRootWindow(d), title);
    if (w != 0) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return 0;
}

bool windowSize(unsigned long window, int* width, int* height) {
  Display* d = display();
  XWindowAttributes a;
  if (d == nullptr || !XGetWindowAttributes(d, window, &a)) return false;
  *width = a.width;
  *height = a.height;
  return true;
}

std::string windowClass(unsigned long window) {
  Display* d = display();
  XClassHint hint;
  if (d == nullptr || !XGetClassHint(d, window, &hint)) return std::string();
  std::string cls = hint.res_class ? hint.res_class : "";
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return cls;
}

bool closeWindow(unsigned long window) {
  Display* d = display();
  if (d == nullptr) return false;
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  requestFailed = false;
  bool ok = XSendEvent(d, window, False, NoEventMask, &e) != 0;
  // Waits for the server to have handled the request: a sender that only flushed and then ended its
  // connection at once lost the message now and then (Xvfb, about one close in six).
  XSync(d, False);
  return ok && !requestFailed;
}

bool xdotool(const std::string& arguments) {
  std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace xtest
