/*
 * Moves length-prefixed frames over one socket from GLib main-loop callbacks, without waiting on
 * it. Incoming bytes gather in in_, from which Deliver cuts whole frames for onFrame_; outgoing
 * ones go straight to the socket from Send through Flush, and Writable resumes with what was left.
 * An ended stream, a bad length or too much unsent output leads to Close, which stops reading and
 * writing and calls onClosed_.
 */
#include "shell/gtk/host_channel.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "shell/gtk/host_protocol.hpp"

namespace stillwend::shell::gtk {

namespace {

// Going through unsigned char keeps a byte above 127 from being sign-extended over the higher
// ones; 05 01 00 00 gives 5 + 256 = 261.
std::uint32_t LengthAt(const std::string& bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= std::uint32_t(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return value;
}

}  // namespace

HostChannel::HostChannel(int fd, std::function<void(std::string_view)> onFrame, std::function<void()> onClosed)
    : fd_(fd), onFrame_(std::move(onFrame)), onClosed_(std::move(onClosed)) {
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  readSource_ = g_unix_fd_add(fd_, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), &HostChannel::Readable, this);
}

HostChannel::~HostChannel() {
  *alive_ = false;
  if (readSource_ != 0) g_source_remove(readSource_);
  if (writeSource_ != 0) g_source_remove(writeSource_);
  if (overflowSource_ != 0) g_source_remove(overflowSource_);
  close(fd_);
}

void HostChannel::Send(std::string frame) {
  if (broken_) return;
  if (sent_ == out_.size()) {
    out_ = std::move(frame);
    sent_ = 0;
  } else {
    out_ += frame;
  }
  Flush();
  if (Waiting() <= kMaxFrame) return;
  // What waits is dropped at once; the sender hears of the close only once
  // it is back in the main loop, not in the middle of its sending.
  broken_ = true;
  std::string().swap(out_);
  sent_ = 0;
  if (writeSource_ != 0) g_source_remove(writeSource_);
  writeSource_ = 0;
  overflowSource_ = g_idle_add_full(G_PRIORITY_DEFAULT, &HostChannel::Overflowed, this, nullptr);
}

gboolean HostChannel::Overflowed(gpointer data) {
  auto* self = static_cast<HostChannel*>(data);
  self->overflowSource_ = 0;
  self->Close();
  return G_SOURCE_REMOVE;
}

void HostChannel::Flush() {
  while (sent_ < out_.size()) {
    // Without MSG_NOSIGNAL, writing after the other end has closed would raise SIGPIPE instead of
    // returning an error.
    const ssize_t n = send(fd_, out_.data() + sent_, out_.size() - sent_, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (writeSource_ == 0) {
        writeSource_ = g_unix_fd_add(fd_, GIOCondition(G_IO_OUT | G_IO_ERR | G_IO_HUP), &HostChannel::Writable, this);
      }
      return;
    }
    // The other end is gone: the reading side hears of it and closes.
    broken_ = true;
    break;
  }
  // All taken: the buffer of a large frame is not kept for the next one.
  std::string().swap(out_);
  sent_ = 0;
}

gboolean HostChannel::Writable(gint, GIOCondition, gpointer data) {
  auto* self = static_cast<HostChannel*>(data);
  // The return value ends this source, so its id is cleared first; Flush then adds a new one if
  // the socket fills again.
  self->writeSource_ = 0;
  self->Flush();
  return G_SOURCE_REMOVE;
}

gboolean HostChannel::Readable(gint, GIOCondition, gpointer data) {
  auto* self = static_cast<HostChannel*>(data);
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = read(self->fd_, buffer, sizeof buffer);
    if (n > 0) {
      self->in_.append(buffer, static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) < sizeof buffer) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // The end of the stream, or an error: what came before it still counts.
    if (!self->Deliver()) return G_SOURCE_REMOVE;
    // Cleared so that Close leaves the source now being dispatched to the return value.
    self->readSource_ = 0;
    self->Close();
    return G_SOURCE_REMOVE;
  }
  return self->Deliver() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

bool HostChannel::Deliver() {
  std::size_t at = 0;
  std::weak_ptr<bool> alive = alive_;
  // With 10 bytes read and a first length of 3, one frame moves the offset to 7; the 3 bytes left
  // cannot hold a length and stay in in_ for the next read.
  while (in_.size() - at >= 4) {
    const std::uint32_t length = LengthAt(in_.substr(at, 4));
    if (length == 0 || length > kMaxFrame) {
      readSource_ = 0;
      Close();
      return false;
    }
    if (in_.size() - at - 4 < length) break;
    onFrame_(std::string_view(in_).substr(at + 4, length));
    // The callback may have destroyed the channel, so this local pointer is checked before any
    // member is touched again.
    if (alive.expired() || !*alive.lock()) return false;
    at += 4 + length;
  }
  in_.erase(0, at);
  if (in_.empty()) std::string().swap(in_);
  return true;
}

void HostChannel::Close() {
  if (readSource_ != 0) g_source_remove(readSource_);
  readSource_ = 0;
  if (writeSource_ != 0) g_source_remove(writeSource_);
  writeSource_ = 0;
  broken_ = true;
  // Moved to a local because the callback may destroy the channel, and the member with it; nothing
  // of the object is used afterwards.
  if (auto closed = std::move(onClosed_)) closed();
}

}  // namespace stillwend::shell::gtk
