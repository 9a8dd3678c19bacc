#include "src/tray_picture.hpp"

namespace stillwend {
namespace {

struct Run {
  int row, firstColumn, lastColumn;
};

// Rows and column ranges of the opaque pixels, counted from the top left.
constexpr Run kRuns[] = {
    {6, 21, 22},                                            // leaf tip
    {7, 16, 17}, {7, 20, 23},                               // both leaves
    {8, 16, 19},                                            // left leaf joins the stem
    {9, 19, 19}, {10, 19, 19}, {11, 19, 19}, {12, 19, 19},  // stem
};
constexpr int kBarTop = 13, kBarBottom = 26;
constexpr Run kBars[] = {{0, 9, 12}, {0, 18, 21}};

}  // namespace

shell::Picture TrayPicture() {
  constexpr int kSize = 32;
  shell::Picture picture{kSize, kSize, std::vector<std::uint8_t>(kSize * kSize * 4, 0)};
  auto paint = [&](int row, int first, int last) {
    for (int column = first; column <= last; ++column) {
      picture.rgba[(row * kSize + column) * 4 + 3] = 0xff;  // opaque black
    }
  };
  for (const Run& run : kRuns) paint(run.row, run.firstColumn, run.lastColumn);
  for (int row = kBarTop; row <= kBarBottom; ++row) {
    for (const Run& bar : kBars) paint(row, bar.firstColumn, bar.lastColumn);
  }
  return picture;
}

}  // namespace stillwend
