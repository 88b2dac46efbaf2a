/*
 * Finds the embedded file that answers a request, unpacks it and supplies the media type and
 * content-security policy to send with it. A request path is decoded and normalised, then tried
 * against the table in several forms by binary search. Nothing is cached here: each decompress
 * call unpacks the file again.
 */
#include "host/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace trovix {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A malformed escape is kept as written: it then simply names no file.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_digit(text[i + 1]);
      const int low = hex_digit(text[i + 2]);
      // Both digits must be valid before anything is consumed. Decoded text is not scanned again,
      // so "%2541" becomes "%41" and not "A".
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

// The binary search holds only while the table is sorted in byte order. lower_bound gives the
// first path not less than the one sought, hence the equality check. The result points into the
// table's files.
const Asset* find_asset(const AssetTable& table, std::string_view path) {
  const auto it = std::lower_bound(table.files.begin(), table.files.end(), path,
                                   [](const Asset& a, std::string_view p) { return a.path < p; });
  return it != table.files.end() && it->path == path ? &*it : nullptr;
}

const Asset* resolve_asset(const AssetTable& table, std::string_view request_path) {
  // Decoding comes before the slash handling, so an encoded slash counts like a plain one.
  // "about/" becomes "/about" and is tried as "/about", "/about.html" and "/about/index.html"; "/"
  // becomes empty and goes straight to "/index.html". The result is null only when the table lacks
  // that last file too.
  std::string path = percent_decode(request_path);
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (!path.empty() && path.front() != '/') path.insert(path.begin(), '/');
  if (!path.empty()) {
    if (const Asset* asset = find_asset(table, path)) return asset;
    if (const Asset* asset = find_asset(table, path + ".html")) return asset;
  }
  if (const Asset* asset = find_asset(table, path + "/index.html")) return asset;
  return find_asset(table, "/index.html");
}

Result<std::string> decompress(const Asset& asset) {
  std::string out(asset.size, '\0');
  // Goes in as the room available and comes back as the bytes written, so output shorter than the
  // recorded size is also an error.
  std::size_t size = out.size();
  const auto result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &size,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size)
    return make_error("embedded file " + std::string(asset.path) + " is damaged");
  return out;
}

std::string_view mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> TYPES{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain"},
  }};
  const auto slash = path.rfind('/');
  // Cutting the directories off first keeps a dot in one of them from passing for an extension:
  // "/v1.2/readme" has none.
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const auto extension = name.substr(dot);
    // Only the request's letters are lowered, so entries in TYPES must be lower case. "app.min.JS"
    // is looked up as ".JS" and matches ".js".
    for (const auto& [known, type] : TYPES)
      if (std::equal(known.begin(), known.end(), extension.begin(), extension.end(),
                     [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); }))
        return type;
  }
  return "application/octet-stream";
}

std::string content_security_policy(const AssetTable& table) {
  std::string scripts = "script-src 'self'";
  // Each entry is inserted as it stands, so it must already carry its single quotes.
  for (const auto hash : table.script_hashes) {
    scripts += ' ';
    scripts += hash;
  }
  // Styles may be inline: the page's framework writes style elements for its transitions.
  return "default-src 'self'; " + scripts +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self'; "
         "connect-src 'self'; object-src 'none'; base-uri 'self'; form-action 'none'";
}

}  // namespace trovix
