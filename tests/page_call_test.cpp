// Reading a page call's arguments: texts have a bounded length, whichever
// parameter or member they fill.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "src/page_call.hpp"

namespace stillwend {
namespace {

TEST(PageCall, TakesTextsUpToTheLimitAndRefusesLongerOnes) {
  struct Case {
    std::string method;
    std::function<nlohmann::json(const std::string&)> args;
    // Picks the decoded field that the text should have filled, so a text put into the wrong field
    // fails the case as well.
    std::function<std::string(const PageCall&)> read;
    std::string refusal;
  };
  // The explicit array makes the arguments ["..."] here and [{"title": "..."}] for a member: one
  // argument in both forms.
  const auto text = [](const std::string& t) { return nlohmann::json::array({t}); };
  const auto member = [](const char* name) {
    return [name](const std::string& t) { return nlohmann::json::array({{{name, t}}}); };
  };
  const std::vector<Case> cases = {
      {"ToggleItem", text, [](const PageCall& c) { return c.text; }, "Stillwend.ToggleItem: argument 1 is longer than 65536 bytes"},
      {"DeleteItem", text, [](const PageCall& c) { return c.text; }, "Stillwend.DeleteItem: argument 1 is longer than 65536 bytes"},
      {"SetLanguage", text, [](const PageCall& c) { return c.text; }, "Stillwend.SetLanguage: argument 1 is longer than 65536 bytes"},
      {"Dismiss", text, [](const PageCall& c) { return c.text; }, "Stillwend.Dismiss: argument 1 is longer than 65536 bytes"},
      {"AddCustomItem", member("title"), [](const PageCall& c) { return c.item.title; },
       "Stillwend.AddCustomItem: argument 1 member \"title\" is longer than 65536 bytes"},
      {"AddCustomItem", member("subtitle"), [](const PageCall& c) { return c.item.subtitle; },
       "Stillwend.AddCustomItem: argument 1 member \"subtitle\" is longer than 65536 bytes"},
      {"AddCustomItem", member("backgroundColor"), [](const PageCall& c) { return c.item.backgroundColor; },
       "Stillwend.AddCustomItem: argument 1 member \"backgroundColor\" is longer than 65536 bytes"},
      {"AddCustomItem", member("fontColor"), [](const PageCall& c) { return c.item.fontColor; },
       "Stillwend.AddCustomItem: argument 1 member \"fontColor\" is longer than 65536 bytes"},
  };
  // Multi-byte characters count by their bytes.
  const std::string longest = std::string(kMaxTextArgument - 3, 'x') + "\u6C34";
  for (const Case& c : cases) {
    // The refusal names the method and the member, which tells the four AddCustomItem cases apart
    // when one fails.
    SCOPED_TRACE(c.refusal);
    Result<PageCall> taken = DecodePageCall(c.method, c.args(longest));
    // Stops the test here on an error, since the next line reads the value and there would be
    // none.
    ASSERT_TRUE(taken.ok()) << taken.error().message;
    EXPECT_EQ(c.read(*taken), longest);
    // One byte over the limit. The text now has kMaxTextArgument + 1 bytes but only
    // kMaxTextArgument - 1 characters, because its last-but-one character takes three bytes; a
    // limit that counted characters would let it through.
    Result<PageCall> refused = DecodePageCall(c.method, c.args(longest + "x"));
    ASSERT_FALSE(refused.ok());
    // The whole message is compared, so its wording, the argument's number counted from 1 and the
    // member's name are all fixed by this test.
    EXPECT_EQ(refused.error().message, c.refusal);
  }
}

}  // namespace
}  // namespace stillwend
