/*
 * Draws a notification area icon from RGBA pixels and keeps its entry with Windows up to date.
 * MakeIcon fits the picture to the wanted size and turns it into an HICON; Add, Remake, Balloon
 * and Destroy reach Windows through notify_, naming the entry by owner window and kIconId. The
 * added_ flag tells whether the entry stands, and destroyed_ is final: Add and Remake do nothing
 * after it. Heard takes the parameters of the icon's message and turns them into listener calls.
 */
#include "shell/win/tray_icon.hpp"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "shell/win/screens.hpp"

namespace stillwend::shell::win {

namespace {

constexpr UINT kIconId = 1;

// How much of source pixel `at` lies under [begin, end), in source pixels.
double Coverage(int at, double begin, double end) {
  // Pixel 1 under [0.5, 1.5) counts 0.5. A pixel outside the range would come out negative and is
  // held at 0.
  return std::max(0.0, std::min<double>(at + 1, end) - std::max<double>(at, begin));
}

}  // namespace

Picture Resampled(const Picture& picture, int size) {
  if (picture.width == size && picture.height == size) return picture;
  Picture out{size, size, std::vector<std::uint8_t>(static_cast<size_t>(size) * size * 4, 0)};
  // Source pixels per target pixel. From 24 to 16 the step is 1.5, so target pixel 1 spans 1.5 to
  // 3: half of source pixel 1 and all of pixel 2.
  const double stepX = static_cast<double>(picture.width) / size;
  const double stepY = static_cast<double>(picture.height) / size;
  for (int y = 0; y < size; ++y) {
    const double top = y * stepY, bottom = (y + 1) * stepY;
    for (int x = 0; x < size; ++x) {
      const double left = x * stepX, right = (x + 1) * stepX;
      // Colours weighted by their alpha, so that a transparent pixel's
      // colour does not bleed into the edge.
      double sum[4] = {0, 0, 0, 0};
      double area = 0;
      // The check against the picture's height keeps a rounding error in bottom from reading past
      // the last row.
      for (int sy = static_cast<int>(top); sy < picture.height && sy < bottom; ++sy) {
        const double wy = Coverage(sy, top, bottom);
        for (int sx = static_cast<int>(left); sx < picture.width && sx < right; ++sx) {
          const double w = wy * Coverage(sx, left, right);
          const std::uint8_t* p = &picture.rgba[(static_cast<size_t>(sy) * picture.width + sx) * 4];
          const double alpha = p[3] * w;
          for (int c = 0; c < 3; ++c) sum[c] += p[c] * alpha;
          sum[3] += alpha;
          area += w;
        }
      }
      std::uint8_t* q = &out.rgba[(static_cast<size_t>(y) * size + x) * 4];
      // Dividing by the summed alpha undoes the weighting. An opaque red and a transparent pixel
      // in equal parts stay red 255, with alpha 127.5 rounded to 128. Where all is transparent the
      // sum is 0 and must not divide.
      for (int c = 0; c < 3; ++c) q[c] = sum[3] > 0 ? static_cast<std::uint8_t>(std::lround(sum[c] / sum[3])) : 0;
      q[3] = area > 0 ? static_cast<std::uint8_t>(std::lround(sum[3] / area)) : 0;
    }
  }
  return out;
}

int TaskbarIconSize() {
  // The taskbar may sit on a monitor of another scale than the primary one.
  UINT dpi = 0;
  if (HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr)) {
    RECT area{};
    if (GetWindowRect(taskbar, &area)) dpi = DpiNear(area);
  }
  // Reached when there is no taskbar window or its rectangle cannot be read.
  if (dpi == 0) dpi = GetDpiForSystem();
  const int size = GetSystemMetricsForDpi(SM_CXSMICON, dpi);
  return size > 0 ? size : 16;
}

bool TaskbarIsLight() {
  DWORD light = 0;
  DWORD size = sizeof light;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"SystemUsesLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS) {
    return false;  // the taskbar is dark unless the user chose otherwise
  }
  return light != 0;
}

TrayIcon::TrayIcon(HWND owner, UINT message, TrayOptions options, NotifyIcon notify, std::function<int()> size)
    : owner_(owner), message_(message), options_(std::move(options)), notify_(std::move(notify)), size_(std::move(size)) {
  // Only makes the picture; nothing shows until Add. If the picture fails, icon_ stays null and
  // Add reports it.
  icon_ = MakeIcon();
}

TrayIcon::~TrayIcon() {
  Destroy();
  if (icon_) DestroyIcon(icon_);
}

HICON TrayIcon::MakeIcon() const {
  const Picture& source = options_.icon;
  // Resampled indexes the pixels by width and height alone, so the buffer must match them exactly:
  // 16 by 16 needs 1024 bytes.
  if (source.width <= 0 || source.height <= 0 ||
      source.rgba.size() != static_cast<size_t>(source.width) * source.height * 4) {
    return nullptr;
  }
  const int size = size_();
  if (size <= 0) return nullptr;
  const Picture picture = Resampled(source, size);
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = picture.width;
  header.bV5Height = -picture.height;  // top-down rows, as the picture has them
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!colour || !bits) {
    if (colour) DeleteObject(colour);
    return nullptr;
  }
  const bool tint = options_.isTemplate;
  // A template picture gives only its shape: its alpha is kept and its colours become black on a
  // light taskbar or white on a dark one.
  const std::uint8_t ink = TaskbarIsLight() ? 0 : 255;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (size_t i = 0; i < picture.rgba.size(); i += 4) {
    // The masks above put blue in the lowest byte, so red and blue change places.
    out[i + 0] = tint ? ink : picture.rgba[i + 2];
    out[i + 1] = tint ? ink : picture.rgba[i + 1];
    out[i + 2] = tint ? ink : picture.rgba[i + 0];
    out[i + 3] = picture.rgba[i + 3];
  }
  // The mask stands for the picture where alpha is not read: set (the
  // screen shows through) where the picture is fully transparent. Its rows
  // are padded to 16 bits.
  const int stride = (picture.width + 15) / 16 * 2;
  std::vector<std::uint8_t> maskBits(static_cast<size_t>(stride) * picture.height, 0);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4 + 3] == 0) {
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in the row's second byte.
        maskBits[static_cast<size_t>(y) * stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  HBITMAP mask = CreateBitmap(picture.width, picture.height, 1, 1, maskBits.data());
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour;
  info.hbmMask = mask;
  HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
  // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not it made an
  // icon.
  DeleteObject(colour);
  if (mask) DeleteObject(mask);
  return icon;
}

void TrayIcon::Fill(NOTIFYICONDATAW& data) const {
  data.cbSize = sizeof data;
  data.hWnd = owner_;
  data.uID = kIconId;
  // From version 4 on Windows shows the standard tooltip only if NIF_SHOWTIP is set.
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = message_;
  data.hIcon = icon_;
  const std::wstring tip = Wide(options_.tooltip);
  // Stops one short of the array, which the callers have zeroed, so a tip that is too long is cut
  // and still ends in a zero.
  wcsncpy(data.szTip, tip.c_str(), std::size(data.szTip) - 1);
}

Status TrayIcon::Add() {
  if (destroyed_) return Ok();
  if (!icon_) return Fail("the tray picture cannot be made");
  NOTIFYICONDATAW data{};
  Fill(data);
  if (!notify_(NIM_ADD, &data)) {
    // After an Explorer restart an icon may still be known: replace it.
    if (!notify_(NIM_MODIFY, &data)) {
      added_ = false;
      return Fail("the notification area is not ready");
    }
  }
  // Set after every add, since Heard relies on version 4: the event in the low word of lParam and
  // the position in wParam.
  data.uVersion = NOTIFYICON_VERSION_4;
  notify_(NIM_SETVERSION, &data);
  added_ = true;
  return Ok();
}

void TrayIcon::Destroy() {
  if (destroyed_) return;
  // The destructor calls Destroy as well, so a second call has to find nothing left to do.
  destroyed_ = true;
  if (!added_) return;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner_;
  data.uID = kIconId;
  notify_(NIM_DELETE, &data);
  added_ = false;
}

Rect TrayIcon::Bounds() const {
  if (!added_) return {};
  NOTIFYICONIDENTIFIER id{};
  id.cbSize = sizeof id;
  id.hWnd = owner_;
  id.uID = kIconId;
  RECT physical{};
  // An empty rectangle stands for an unknown place, as it does for an icon not added.
  if (FAILED(Shell_NotifyIconGetRect(&id, &physical))) return {};
  return ToLogical(physical);
}

void TrayIcon::Heard(WPARAM wParam, LPARAM lParam) {
  const UINT event = LOWORD(lParam);
  if (event == NIN_BALLOONUSERCLICK) {
    if (balloonClick_) balloonClick_();
    return;
  }
  if (event == WM_MOUSEMOVE || event == WM_LBUTTONDOWN) {
    for (auto listeners = came_; auto& listener : listeners) listener();
    return;
  }
  // Other events are ignored. NIN_SELECT comes from the mouse and NIN_KEYSELECT from the keyboard,
  // and both count as a click.
  if (event != NIN_SELECT && event != NIN_KEYSELECT) return;
  // Version 4 gives the anchor of the event in physical screen pixels.
  const RECT at{GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam), GET_X_LPARAM(wParam) + 1, GET_Y_LPARAM(wParam) + 1};
  const Rect logical = ToLogical(at);
  // Stored before the double-click check, so clickPoint_ follows even a press that is not
  // reported.
  clickPoint_ = Point{logical.x, logical.y};
  // The second press of a double click selects again: one click for both.
  const auto now = std::chrono::steady_clock::now();
  const bool second = now - lastSelect_ < std::chrono::milliseconds(GetDoubleClickTime());
  // Updated for swallowed presses too: with a limit of 500 ms, presses at 0, 400 and 800 ms make
  // one click, as each is close to the one before.
  lastSelect_ = now;
  if (second) return;
  for (auto listeners = click_; auto& listener : listeners) listener();
}

void TrayIcon::Remake() {
  if (destroyed_) return;
  HICON made = MakeIcon();
  if (!made) return;  // the old picture is better than none
  // The old icon is destroyed only after Windows has been told of the new one, so the entry is not
  // left on a dead handle meanwhile.
  HICON old = std::exchange(icon_, made);
  if (added_) {
    NOTIFYICONDATAW data{};
    Fill(data);
    notify_(NIM_MODIFY, &data);
  }
  if (old) DestroyIcon(old);
}

void TrayIcon::Balloon(const std::string& text, std::function<void()> clicked) {
  if (!added_) return;
  // Replaces the former callback, so a click on a balloon runs the latest one given.
  balloonClick_ = std::move(clicked);
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner_;
  data.uID = kIconId;
  // Only the balloon fields are marked as valid, so the icon, tooltip and message of the entry
  // stay as they are.
  data.uFlags = NIF_INFO;
  data.dwInfoFlags = NIIF_INFO;
  wcsncpy(data.szInfoTitle, L"Stillwend", std::size(data.szInfoTitle) - 1);
  const std::wstring wide = Wide(text);
  wcsncpy(data.szInfo, wide.c_str(), std::size(data.szInfo) - 1);
  notify_(NIM_MODIFY, &data);
}

}  // namespace stillwend::shell::win
