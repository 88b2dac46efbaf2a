// What trovix.exe tells Windows about itself, read as Explorer and the loader read it (under
// wine): its version resource, its application manifest and its icon's sizes.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/windows/wide_text.h"

namespace trovix {
namespace {

using ::testing::HasSubstr;

// Converted once for the whole test program, because the Windows calls below take wide paths.
const std::wstring PROGRAM = to_wide(TROVIX_PROGRAM);

std::string version_text(const std::vector<char>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  // The strings sit under a language and code page key, here US English (0409) and Unicode (04b0).
  // A resource compiled under another key would give "(none)" for every name.
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
  if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) return "(none)";
  // The value points into `info` and is not freed; it is copied out here as UTF-8.
  return from_wide(static_cast<const wchar_t*>(value));
}

TEST(ProgramResources, TheVersionResourceNamesTheProductItsMakerAndTheBuildsVersion) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(PROGRAM.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version resource in " << TROVIX_PROGRAM;
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(PROGRAM.c_str(), 0, size, info.data()));
  EXPECT_EQ(version_text(info, L"ProductName"), "Trovix");
  EXPECT_EQ(version_text(info, L"CompanyName"), "Quellberg");
  EXPECT_EQ(version_text(info, L"FileDescription"), "Trovix");
  EXPECT_EQ(version_text(info, L"ProductVersion"), TROVIX_VERSION);
  EXPECT_EQ(version_text(info, L"FileVersion"), TROVIX_VERSION);
  EXPECT_EQ(version_text(info, L"OriginalFilename"), "trovix.exe");
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // The version is packed in 16-bit halves: 1.2.3 is 0x00010002 in the MS field and 0x0003 in the
  // high half of LS. The fourth number, in LS's low half, is not compared.
  const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(numbers, TROVIX_VERSION);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mapped as data, the program's resources can be read without running its code or loading the
    // libraries it imports.
    module_ = LoadLibraryExW(PROGRAM.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << windows_error_text(GetLastError());
  }
  void TearDown() override {
    // TearDown runs even when the assertion in SetUp failed, so the module may be null here.
    if (module_) FreeLibrary(module_);
  }
  // The view points into the mapped module and is valid only until TearDown frees it. A resource
  // that isn't found gives an empty view. FindResourceW takes the name before the type, the
  // reverse of this method.
  std::string_view bytes(LPCWSTR type, LPCWSTR name) {
    HRSRC found = FindResourceW(module_, name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    return {static_cast<const char*>(LockResource(loaded)), SizeofResource(module_, found)};
  }
  HMODULE module_ = nullptr;
};

TEST_F(Resources, TheManifestAsksForPerMonitorDpiModernControlsAndNoElevation) {
  const std::string manifest(bytes(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1)));  // RT_MANIFEST, the program's own
  ASSERT_FALSE(manifest.empty()) << "no application manifest";
  // The closing tag is left out of the match, so a list of fallbacks after PerMonitorV2 passes
  // too. The older dpiAware setting below serves systems that don't know this one.
  EXPECT_THAT(manifest, HasSubstr("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2"));
  EXPECT_THAT(manifest, HasSubstr("true/pm</dpiAware>"));
  EXPECT_THAT(manifest, HasSubstr("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));
  EXPECT_THAT(manifest, HasSubstr("<requestedExecutionLevel level=\"asInvoker\""));
  EXPECT_THAT(manifest, HasSubstr("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"));  // Windows 10 and 11
}

TEST_F(Resources, TheIconComesInEverySizeFrom16To256Pixels) {
#pragma pack(push, 2)
  // Packed to 2 bytes, an entry is 14 bytes long as in the resource. Default alignment would round
  // it up to 16, and every entry after the first would be read from the wrong place.
  struct GroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bits;
    DWORD size;
    WORD id;
  };
#pragma pack(pop)
  const std::string_view group = bytes(MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(1));  // RT_GROUP_ICON
  ASSERT_GE(group.size(), 6u) << "no icon";
  // Three WORDs come before the entries, the count being the third, at offset 4. Eight icons would
  // need 6 + 8 * 14 = 118 bytes.
  const WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
  ASSERT_GE(group.size(), 6u + count * sizeof(GroupEntry));
  std::set<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    const auto* entry = reinterpret_cast<const GroupEntry*>(group.data() + 6 + i * sizeof(GroupEntry));
    EXPECT_EQ(entry->bits, 32);
    // The width is a single byte, which can't hold 256, so the format stores that size as 0.
    sizes.insert(entry->width == 0 ? 256 : entry->width);
  }
  for (int size : {16, 20, 24, 32, 40, 48, 64, 256}) EXPECT_TRUE(sizes.count(size)) << size << " px";
  // Windows draws the one it needs: a 16 px one for the title bar, the 256 px one for Explorer.
  for (int size : {16, 256}) {
    // Loaded without LR_SHARED, the icon belongs to the test, which must destroy it.
    HICON icon = static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr) << size;
    ICONINFO info{};
    BITMAP bitmap{};
    // GetIconInfo makes new bitmaps for the colours and the mask; both are deleted below, apart
    // from the icon itself.
    ASSERT_TRUE(GetIconInfo(icon, &info));
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

}  // namespace
}  // namespace trovix
