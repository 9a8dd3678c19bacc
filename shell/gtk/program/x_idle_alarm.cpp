// Kept apart: the X headers define names (Status, None, Window) that clash
// with the program's own.
#include "shell/gtk/program/x_idle_alarm.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/sync.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace stillwend::shell::gtk {

namespace {

// SYNC carries 64-bit values as a signed high and an unsigned low word: 5000000000 becomes high 1
// and low 705032704.
XSyncValue ValueOf(std::int64_t value) {
  XSyncValue sync;
  XSyncIntsToValue(&sync, static_cast<unsigned>(value & 0xffffffff), static_cast<int>(value >> 32));
  return sync;
}

// The low word is unsigned, so it widens without sign bits that would overwrite the high word in
// the OR.
std::int64_t Int64Of(const XSyncValue& value) {
  return (static_cast<std::int64_t>(XSyncValueHigh32(value)) << 32) | XSyncValueLow32(value);
}

// Zero when the server lists no such counter, which Arm takes as failure. The id is copied out, so
// it stays usable after the list is freed.
XSyncCounter IdleCounter(::Display* x) {
  int count = 0;
  XSyncSystemCounter* counters = XSyncListSystemCounters(x, &count);
  XSyncCounter found = 0;
  for (int i = 0; i < count && found == 0; ++i) {
    if (std::strcmp(counters[i].name, "IDLETIME") == 0) found = counters[i].counter;
  }
  if (counters) XSyncFreeSystemCounterList(counters);
  return found;
}

XSyncAlarm Alarm(::Display* x, XSyncCounter counter, XSyncTestType test, std::int64_t value) {
  XSyncAlarmAttributes attributes{};
  attributes.trigger.counter = counter;
  attributes.trigger.value_type = XSyncAbsolute;
  attributes.trigger.test_type = test;
  attributes.trigger.wait_value = ValueOf(value);
  // No step: the alarm stays armed at the same value, ringing at each
  // crossing in its direction.
  attributes.delta = ValueOf(0);
  attributes.events = True;
  // The server reads only the attributes named in this mask; a field set above but left out here
  // would keep its default.
  return XSyncCreateAlarm(x, XSyncCACounter | XSyncCAValueType | XSyncCATestType | XSyncCAValue | XSyncCADelta |
                                 XSyncCAEvents,
                          &attributes);
}

}  // namespace

bool OnXWayland() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  ::Display* x = GDK_DISPLAY_XDISPLAY(display);
  int opcode = 0;
  int event = 0;
  int error = 0;
  if (XQueryExtension(x, "XWAYLAND", &opcode, &event, &error)) return true;
  // XWayland before its extension (version 23.1) tells itself only by the
  // names of its outputs.
  if (!XRRQueryExtension(x, &event, &error)) return false;
  // The Current variant returns what the server already knows, without making it probe the outputs
  // anew.
  XRRScreenResources* screen = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
  if (!screen) return false;
  bool xwayland = false;
  for (int i = 0; i < screen->noutput && !xwayland; ++i) {
    XRROutputInfo* output = XRRGetOutputInfo(x, screen, screen->outputs[i]);
    if (!output) continue;
    // Only the first eight characters count, so a numbered name such as XWAYLAND0 matches.
    xwayland = std::strncmp(output->name, "XWAYLAND", 8) == 0;
    XRRFreeOutputInfo(output);
  }
  XRRFreeScreenResources(screen);
  return xwayland;
}

std::unique_ptr<XIdleAlarm> XIdleAlarm::Set(std::chrono::milliseconds after, std::function<void()> changed) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  std::unique_ptr<XIdleAlarm> alarm(new XIdleAlarm(display, after, std::move(changed)));
  // A half-armed alarm is simply destroyed: the destructor skips ids that are still zero, and
  // removing a filter that was never added does nothing.
  if (!alarm->Arm()) return nullptr;
  return alarm;
}

// At least 1 ms, so that the lower alarm's value, one less, does not fall below zero.
XIdleAlarm::XIdleAlarm(GdkDisplay* display, std::chrono::milliseconds after, std::function<void()> changed)
    : display_(Retain(display)), after_(std::max(after, std::chrono::milliseconds(1))), changed_(std::move(changed)) {}

bool XIdleAlarm::Arm() {
  ::Display* x = GDK_DISPLAY_XDISPLAY(display_.get());
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  if (!XSyncQueryExtension(x, &eventBase_, &errorBase) || !XSyncInitialize(x, &major, &minor)) return false;
  counter_ = IdleCounter(x);
  if (counter_ == 0) return false;
  // Creating an alarm returns an id before the server has accepted it. The trap keeps a late X
  // error from ending the program, and popping it waits for the server, so `failed` covers both
  // alarms.
  gdk_x11_display_error_trap_push(display_.get());
  // Input sets the counter back to zero: the fall below the idle time is
  // the return.
  idleAlarm_ = Alarm(x, counter_, XSyncPositiveTransition, after_.count());
  // For 60000 ms the first alarm rings on rising to 60000, this one on falling to 59999 or less,
  // so the two ranges meet without a gap.
  backAlarm_ = Alarm(x, counter_, XSyncNegativeTransition, after_.count() - 1);
  XSyncValue now;
  const bool read = XSyncQueryCounter(x, counter_, &now);
  const bool failed = gdk_x11_display_error_trap_pop(display_.get()) != 0;
  if (failed || !read || idleAlarm_ == 0 || backAlarm_ == 0) return false;
  // Idle time that had already passed before the alarms were set makes no upward crossing, so the
  // starting state is read from the counter.
  idle_ = Int64Of(now) >= after_.count();
  // A null window lets the filter see every X event GDK receives. It holds a bare `this`, which is
  // why the destructor removes it first.
  gdk_window_add_filter(nullptr, &XIdleAlarm::Filter, this);
  return true;
}

XIdleAlarm::~XIdleAlarm() {
  gdk_window_remove_filter(nullptr, &XIdleAlarm::Filter, this);
  ::Display* x = GDK_DISPLAY_XDISPLAY(display_.get());
  gdk_x11_display_error_trap_push(display_.get());
  if (idleAlarm_ != 0) XSyncDestroyAlarm(x, idleAlarm_);
  if (backAlarm_ != 0) XSyncDestroyAlarm(x, backAlarm_);
  gdk_x11_display_error_trap_pop_ignored(display_.get());
  // Sends the destroy requests now instead of leaving them in the output buffer.
  gdk_display_flush(display_.get());
}

GdkFilterReturn XIdleAlarm::Filter(GdkXEvent* event, GdkEvent*, gpointer data) {
  auto* self = static_cast<XIdleAlarm*>(data);
  const auto* x = static_cast<const XEvent*>(event);
  // Extension events are numbered from a base the server assigns, so the type is known only at run
  // time.
  if (x->type != self->eventBase_ + XSyncAlarmNotify) return GDK_FILTER_CONTINUE;
  const auto* rang = reinterpret_cast<const XSyncAlarmNotifyEvent*>(x);
  if (rang->alarm != self->idleAlarm_ && rang->alarm != self->backAlarm_) return GDK_FILTER_CONTINUE;
  // The state follows from the counter value in the event, not from which alarm rang, so a ring
  // that changes nothing is not reported. With 60000 ms, a value of 60000 means idle and 12 means
  // input came back.
  const bool idle = Int64Of(rang->counter_value) >= self->after_.count();
  if (idle != self->idle_) {
    // Stored before the callback, which may ask Idle() and must see the new state.
    self->idle_ = idle;
    self->changed_();
  }
  return GDK_FILTER_REMOVE;
}

}  // namespace stillwend::shell::gtk
