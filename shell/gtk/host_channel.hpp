#pragma once
// One end of the socket between the program and its page host, served by
// the main loop: frames (host_protocol.hpp) are read as they arrive and
// written without ever blocking the loop; what the socket cannot take yet
// waits in order until it can. Main thread only.
#include <glib.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace stillwend::shell::gtk {

class HostChannel {
 public:
  // `onFrame` gets each frame's kind and fields; `onClosed` is told once
  // when the other end has gone or has sent what is not a frame. Either may
  // destroy the channel.
  HostChannel(int fd, std::function<void(std::string_view frame)> onFrame, std::function<void()> onClosed);
  ~HostChannel();  // closes the socket
  HostChannel(const HostChannel&) = delete;
  HostChannel& operator=(const HostChannel&) = delete;

  // Queues a whole frame (FrameWriter::Done) behind the ones before it. An
  // other end that leaves more than the largest frame unread has stopped
  // reading: the channel closes, from the main loop, as if it had gone.
  void Send(std::string frame);
  // Bytes waiting for the socket to take them.
  std::size_t Waiting() const { return out_.size() - sent_; }

 private:
  static gboolean Readable(gint fd, GIOCondition condition, gpointer self);
  static gboolean Writable(gint fd, GIOCondition condition, gpointer self);
  static gboolean Overflowed(gpointer self);
  void Flush();
  // Hands on the complete frames read so far; false once the channel is
  // closed or gone.
  bool Deliver();
  void Close();

  int fd_;
  std::function<void(std::string_view)> onFrame_;
  std::function<void()> onClosed_;
  guint readSource_ = 0;
  guint writeSource_ = 0;
  guint overflowSource_ = 0;
  std::string in_;
  std::string out_;
  std::size_t sent_ = 0;  // of out_
  bool broken_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace stillwend::shell::gtk
