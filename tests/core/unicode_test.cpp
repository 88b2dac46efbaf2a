#include "core/unicode.h"

#include <gtest/gtest.h>

namespace trovix {
namespace {

TEST(Unicode, TrimsWhiteSpacePropertyOnly) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\v\f\r a", "a"},
      {"\xc2\xa0" "a" "\xe3\x80\x80", "a"},            // no-break space, ideographic space
      {"\xe2\x80\x8b" "a", "\xe2\x80\x8b" "a"},        // zero width space is not White_Space
      {"\xe2\x80\x8a" "a" "\xe2\x80\xa8", "a"},        // hair space, line separator
      {"\xc2\x85" "a" "\xe1\x9a\x80", "a"},            // next line, ogham space mark
      {"\x1f" "a", "\x1f" "a"},                        // unit separator is not White_Space
      {"   ", ""},
      {"\xff ", "\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_white_space(c.in), c.out) << c.in;
}

TEST(Unicode, ValidUtf8) {
  EXPECT_TRUE(is_valid_utf8("a\xc3\xa9\xf0\x9f\x8e\xb9"));
  for (std::string_view bad : {"\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80"})
    EXPECT_FALSE(is_valid_utf8(bad));
}

}  // namespace
}  // namespace trovix
