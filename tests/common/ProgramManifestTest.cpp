// The application manifest of the Windows programs, as the system finds it in them: paths
// beyond 260 characters, UTF-8 as the code page of the narrow calls, Windows 10 and 11.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "common/FileLayer.h"

namespace palimor {
namespace {

// The text of the manifest resource (number 1 of type 24, RT_MANIFEST) of the program at Path;
// empty when it has none.
std::string ManifestOf(const std::string& Path) {
  const std::wstring path = SystemPath(Path);
  const HMODULE program = LoadLibraryExW(path.c_str(), nullptr,
                                         LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (program == nullptr) return {};
  std::string text;
  if (const HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
    const HGLOBAL loaded = LoadResource(program, found);
    const char* bytes =
        loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (bytes != nullptr) text.assign(bytes, SizeofResource(program, found));
  }
  FreeLibrary(program);
  return text;
}

TEST(ProgramManifestTest, EveryProgramCarriesTheManifest) {
  for (const char* program : {PALIMOR_MANIFEST_PROGRAMS}) {
    SCOPED_TRACE(program);
    const std::string manifest = ManifestOf(ProgramFolder() + "\\" + program);
    ASSERT_FALSE(manifest.empty());
    for (const char* entry : {
             "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
             "true</longPathAware>",
             "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">"
             "UTF-8</activeCodePage>",
             "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",  // Windows 10, 11
             "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
         }) {
      EXPECT_NE(manifest.find(entry), std::string::npos) << entry;
    }
  }
}

// This test program carries the same manifest, and the system took it: the narrow calls
// read and write UTF-8.
TEST(ProgramManifestTest, TheSystemAppliesIt) {
  EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
}

}  // namespace
}  // namespace palimor
#endif
