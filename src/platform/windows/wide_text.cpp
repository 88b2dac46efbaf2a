#include "platform/windows/wide_text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace trovix {
namespace {

bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }

}  // namespace

std::wstring without_inserts(std::wstring_view text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t next = i + 1 < text.size() ? text[i + 1] : L'\0';
    if (text[i] != L'%' || next == L'\0') {
      out += text[i];
    } else if (next == L'%' || next == L'.' || next == L'!') {  // an escaped character
      out += next;
      ++i;
    } else if (next == L'n' || next == L'r' || next == L't' || next == L'b') {  // a break or a tab
      out += L' ';
      ++i;
    } else if (next == L'0') {  // the end of the text, without a line break
      break;
    } else if (is_digit(next)) {  // an insert, with or without its !format!
      ++i;
      while (i + 1 < text.size() && is_digit(text[i + 1])) ++i;
      if (i + 1 < text.size() && text[i + 1] == L'!') {
        const auto end = text.find(L'!', i + 2);
        if (end != std::wstring_view::npos) i = end;
      }
    } else {
      out += text[i];
    }
  }
  // What held an insert: quotes around nothing, doubled blanks, a blank before punctuation.
  std::wstring tidy;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const wchar_t c = out[i];
    const wchar_t next = i + 1 < out.size() ? out[i + 1] : L'\0';
    if ((c == L'\'' || c == L'"') && next == c) {
      ++i;
      continue;
    }
    if (c == L' ' && (tidy.empty() || tidy.back() == L' ' || next == L'.' || next == L',' || next == L':' ||
                      next == L';' || next == L')' || next == L' ' || next == L'\0'))
      continue;
    tidy += c;
  }
  return tidy;
}

std::wstring to_wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string from_wide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
  }
  return out;
}

std::string windows_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  // WinHTTP's codes have their texts in winhttp.dll, not in the system's table.
  const HMODULE winhttp = GetModuleHandleW(L"winhttp.dll");
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                      (winhttp ? FORMAT_MESSAGE_FROM_HMODULE : 0);
  const DWORD length = FormatMessageW(flags, winhttp, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // Inserts ("%1 is not a valid application") name what only the caller knows: said without them.
  std::wstring text = without_inserts(std::wstring_view(buffer ? buffer : L"", length));
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) return "error " + std::to_string(code);
  return from_wide(text);
}

}  // namespace trovix
