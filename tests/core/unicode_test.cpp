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

TEST(Unicode, ReplacesInvalidBytes) {
  EXPECT_EQ(replace_invalid_utf8("a\xc3\xa9"), "a\xc3\xa9");
  EXPECT_EQ(replace_invalid_utf8("a\xff" "b\xc3"), "a\xef\xbf\xbd" "b\xef\xbf\xbd");
}

TEST(Unicode, FullLowerCasing) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"FL64.EXE", "fl64.exe"},
      {"\xc3\x89T\xc3\x89", "\xc3\xa9t\xc3\xa9"},                 // ÉTÉ
      {"\xe2\x84\xaa" "ELVIN", "kelvin"},                         // Kelvin sign folds to k
      {"\xc4\xb0", "i\xcc\x87"},                                   // dotted capital I: two code points
      {"\xce\x9f\xce\xa3 \xce\xa3\xce\x9f", "\xce\xbf\xcf\x82 \xcf\x83\xce\xbf"},  // final and inner sigma
      {"\xd0\x96\xf0\x90\x90\x80", "\xd0\xb6\xf0\x90\x90\xa8"},     // Cyrillic, Deseret
      {"A\xff", "a\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower_unicode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace trovix
