#pragma once
// A step the tests put between the making of a download's folder and its opening, to put
// another folder in its place there (what someone who may write the parent folder could do).

#include <filesystem>

namespace trovix {

extern void (*private_download_after_mkdtemp)(const std::filesystem::path& folder);

}  // namespace trovix
