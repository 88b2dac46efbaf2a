#include "platform/case_mapping.h"

#include <locale.h>
#include <wctype.h>

namespace trovix {
namespace {

// The C.UTF-8 locale carries the simple case mappings of the whole of Unicode, whatever
// locale the process runs in.
locale_t unicode_ctype() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

char32_t simple_lower_case(char32_t c) {
  if (!unicode_ctype()) return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), unicode_ctype()));
}

bool is_unicode_letter(char32_t c) {
  return unicode_ctype() && iswalpha_l(static_cast<wint_t>(c), unicode_ctype());
}

}  // namespace trovix
