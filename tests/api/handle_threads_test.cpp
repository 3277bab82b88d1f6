// Distinct files used from distinct threads at the same time give the
// results of a single-threaded run: eight threads go over every corpus file
// (load, every query, every picture, edits), each with its own handles, and
// what each saw is compared with a serial run.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "handle_support.h"

namespace {

using namespace handle_test;

// Everything the handle interface tells of one file, and of it after a few
// edits, as text.
std::string describe(const std::string& bytes) {
  std::ostringstream out;
  File h = create();
  trelvo_status s = trelvo_open_memory(h.get(), bytes.data(), bytes.size());
  out << "open " << s << " " << trelvo_last_message(h.get()) << "\n";
  if (s != TRELVO_OK) return out.str();
  auto listRecords = [&]() {
    size_t count = 0;
    trelvo_record_count(h.get(), &count);
    std::vector<trelvo_record> records(count);
    for (size_t i = 0; i < count; ++i) trelvo_record_at(h.get(), i, &records[i]);
    return records;
  };
  for (const trelvo_record& r : listRecords()) {
    out << "record " << r.type << " " << r.idc << " " << r.offset << " " << r.length << " "
        << r.parsed << "\n";
    if (!r.parsed) continue;
    const int idc = r.idc < 0 ? 1 : r.idc;
    const trelvo_field* fields = nullptr;
    size_t n = 0;
    s = trelvo_fields(h.get(), r.type, idc, &fields, &n);
    out << " fields " << s << " " << n;
    for (size_t i = 0; i < n; ++i)
      out << " " << fields[i].number << ":" << fields[i].mnemonic << ":"
          << digest(fields[i].value, fields[i].size);
    out << "\n";
    trelvo_field one{};
    s = trelvo_field_get(h.get(), r.type, idc, -1, "IDC", &one);
    out << " idc " << s << " " << (s == TRELVO_OK ? std::string(one.value, one.size) : "") << "\n";
    const char* text = nullptr;
    size_t size = 0;
    s = trelvo_export(h.get(), r.type, idc, &text, &size);
    out << " export " << s << " " << (s == TRELVO_OK ? digest(text, size) : 0) << "\n";
    const uint8_t* data = nullptr;
    s = trelvo_image_field(h.get(), r.type, idc, &data, &size);
    out << " image field " << s << " " << (s == TRELVO_OK ? digest(data, size) : 0) << "\n";
    trelvo_picture p{};
    s = trelvo_picture_get(h.get(), r.type, idc, nullptr, 0, &p);
    out << " picture " << s << " ";
    if (s == TRELVO_OK)
      out << p.width << "x" << p.height << "x" << p.channels << " "
          << digest(p.pixels, p.stride * static_cast<size_t>(p.height));
    else
      out << trelvo_last_message(h.get());
    out << "\n";
  }
  // Edits: a new Type-2 record, an image record, a field removed again.
  const std::string name = "THREAD, TEST";
  s = trelvo_set_field(h.get(), 2, 77, 18, nullptr, name.data(), name.size());
  out << "set " << s << " " << trelvo_last_message(h.get()) << "\n";
  std::vector<uint8_t> gray(16 * 8);
  for (size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<uint8_t>(i * 2);
  int written = -1;
  s = trelvo_add_image(h.get(), 10, -1, gray.data(), gray.size(), "NONE", 16, 8, &written);
  out << "add " << s << " " << written << " " << trelvo_last_message(h.get()) << "\n";
  if (s == TRELVO_OK) {
    trelvo_picture p{};
    s = trelvo_picture_get(h.get(), 10, written, nullptr, 0, &p);
    out << "added picture " << s << " " << p.width << "x" << p.height << "x" << p.channels << "\n";
  }
  s = trelvo_delete_field(h.get(), 2, 77, 18, nullptr);
  out << "delete field " << s << "\n";
  const uint8_t* data = nullptr;
  size_t size = 0;
  trelvo_bytes(h.get(), &data, &size);
  out << "bytes " << size << " " << digest(data, size) << "\n";
  out << "records after " << listRecords().size() << "\n";
  return out.str();
}

TEST(HandleThreads, EightThreadsOverTheCorpusGiveTheSerialResults) {
  const std::vector<std::filesystem::path> paths = corpusFiles();
  if (paths.empty()) GTEST_SKIP() << "corpus folder " << corpusDir() << " is absent";
  std::vector<std::string> files;
  for (const auto& p : paths) files.push_back(readFile(p));
  std::vector<std::string> serial;
  for (const std::string& bytes : files) serial.push_back(describe(bytes));
  // The serial run itself saw pictures and made its edits.
  std::size_t pictures = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (std::size_t at = serial[i].find(" picture 0 "); at != std::string::npos;
         at = serial[i].find(" picture 0 ", at + 1))
      ++pictures;
    if (serial[i].rfind("open 0 ", 0) == 0) {
      EXPECT_NE(serial[i].find("\nadd 0 "), std::string::npos)
          << paths[i].filename() << "\n" << serial[i].substr(serial[i].find("\nset "));
    }
  }
  EXPECT_GT(pictures, 10u);

  constexpr int kThreads = 8;
  // Thread t goes over every file, starting at file t: at any moment
  // different threads hold different files, and the same file in handles
  // of their own.
  std::vector<std::vector<std::string>> seen(kThreads, std::vector<std::string>(files.size()));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t]() {
      for (size_t k = 0; k < files.size(); ++k) {
        const size_t i = (static_cast<size_t>(t) + k) % files.size();
        seen[static_cast<size_t>(t)][i] = describe(files[i]);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t)
    for (size_t i = 0; i < files.size(); ++i)
      EXPECT_EQ(seen[static_cast<size_t>(t)][i], serial[i])
          << "thread " << t << ", " << paths[i].filename();
}

// Each file keeps its own status: a failure in one leaves the others' alone.
TEST(HandleThreads, MessagesBelongToTheirFile) {
  File good = create(), bad = create();
  ASSERT_EQ(trelvo_new(good.get()), TRELVO_OK);
  EXPECT_EQ(trelvo_open(bad.get(), "/nonexistent/file.an2"), TRELVO_E_IO);
  EXPECT_STREQ(trelvo_last_message(good.get()), "OK. No error");
  EXPECT_EQ(trelvo_last_status(good.get()), TRELVO_OK);
  EXPECT_EQ(trelvo_last_status(bad.get()), TRELVO_E_IO);
}

}  // namespace
