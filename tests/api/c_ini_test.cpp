// zarn_parse_ini(): what a host that reads an INI file of its own is told,
// item by item, with the line each starts on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zarn.h"

namespace {

// One item as text: "S<line> name flags", "E<line> key=value kind" or
// "U<line>"; names and values with their NUL bytes.
std::string describe(const zarn_ini_item& item) {
  // The library states the size of the structure it filled in; a difference would mean that it and
  // this test were built with different layouts.
  EXPECT_EQ(item.size, sizeof item);
  // Items without a value (or name) still point to an empty string.
  if (item.type != ZARN_INI_ENTRY) {
    // EXPECT_STREQ also fails for a null pointer, so this checks that the pointer can be read as
    // well as that the string is empty.
    EXPECT_STREQ(item.value, "");
  }
  if (item.type == ZARN_INI_UNRECOGNISED) {
    EXPECT_STREQ(item.name, "");
  }
  const std::string line = std::to_string(item.line);
  // Built from the stored length, because a name such as the one from "A%00" has a NUL as its
  // second byte and would be cut short if read as a C string.
  const std::string name(item.name, item.name_length);
  switch (item.type) {
    case ZARN_INI_SECTION:
      return "S" + line + " " + name + ((item.flags & ZARN_INI_GENERAL) ? " general" : "") +
             ((item.flags & ZARN_INI_CLOSED) ? " closed" : "");
    case ZARN_INI_ENTRY: {
      // Indexed by `value_kind`, so the order has to follow its numbers: 0 text, 1 list, 2 typed.
      static const char* const kKinds[] = {" text", " list", " typed"};
      return "E" + line + " " + name + "=" + std::string(item.value, item.value_length) +
             kKinds[item.value_kind];
    }
    default:
      return "U" + line;
  }
}

// Turns the item into text during the call, so nothing here depends on its pointers afterwards.
// Returning 0 asks for the next item.
int collect(const zarn_ini_item* item, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(describe(*item));
  return 0;
}

// `code` starts at -1 so that the check below proves the function wrote it.
std::vector<std::string> itemsOf(const std::string& text, int options) {
  std::vector<std::string> items;
  int code = -1;
  EXPECT_EQ(zarn_parse_ini(text.data(), text.size(), options, collect, &items, &code),
            ZARN_STATUS_OK);
  EXPECT_EQ(static_cast<unsigned>(code), ZARN_CODE_OK);
  return items;
}

struct ItemsCase {
  const char* name;
  std::string text;
  int options;
  std::vector<std::string> items;
};

void PrintTo(const ItemsCase& c, std::ostream* os) { *os << c.name; }

class IniItems : public ::testing::TestWithParam<ItemsCase> {};

TEST_P(IniItems, AreReportedInOrderWithTheirLines) {
  EXPECT_EQ(itemsOf(GetParam().text, GetParam().options), GetParam().items);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Texts, IniItems,
    ::testing::Values(ItemsCase{"Sections",
                                "[ General ]\nA=1\n[ x ]\n[y] z\n[w\n[%41\\b]\n",
                                0,
                                {"S1 General general closed", "E2 A=1 text", "S3 x closed", "S4 y",
                                 "S5 w", "S6 A/b closed"}},
                      ItemsCase{"HashIsNoCommentByDefault",
                                "# A = b\n#note\nB=1 # c\n",
                                0,
                                {"E1 # A=b text", "U2", "E3 B=1 # c text"}},
                      ItemsCase{"HashCommentsWhenAsked",
                                "# A = b\n  #note ; x\nB=1 # c\n",
                                ZARN_INI_HASH_COMMENTS,
                                {"E3 B=1 # c text"}},
                      ItemsCase{
                          "LinesOfContinuationsQuotesAndComments",
                          "A=a\\\r\nb\r\n; c\rB=\"x\ny\"\n\nC=,\nD=@Variant(x)\nE",
                          0,
                          {"E1 A=ab text", "E4 B=x\ny text", "E7 C= list", "E8 D= typed", "U9"}},
                      ItemsCase{"ByteOrderMark", "\xef\xbb\xbfK=v\n", 0, {"E1 K=v text"}},
                      ItemsCase{"NulBytesAreCounted", "A%00=\\0x\n", 0, {"E1 A\0=\0x text"s}},
                      ItemsCase{"SurrogatesAsUtf8",
                                "A=\\xd83d\\xde00\nB=\\xd800.\n",
                                0,
                                {"E1 A=\xf0\x9f\x98\x80 text", "E2 B=\xef\xbf\xbd. text"}}),
    [](const auto& param) { return std::string(param.param.name); });

// Counts its calls through `context` and returns nonzero on the second one to end the reading.
int stopAtSecond(const zarn_ini_item*, void* context) {
  int& seen = *static_cast<int*>(context);
  return ++seen == 2 ? 1 : 0;
}

TEST(IniReading, StopsWhenTheCallbackSaysSo) {
  const std::string text = "A=1\nB=2\nC=3\n";
  int seen = 0;
  int code = -1;
  EXPECT_EQ(zarn_parse_ini(text.data(), text.size(), 0, stopAtSecond, &seen, &code),
            ZARN_STATUS_OK);
  // C=3 was never reported. Stopping early is the caller's choice and no error, hence the OK
  // status above.
  EXPECT_EQ(seen, 2);
}

TEST(IniReading, RefusesWhatItCannotRead) {
  std::vector<std::string> items;
  struct Call {
    const char* text;
    size_t length;
    int options;
    zarn_ini_callback callback;
  };
  // In turn: no callback, a null text with a length that is not zero, and an options value of 4.
  const Call refused[] = {{"A=1", 3, 0, nullptr}, {nullptr, 3, 0, collect}, {"A=1", 3, 4, collect}};
  for (const Call& call : refused) {
    int code = 0;
    EXPECT_EQ(zarn_parse_ini(call.text, call.length, call.options, call.callback, &items, &code),
              ZARN_STATUS_FAILED);
    EXPECT_EQ(static_cast<unsigned>(code), ZARN_CODE_INVALID_INPUT);
  }
  int code = -1;
  // A null text is accepted when its length is zero; it counts as an empty file.
  EXPECT_EQ(zarn_parse_ini(nullptr, 0, 0, collect, &items, &code), ZARN_STATUS_OK);
  // The refused calls share this vector, so its being empty also shows that none of them reported
  // an item before failing.
  EXPECT_TRUE(items.empty());
}

}  // namespace
