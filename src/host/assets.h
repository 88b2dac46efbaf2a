#pragma once
// The front-end files compiled into the program: brotli-compressed, sorted by path, served
// decompressed under their path.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace trovix {

struct Asset {
  std::string_view path;  // "/index.html"
  std::span<const unsigned char> brotli;
  std::size_t size;  // decompressed
};

struct AssetTable {
  std::span<const Asset> files;  // sorted by path, byte order
  // 'sha256-…' sources of the inline scripts of the HTML files, for the content-security policy.
  std::span<const std::string_view> script_hashes;
};

const Asset* find_asset(const AssetTable& table, std::string_view path);

// The file a request path is answered with: the path itself, else the path plus ".html", else
// the path plus "/index.html", else "/index.html" (a client-side router handles the rest).
// The path is percent-decoded first; a trailing slash is ignored.
const Asset* resolve_asset(const AssetTable& table, std::string_view request_path);

Result<std::string> decompress(const Asset& asset);

// The media type sent with a file, from its extension.
std::string_view mime_type(std::string_view path);

// Own origin only; inline scripts only those of the table, by hash.
std::string content_security_policy(const AssetTable& table);

}  // namespace trovix
