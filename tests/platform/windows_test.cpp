// Trelvo.dll under Windows (or Wine): the export table, the INI file next to
// the DLL, GDI bitmaps a host can draw with, message boxes, paths with
// either separator, and transcripts of every reference transaction equal to
// the Linux build's.
#include <gtest/gtest.h>

#include <windows.h>

#include <Trelvo.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "../core/nist_builder.h"
#include "transcript.h"

namespace {

namespace fs = std::filesystem;
using namespace nist_test;

// A temporary folder of its own, removed with the object.
class TempFolder {
 public:
  explicit TempFolder(const std::string& name) {
    static int count = 0;
    path_ = fs::temp_directory_path() / ("trelvo-" + name + "-" +
                                         std::to_string(GetCurrentProcessId()) + "-" +
                                         std::to_string(count++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int load(const std::string& bytes) {
  return ReadNISTFromMemory(bytes.data(), static_cast<int>(bytes.size()));
}

std::string fileBytes() {
  return std::string(reinterpret_cast<const char*>(ReadNISTByteArray()),
                     static_cast<std::size_t>(ReadSizeOfNISTByteArray()));
}

// A file whose Type-14 record (IDC 1) holds 4 x 2 raw gray pixels.
const char kGray[] = "\x00\x40\x80\xFF\x10\x20\x30\xFE";
std::string grayFile() {
  return join({type1(cnt({{"2", "00"}, {"14", "1"}})), type2("00"),
               taggedImage(14, "01", std::string(kGray, 8), "NONE")});
}

// The Trelvo.dll this program was linked with.
fs::path linkedDll() {
  HMODULE module = nullptr;
  EXPECT_TRUE(GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&ReadNISTFromMemory), &module));
  char path[MAX_PATH] = {};
  GetModuleFileNameA(module, path, MAX_PATH);
  return path;
}

// ------------------------------------------------------------ the DLL itself

// A copy of Trelvo.dll in a folder of its own, loaded as a host loads it.
class LoadedCopy {
 public:
  explicit LoadedCopy(const char* ini) : folder_("dll") {
    fs::copy_file(linkedDll(), folder_.path() / "Trelvo.dll");
    if (ini) std::ofstream(folder_.path() / "Trelvo.ini") << ini;
    module_ = LoadLibraryA((folder_.path() / "Trelvo.dll").string().c_str());
  }
  ~LoadedCopy() {
    if (module_) FreeLibrary(module_);
  }
  HMODULE module() const { return module_; }
  template <class F>
  F* fn(const char* name) const {
    return reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

 private:
  TempFolder folder_;
  HMODULE module_ = nullptr;
};

TEST(WindowsDll, EveryFunctionOfTheHeaderIsExportedUnderBothNames) {
  // The .def file is made from the headers: every name of Trelvo.h and its
  // "_" name ("_Name = Name"), every name of the handle interface.
  std::ifstream def(TRELVO_DEF_FILE);
  ASSERT_TRUE(def) << TRELVO_DEF_FILE;
  LoadedCopy dll(nullptr);
  ASSERT_NE(dll.module(), nullptr);
  ASSERT_NE(dll.module(), GetModuleHandleA("Trelvo.dll")) << "the copy is a module of its own";
  std::string line;
  int names = 0, aliases = 0;
  while (std::getline(def, line)) {
    std::istringstream words(line);
    std::string name, equals, target;
    if (!(words >> name) || name == "LIBRARY" || name == "EXPORTS") continue;
    ++names;
    EXPECT_NE(GetProcAddress(dll.module(), name.c_str()), nullptr) << name;
    if (words >> equals >> target) {
      EXPECT_EQ("_" + target, name) << line;
      ++aliases;
    }
  }
  EXPECT_GT(aliases, 30);
  EXPECT_GT(names, 2 * aliases) << "the handle interface is exported too";
  EXPECT_NE(GetProcAddress(dll.module(), "trelvo_open"), nullptr);
  // Both names lead to the same function.
  EXPECT_EQ(dll.fn<void>("ReadNISTFromFile"), dll.fn<void>("_ReadNISTFromFile"));
}

// Creates a new file with a copy of the DLL next to `ini` and returns its bytes.
std::string newFileNextTo(const char* ini) {
  LoadedCopy dll(ini);
  EXPECT_NE(dll.module(), nullptr);
  if (!dll.module()) return {};
  dll.fn<int(int)>("SetTrelvoErrorReportMode")(0);
  EXPECT_EQ(dll.fn<int()>("CreateNewNISTFile")(), 1);
  const auto* bytes = dll.fn<unsigned char*()>("ReadNISTByteArray")();
  const int size = dll.fn<int()>("ReadSizeOfNISTByteArray")();
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

TEST(WindowsDll, ReadsTheIniFileNextToItself) {
  EXPECT_EQ(newFileNextTo(nullptr).substr(0, 6), "1.001:");
  EXPECT_EQ(newFileNextTo("[Trelvo]\r\ntype1_record_1_01=1\r\n").substr(0, 5), "1.01:");
  // Section and key names in any case; a value that is no integer is 0.
  EXPECT_EQ(newFileNextTo("[TRELVO]\r\nTYPE1_RECORD_1_01=1\r\n").substr(0, 5), "1.01:");
  EXPECT_EQ(newFileNextTo("[Trelvo]\r\ntype1_record_1_01=yes\r\n").substr(0, 6), "1.001:");
  // The IDC setting alone also gives two-digit Type-1 tags.
  const std::string twoDigit =
      newFileNextTo("[Trelvo]\r\ntype1_record_1_01_IDC_double_digit=1\r\n");
  EXPECT_EQ(twoDigit.substr(0, 5), "1.01:");
}

// ------------------------------------------------------------ GDI bitmaps

class WindowsBitmap : public testing::Test {
 protected:
  void SetUp() override {
    SetTrelvoErrorReportMode(0);
    ASSERT_EQ(load(grayFile()), 1) << ReadTrelvoLastErrorMessage();
  }
};

TEST_F(WindowsBitmap, TheHandleIsATopDownDibSectionOf24Bits) {
  const HBITMAP handle = CreateHBITMAPfromRecordBinaryField(14, 1);
  ASSERT_NE(handle, nullptr) << ReadTrelvoLastErrorMessage();
  EXPECT_EQ(GetObjectType(handle), static_cast<DWORD>(OBJ_BITMAP));
  DIBSECTION dib{};
  ASSERT_EQ(GetObject(handle, sizeof dib, &dib), static_cast<int>(sizeof dib));
  EXPECT_EQ(dib.dsBm.bmWidth, 4);
  EXPECT_EQ(dib.dsBm.bmHeight, 2);
  EXPECT_EQ(dib.dsBm.bmBitsPixel, 24);
  // (GetObject reports the height of a top-down section as positive: the
  // rows below and the pixels of the next test show the order.)
  ASSERT_NE(dib.dsBm.bmBits, nullptr);
  // The section holds the pixels ReadTrelvoBitmap gives.
  int width = 0, height = 0, bpp = 0, stride = 0;
  const unsigned char* bits = nullptr;
  ASSERT_EQ(ReadTrelvoBitmap(handle, &width, &height, &bpp, &stride, &bits), 1);
  EXPECT_EQ(stride, dib.dsBm.bmWidthBytes);
  for (int y = 0; y < height; ++y)
    EXPECT_EQ(std::memcmp(static_cast<const unsigned char*>(dib.dsBm.bmBits) + y * stride,
                          bits + y * stride, static_cast<std::size_t>(width) * 3),
              0);
  // The same record gives the same handle.
  EXPECT_EQ(CreateHBITMAPfromRecordBinaryField(14, 1), handle);
}

TEST_F(WindowsBitmap, AHostSelectsTheHandleIntoADeviceContextAndReadsItsPixels) {
  const HBITMAP handle = CreateHBITMAPfromRecordBinaryField(14, 1);
  ASSERT_NE(handle, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  const HGDIOBJ previous = SelectObject(dc, handle);
  ASSERT_NE(previous, nullptr);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      const auto v = static_cast<unsigned char>(kGray[y * 4 + x]);
      EXPECT_EQ(GetPixel(dc, x, y), RGB(v, v, v)) << x << "," << y;
    }
  SelectObject(dc, previous);
  DeleteDC(dc);
  // The host never deletes it: it is still the record's.
  EXPECT_EQ(ReadTrelvoBitmap(handle, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(WindowsBitmap, TheGdiObjectIsDeletedWithItsRecordObject) {
  const HBITMAP handle = CreateHBITMAPfromRecordBinaryField(14, 1);
  ASSERT_NE(handle, nullptr);
  // An edit of another record type keeps it.
  InsertRecordTxtField(2, 0, 30, nullptr, "DOE, JANE");
  ASSERT_STREQ(ReadTrelvoLastErrorMessage(), "OK. No error");
  EXPECT_EQ(GetObjectType(handle), static_cast<DWORD>(OBJ_BITMAP));
  EXPECT_EQ(CreateHBITMAPfromRecordBinaryField(14, 1), handle);
  // A new load frees the record, and the bitmap with it.
  ASSERT_EQ(load(grayFile()), 1);
  EXPECT_EQ(GetObjectType(handle), 0u);
  EXPECT_EQ(ReadTrelvoBitmap(handle, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

// ------------------------------------------------------------ messages and paths

TEST(WindowsMessages, ModeOneWithoutADisplayDoesNotBlock) {
  if (!std::getenv("TRELVO_TEST_NO_DISPLAY"))
    GTEST_SKIP() << "with a display the box waits for the user; "
                    "scripts/windows-test.sh runs this without one";
  SetTrelvoErrorReportMode(1);
  ASSERT_EQ(load(grayFile()), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReadNumberOfRecords(18), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  SetTrelvoErrorReportMode(0);
  const std::string message = ReadTrelvoLastErrorMessage();
  EXPECT_NE(message.find("Type-18"), std::string::npos) << message;
  // No box could be shown: the text went to standard error instead.
  EXPECT_EQ(err, "Trelvo Error: " + message + "\n");
}

TEST(WindowsPaths, WritesWithEitherSeparatorAndReplacesAnExistingFile) {
  SetTrelvoErrorReportMode(0);
  TempFolder folder("write");
  ASSERT_EQ(load(grayFile()), 1);
  const std::string bytes = fileBytes();
  // One missing level is created; backslashes and slashes both separate.
  std::string backslashed = (folder.path() / "new").string() + "\\file.an2";
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  ASSERT_EQ(WriteNISTToFile(backslashed.c_str()), 1) << ReadTrelvoLastErrorMessage();
  EXPECT_EQ(readFile(folder.path() / "new" / "file.an2"), bytes);
  const std::string slashed = folder.path().generic_string() + "/new/file.an2";
  ASSERT_EQ(InsertRecordTxtField(2, 0, 30, nullptr, "DOE, JANE"), 0);
  ASSERT_EQ(WriteNISTToFile(slashed.c_str()), 1) << ReadTrelvoLastErrorMessage();
  EXPECT_EQ(readFile(folder.path() / "new" / "file.an2"), fileBytes());
  // Nothing else is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path() / "new"), fs::directory_iterator()),
            1);
  // Without a folder the name is refused.
  EXPECT_EQ(WriteNISTToFile("file.an2"), 0);
  EXPECT_STREQ(ReadTrelvoLastErrorMessage(), "Error: invalid filename for file saving.");
  // An image file named with backslashes takes its compression from the extension.
  std::ofstream(folder.path() / "gray.raw", std::ios::binary) << std::string(kGray, 8);
  std::string image = (folder.path() / "gray.raw").string();
  for (char& c : image)
    if (c == '/') c = '\\';
  EXPECT_NE(InsertRecordBinaryFieldFromFile(14, 5, image.c_str()), 0)
      << ReadTrelvoLastErrorMessage();
}

// ------------------------------------------------------------ the corpus

// Transcripts of the Linux build, by file name (scripts/windows-test.sh
// makes them with trelvo_transcript and names the file in
// TRELVO_LINUX_TRANSCRIPTS).
std::map<std::string, std::string> linuxTranscripts(const fs::path& path) {
  std::map<std::string, std::string> out;
  std::ifstream in(path, std::ios::binary);
  std::string line, name;
  while (std::getline(in, line)) {
    if (line.rfind("== ", 0) == 0) {
      name = line.substr(3);
      out[name];
    } else {
      out[name] += line + "\n";
    }
  }
  return out;
}

TEST(WindowsCorpus, EveryTransactionReadsRendersAndEditsAsOnLinux) {
  const fs::path corpus = TRELVO_CORPUS_DIR;
  if (!fs::is_directory(corpus))
    GTEST_SKIP() << "corpus folder " << corpus << " is absent; the real-file checks are skipped";
  const char* reference = std::getenv("TRELVO_LINUX_TRANSCRIPTS");
  if (!reference)
    GTEST_SKIP() << "TRELVO_LINUX_TRANSCRIPTS names no transcripts of the Linux build "
                    "(scripts/windows-test.sh makes them)";
  const auto expected = linuxTranscripts(reference);
  ASSERT_FALSE(expected.empty()) << reference;
  TempFolder scratch("transcript");
  int files = 0, pictures = 0;
  for (const auto& file : transcript::corpusFiles(corpus)) {
    const std::string name = transcript::nameOf(file, corpus);
    const std::string seen = transcript::of(file, scratch.path());
    const auto it = expected.find(name);
    ASSERT_NE(it, expected.end()) << name << " has no Linux transcript";
    EXPECT_EQ(seen, it->second) << name;
    ++files;
    std::istringstream lines(seen);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("picture ", 0) == 0 && line.find(" none: ") == std::string::npos) ++pictures;
  }
  EXPECT_EQ(static_cast<std::size_t>(files), expected.size());
  std::cout << files << " transaction files, " << pictures << " pictures equal the Linux build's\n";
}

}  // namespace
