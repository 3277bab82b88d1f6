// trelvo report, checked in a real browser: headless Chromium loads each page
// with no console message, every image has the natural size of its record,
// records the library cannot read are marked, and a screenshot is not blank.
#include <png.h>

#include <iostream>
#include <map>
#include <regex>
#include <set>

#include "process.h"

namespace nist_test {
namespace {

struct Browsed {
  std::string dom;
  std::string log;
};

// Runs Chromium on the page as a fresh, isolated profile.
Browsed browse(const std::string& page, const std::string& action) {
  TempFolder profile("chromium-profile");
  Browsed b;
  const ProcessResult r =
      run(TRELVO_CHROMIUM,
          {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--user-data-dir=" + profile.path().string(), "--enable-logging=stderr", "--v=0",
           "--window-size=1280,1000", action, "file://" + page});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  b.dom = r.out;
  b.log = r.err;
  return b;
}

std::string attribute(const std::string& tag, const std::string& name) {
  const std::regex pattern("\\s" + name + "=\"([^\"]*)\"");
  std::smatch m;
  return std::regex_search(tag, m, pattern) ? m[1].str() : "<absent>";
}

// The <img> tags of the page's pictures (not of the sidebar's thumbnails),
// without their (long) src.
std::vector<std::string> imageTags(const std::string& dom) {
  std::vector<std::string> tags;
  for (std::size_t at = dom.find("<img"); at != std::string::npos; at = dom.find("<img", at + 1)) {
    const std::size_t end = dom.find('>', at);
    std::string tag = dom.substr(at, end - at + 1);
    if (tag.find("class=\"thumb\"") != std::string::npos) continue;
    const std::size_t src = tag.find(" src=\"");
    if (src != std::string::npos) tag.replace(src + 6, tag.find('"', src + 6) - (src + 6), "...");
    tags.push_back(tag);
  }
  return tags;
}

void expectNoConsoleMessage(const std::string& log) {
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    EXPECT_EQ(line.find(":CONSOLE"), std::string::npos)
        << "the page wrote to the console: " << line;
}

// Writes the page; the decoders' diagnostics of a broken image may go to stderr.
std::string makeReport(const std::string& file, const TempFolder& folder, const std::string& name,
                       bool quiet = true) {
  const std::string page = (folder.path() / name).string();
  const ProcessResult r = run(TRELVO_CLI, {"report", file, page});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  if (quiet) {
    EXPECT_EQ(r.err, "");
  }
  return page;
}

// Checks every image of the page in the browser; returns how many there are.
std::size_t checkImagesInBrowser(const std::string& page, std::vector<std::string>& mismatches) {
  const Browsed b = browse(page, "--dump-dom");
  expectNoConsoleMessage(b.log);
  const std::vector<std::string> tags = imageTags(b.dom);
  std::size_t all_images = 0;  // the pictures and the sidebar's thumbnails
  for (std::size_t at = b.dom.find("<img"); at != std::string::npos; at = b.dom.find("<img", at + 1))
    ++all_images;
  EXPECT_NE(b.dom.find("data-images-loaded=\"" + std::to_string(all_images) + "\""),
            std::string::npos)
      << "the page's script did not run to the end";
  for (const std::string& tag : tags) {
    SCOPED_TRACE(tag);
    EXPECT_NE(attribute(tag, "data-record-width"), "");
    // Shown at the size of its pixels ...
    EXPECT_EQ(attribute(tag, "data-natural-width"), attribute(tag, "width"));
    EXPECT_EQ(attribute(tag, "data-natural-height"), attribute(tag, "height"));
    // ... which is the record's size, unless the page says the record's fields disagree.
    const bool record_size =
        attribute(tag, "data-natural-width") == attribute(tag, "data-record-width") &&
        attribute(tag, "data-natural-height") == attribute(tag, "data-record-height");
    if (!record_size) mismatches.push_back(attribute(tag, "alt"));
  }
  for (const std::string& m : mismatches)
    EXPECT_NE(b.dom.find(m + ": <span class=\"size-mismatch\">"), std::string::npos) << m;
  // Self-contained: nothing but data URIs and the page's own anchors.
  EXPECT_EQ(b.dom.find("http:"), std::string::npos);
  EXPECT_EQ(b.dom.find("https:"), std::string::npos);
  return tags.size();
}

class ReportTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::string(TRELVO_CHROMIUM).empty() || !std::filesystem::exists(TRELVO_CHROMIUM))
      GTEST_SKIP() << "Chromium is absent (scripts/install-deps.sh installs it); the report is not "
                      "checked in a browser";
  }
};

TEST_F(ReportTest, CorpusPagesShowEveryImageAtItsRecordsSize) {
  SKIP_WITHOUT_CORPUS();
  struct Case {
    const char* file;
    std::size_t images;  // image records, plus the overlay of each Type-9 record
    std::vector<std::string>
        mismatches;  // images whose data disagree with the record's size fields
  };
  // The Type-16 record of rec01_rec02_rec16 says VLL 24; its JPEG holds 243 x 208 pixels.
  const Case cases[] = {{"type-4-14-slaps.an2", 3, {}},
                        {"type-9-14-std.an2", 2, {}},
                        {"type-10-branded-tattoo-mark.an2", 2, {}},
                        {"type-17-iris.an2", 1, {}},
                        {"rec01_rec02_rec16.nst.an2", 1, {"Type-16 IDC 1"}},
                        {"type-5.an2", 1, {}},
                        {"type-8-sig-fax.an2", 1, {}},
                        {"type-8-sig-raw.an2", 1, {}}};
  TempFolder folder("report");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string page =
        makeReport((corpusDir() / c.file).string(), folder, std::string(c.file) + ".html");
    std::vector<std::string> mismatches;
    EXPECT_EQ(checkImagesInBrowser(page, mismatches), c.images);
    EXPECT_EQ(mismatches, c.mismatches);
  }
  // The Type-9 page: the overlay (the finger's picture, numbered minutiae
  // over it) beside the minutiae table, all 48 minutiae in both.
  const std::string html = readFile(folder.path() / "type-9-14-std.an2.html");
  const std::size_t overlay = html.find("data-record-type=\"9\"");
  const std::size_t table = html.find("<table class=\"minutiae\">");
  ASSERT_NE(overlay, std::string::npos);
  ASSERT_NE(table, std::string::npos);
  EXPECT_LT(overlay, table);
  auto count = [&](const std::string& what, std::size_t from, std::size_t to) {
    std::size_t n = 0;
    for (std::size_t at = html.find(what, from); at < to; at = html.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<tr data-group=\"r2\" data-m=", table, html.find("</tbody>", table)), 48u);
  EXPECT_EQ(count("\" data-group=\"r2\" data-m=\"", overlay, table), 48u);
}

TEST_F(ReportTest, TextFieldsAndUnreadableRecordsAreShown) {
  std::string name = "O'Brien <b>&amp;</b> \"Q\" M\xFCller";
  const std::string bytes =
      join({type1(cnt({{"2", "00"}, {"14", "1"}, {"14", "2"}, {"11", "5"}})),
            Tagged(2).field(2, "00").field(30, name).field(
                31, std::string("a") + US + "b" + RS + "c\x01"),
            taggedImage(14, "01", std::string(12, '\x80'), "NONE").field(6, "4").field(7, "3"),
            taggedImage(14, "02", "not a WSQ stream", "WSQ20"),
            std::string("\x00\x00\x00\x09\x05xxxx", 9)});
  TempFolder folder("report-built");
  const std::string file = (folder.path() / "built.an2").string();
  std::ofstream(file, std::ios::binary) << bytes;
  const std::string page = makeReport(file, folder, "built.html", false);
  const std::string html = readFile(page);
  EXPECT_NE(
      html.find(
          "<td class=\"mn\">NAM</td><td>Name</td><td class=\"value\">O&#39;Brien "
          "&lt;b&gt;&amp;amp;&lt;/b&gt; &quot;Q&quot; M\xC3\xBC" "ller"),
      std::string::npos)
      << html;
  // Subfields and items as a table, control characters as their code.
  EXPECT_NE(html.find("<tr><td>1</td><td>a</td><td>b</td></tr><tr><td>2</td><td>c<span "
                      "class=\"ctl\">\\x01</span></td><td></td></tr>"),
            std::string::npos);
  EXPECT_NE(html.find("<p class=\"problem\">The file lists this record in its CNT field, but the "
                      "library does not read records of this type"),
            std::string::npos);
  const Browsed b = browse(page, "--dump-dom");
  expectNoConsoleMessage(b.log);
  // The readable image is shown; the broken WSQ stream is marked, not shown.
  EXPECT_EQ(imageTags(b.dom).size(), 1u);
  const std::size_t second = html.find("<h2>Type-14 IDC 2</h2>");
  ASSERT_NE(second, std::string::npos);
  const std::string section = html.substr(second, html.find("</section>", second) - second);
  EXPECT_NE(section.find("<p class=\"problem\">"), std::string::npos) << section;
  EXPECT_EQ(section.find("<img"), std::string::npos);
}

// Markup and script in every text field, in the size fields and in the
// compression of an image record: the page shows them as text, and its
// policy would stop any script but its own.
TEST_F(ReportTest, HostileValuesInjectNothing) {
  const std::string attack =
      "<script>document.title='PWNED'</script><img src=x onerror=\"document.title='PWNED'\">"
      "<b id=\"injected\">b</b>\"'><svg onload=alert(1)>";
  Tagged t2(2);
  t2.field(2, "1");
  for (int field = 3; field <= 40; ++field) t2.field(field, attack);
  const std::string bytes =
      join({type1(cnt({{"2", "1"}, {"14", "1"}, {"14", "2"}, {"14", "3"}})).field(13, attack),
            t2, taggedImage(14, "1", std::string(12, '\x80'), "NONE", attack),
            taggedImage(14, "2", std::string(12, '\x80'), "NONE", "4", attack),
            taggedImage(14, "3", std::string(12, '\x80'), attack)});
  TempFolder folder("report-hostile");
  const std::string file = (folder.path() / "hostile.an2").string();
  std::ofstream(file, std::ios::binary) << bytes;
  const std::string page = makeReport(file, folder, "hostile.html", false);
  const std::string html = readFile(page);
  EXPECT_NE(html.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                      "script-src 'sha256-"),
            std::string::npos);
  // One script element, the page's own.
  std::size_t scripts = 0;
  for (std::size_t at = html.find("<script"); at != std::string::npos;
       at = html.find("<script", at + 1))
    ++scripts;
  EXPECT_EQ(scripts, 1u);
  const Browsed b = browse(page, "--dump-dom");
  expectNoConsoleMessage(b.log);
  EXPECT_EQ(b.dom.find("PWNED</title>"), std::string::npos);
  // As text, the markup is serialised with &lt; and &gt;: an element would
  // start with a bare "<".
  EXPECT_EQ(b.dom.find("<b id=\"injected\""), std::string::npos);
  EXPECT_EQ(b.dom.find("<svg"), std::string::npos);
  EXPECT_EQ(b.dom.find("<img src=\"x\""), std::string::npos);
  std::size_t dom_scripts = 0;
  for (std::size_t at = b.dom.find("<script"); at != std::string::npos;
       at = b.dom.find("<script", at + 1))
    ++dom_scripts;
  EXPECT_EQ(dom_scripts, 1u);
  // The page's own script still ran (it is allowed by its hash), and the
  // hostile values are there as text.
  EXPECT_NE(b.dom.find("data-images-loaded=\""), std::string::npos);
  EXPECT_NE(b.dom.find("&lt;script&gt;document.title='PWNED'&lt;/script&gt;"), std::string::npos);
  for (const std::string& tag : imageTags(b.dom))
    EXPECT_EQ(attribute(tag, "src"), "...") << tag;
}

// The share of pixels that differ from the most common colour of the picture.
double inkShare(const std::string& png_path, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png_path.c_str())) return -1;
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return -1;
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  std::map<std::uint32_t, std::size_t> colours;
  for (std::size_t i = 0; i + 2 < pixels.size(); i += 3)
    ++colours[(std::uint32_t{pixels[i]} << 16) | (std::uint32_t{pixels[i + 1]} << 8) |
              pixels[i + 2]];
  std::size_t most = 0;
  for (const auto& [colour, count] : colours) most = std::max(most, count);
  const std::size_t total = pixels.size() / 3;
  return total ? static_cast<double>(total - most) / static_cast<double>(total) : -1;
}

TEST_F(ReportTest, ScreenshotIsNotBlank) {
  SKIP_WITHOUT_CORPUS();
  TempFolder folder("report-shot");
  const std::string page =
      makeReport((corpusDir() / "type-9-14-std.an2").string(), folder, "page.html");
  const std::string shot = (folder.path() / "shot.png").string();
  const Browsed b = browse(page, "--screenshot=" + shot);
  expectNoConsoleMessage(b.log);
  int width = 0;
  int height = 0;
  const double ink = inkShare(shot, width, height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 1000);
  EXPECT_GT(ink, 0.02) << "the screenshot is (nearly) one colour";
}

}  // namespace
}  // namespace nist_test
