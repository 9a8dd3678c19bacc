// The card's address, place and window options, which only arithmetic decides.
#include <gtest/gtest.h>

#include "src/scheduler.hpp"

namespace stillwend {
namespace {

// Texts come in pairs, Chinese first and English second. The values are positional, so their order
// has to follow the members of NotifyItem. Of the two colours only the first goes into the query.
NotifyItem LookAway() {
  return {"look-away",
          {"远眺放松", "Look Away"},
          {"看向 6 米外的远方，持续 20 秒", "Look at something 20 feet away for 20 seconds"},
          true,
          "#A4CD92",
          "oklab(0 0 0 / 0.7)",
          false};
}

TEST(CardQuery, CarriesTheFiveParametersInNameOrderFormEncoded) {
  struct Case {
    std::string language;
    std::string query;
  };
  for (const auto& c : std::vector<Case>{
           {"en",
            "color=%23A4CD92&key=look-away&lang=en&subtitle=Look+at+something+20+feet+away+for+20+seconds&title=Look+Away"},
           {"zh",
            "color=%23A4CD92&key=look-away&lang=zh"
            "&subtitle=%E7%9C%8B%E5%90%91+6+%E7%B1%B3%E5%A4%96%E7%9A%84%E8%BF%9C%E6%96%B9%EF%BC%8C%E6%8C%81%E7%BB%AD+20+%E7%A7%92"
            "&title=%E8%BF%9C%E7%9C%BA%E6%94%BE%E6%9D%BE"},
           // Anything but exactly "en" takes the Chinese texts, and the code goes as stored.
           {"EN", "color=%23A4CD92&key=look-away&lang=EN&subtitle=%E7%9C%8B%E5%90%91+6+%E7%B1%B3%E5%A4%96%E7%9A%84%E8%BF%9C%E6%96%B9%EF%BC%8C%E6%8C%81%E7%BB%AD+20+%E7%A7%92&title=%E8%BF%9C%E7%9C%BA%E6%94%BE%E6%9D%BE"},
       }) {
    EXPECT_EQ(CardQuery(LookAway(), c.language), c.query) << c.language;
  }
}

TEST(CardQuery, SendsAnEmptySubtitleAndTheSameTextsOfACustomItemInBothLanguages) {
  NotifyItem custom{"custom-abcdefghijklmnopqrstuvwxyz", {"Tea & cake", "Tea & cake"}, {"", ""}, true,
                    "rgb(1, 2, 3)", "#fff", true};
  // An empty subtitle keeps its name in the query instead of being left out, and the title's own
  // ampersand becomes %26 so that it cannot be read as the start of another parameter.
  std::string expected =
      "color=rgb%281%2C+2%2C+3%29&key=custom-abcdefghijklmnopqrstuvwxyz&lang=zh&subtitle=&title=Tea+%26+cake";
  EXPECT_EQ(CardQuery(custom, "zh"), expected);
  // Seven is the length of "lang=zh"; everything else must be the same in both languages.
  EXPECT_EQ(CardQuery(custom, "en"), std::string(expected).replace(expected.find("lang=zh"), 7, "lang=en"));
}

// The text is taken byte by byte, so a dash of three UTF-8 bytes gives three escapes. The explicit
// length of 3 in one case is needed because its first byte is NUL, which would otherwise end the
// string at once.
TEST(FormEncode, KeepsUnreservedBytesAndEncodesEveryOtherByteInUpperCaseHex) {
  struct Case {
    std::string text, encoded;
  };
  for (const auto& c : std::vector<Case>{
           {"AZaz09-_.~", "AZaz09-_.~"},
           {" ", "+"},
           {"+", "%2B"},
           {"a=b&c?d/e#f%", "a%3Db%26c%3Fd%2Fe%23f%25"},
           {"—", "%E2%80%94"},
           {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
           {"\n\t", "%0A%09"},
           {"", ""},
       }) {
    EXPECT_EQ(FormEncode(c.text), c.encoded) << c.text;
  }
}

// For 1920 by 1080, x is (1920 - 300) / 2 = 810 and y is 1080 * 35 / 100 - 150 = 228. The
// display's own origin is added on top: at (100, 200) with 2560 by 1440 that gives 100 + 1130 =
// 1230 and 200 + 354 = 554. Divisions are of integers and drop the fraction, so 1365 wide gives
// 532.
TEST(CardPosition, CentresAcrossAndHangsFromThirtyFivePercentOfThePrimaryDisplay) {
  struct Case {
    shell::Rect display;
    shell::Point position;
  };
  for (const auto& c : std::vector<Case>{
           {{0, 0, 1920, 1080}, {810, 228}},
           {{0, 0, 1366, 768}, {533, 118}},
           {{-1920, 0, 1920, 1080}, {-1110, 228}},
           {{0, 0, 1365, 768}, {532, 118}},
           {{0, 0, 299, 768}, {0, 118}},      // (299 - 300) / 2 truncates to 0
           {{40, 0, 298, 768}, {39, 118}},    // (298 - 300) / 2 is -1
           {{0, 0, 0, 0}, {-150, -150}},      // no display at all
           {{0, 0, 1000, 3}, {350, -149}},    // 3 * 35 / 100 is 1: the product comes first
           {{100, 200, 2560, 1440}, {1230, 554}},
       }) {
    EXPECT_EQ(CardPosition(c.display), c.position)
        << c.display.x << "," << c.display.y << " " << c.display.width << "x" << c.display.height;
  }
}

TEST(CardWindowOptions, MakeAHiddenFramelessTransparentPanelThreeHundredWide) {
  shell::WindowOptions options = CardWindowOptions("/notification.html?key=blink", {810, 228});
  EXPECT_EQ(options.title, "Notification");
  EXPECT_EQ(options.url, "/notification.html?key=blink");
  EXPECT_EQ(options.width, 300);
  EXPECT_EQ(options.height, 300);
  // Equal limits pin the width at 300. The height has no such pair: its limits are 0 and
  // fitContent is set, so the 300 above is not a fixed height.
  EXPECT_EQ(options.minWidth, 300);
  EXPECT_EQ(options.maxWidth, 300);
  EXPECT_EQ(options.minHeight, 0);
  EXPECT_EQ(options.maxHeight, 0);
  EXPECT_TRUE(options.fitContent);
  EXPECT_TRUE(options.hidden);
  EXPECT_TRUE(options.frameless);
  EXPECT_TRUE(options.disableMinimise);
  EXPECT_TRUE(options.disableMaximise);
  EXPECT_TRUE(options.disableFullscreen);
  EXPECT_TRUE(options.alwaysOnTop);
  EXPECT_TRUE(options.skipTaskbar);
  EXPECT_TRUE(options.transparent);
  EXPECT_TRUE(options.panel);
  // The position is handed through as given; working it out is left to CardPosition.
  EXPECT_EQ(options.position, (shell::Point{810, 228}));
}

}  // namespace
}  // namespace stillwend
