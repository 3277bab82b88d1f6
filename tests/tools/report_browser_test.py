"""trelvo report in a real browser: headless Chromium driven through
chromium-driver by Selenium, clicking the page as an examiner would.

Environment: TRELVO_CLI (the tool), TRELVO_CORPUS_DIR (the reference files,
optional), PYTHONPATH with python/tests (the file builders). Exits 77 (skipped)
when Chromium, its driver or Selenium is absent.
"""
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
DRIVER = shutil.which("chromedriver")
try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
    from selenium.webdriver.common.by import By
except ImportError:  # reported below
    webdriver = None
try:
    from PIL import Image
except ImportError:
    Image = None

from nist_files import GS, RS, US, tagged, type1  # noqa: E402  (python/tests)

CLI = os.environ.get("TRELVO_CLI", "")
CORPUS = os.environ.get("TRELVO_CORPUS_DIR", "")


def png_gray(width, height):
    rows = b"".join(b"\x00" + bytes((x * 7 + y * 3) % 256 for x in range(width)) for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# Minutiae of the built Type-9 record, in pixels of its 200 x 160 finger
# (500 ppi): far enough apart that each mark has its own pixels.
MINUTIAE_PX = [(30, 30), (90, 30), (160, 35), (40, 120), (110, 95), (170, 130)]
PER_MM = 500 / 25.4


def built_file():
    """Type-1; Type-2 with markup in a name; Type-9 with six standard and two
    extended-feature minutiae; Type-14 IDC 1, a 200 x 160 raw finger; Type-14
    IDC 2, a PNG of 32 x 24 pixels whose record says 32 x 20; Type-14 IDC 3, a
    WSQ record whose data is not WSQ."""
    mrc = []
    for i, (x, y) in enumerate(MINUTIAE_PX, 1):
        ux = round(x / PER_MM * 100)
        uy = round((160 - y) / PER_MM * 100)
        mrc.append(b"%03d" % i + US + b"%04d%04d%03d" % (ux, uy, 45 * i % 360) + US + b"63" + US
                   + (b"A" if i % 2 else b"B"))
    efs = RS.join(b"%d" % round(x / PER_MM * 100) + US + b"%d" % round(y / PER_MM * 100) + US + b"90" + US + t
                  for (x, y), t in [((60, 70), b"E"), ((140, 70), b"B")])
    finger = bytes((x * 5 + y * 3) % 200 + 40 for y in range(160) for x in range(200))
    image = lambda idc, hll, vll, cga, data: tagged(14, [  # noqa: E731
        (2, idc), (3, b"1"), (4, b"SRC"), (5, b"20240101"), (6, hll), (7, vll), (8, b"1"), (9, b"500"),
        (10, b"500"), (11, cga), (12, b"8"), (13, b"2"), (999, data)])
    return (type1([(2, "00"), (9, "01"), (14, "01"), (14, "02"), (14, "03")])
            + tagged(2, [(2, b"00"), (30, b"<script>document.title='PWNED'</script><b>DOE</b>")])
            + tagged(9, [(2, b"01"), (3, b"1"), (4, b"S"), (8, b"%04d%04d" % (508, 406)),
                         (9, b"%04d%04d" % (610, 203)), (10, b"6"), (11, b"0"), (12, RS.join(mrc)),
                         (331, efs)])
            + image(b"01", b"200", b"160", b"NONE", finger)
            + image(b"02", b"32", b"20", b"PNG", png_gray(32, 24))
            + image(b"03", b"100", b"100", b"WSQ20", b"not a WSQ stream"))


def make_report(source, folder, name):
    page = os.path.join(folder, name)
    done = subprocess.run([CLI, "report", source, page], capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError("trelvo report failed: " + done.stderr)
    return page


def new_driver(width, height=1000):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    profile = tempfile.mkdtemp(prefix="trelvo-chromium-")
    for argument in ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + profile, "--window-size=%d,%d" % (width, height),
                     "--hide-scrollbars", "--force-device-scale-factor=1"]:
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    driver = webdriver.Chrome(service=Service(DRIVER), options=options)
    driver.profile = profile
    return driver


class BrowserTest(unittest.TestCase):
    width = 1400

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="trelvo-report-")
        source = os.path.join(cls.folder, "built.an2")
        with open(source, "wb") as f:
            f.write(built_file())
        cls.page = make_report(source, cls.folder, "built.html")
        cls.driver = new_driver(cls.width)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.driver.profile, ignore_errors=True)
        shutil.rmtree(cls.folder, ignore_errors=True)

    def open(self, page=None, fragment=""):
        d = self.driver
        d.get("about:blank")
        d.get_log("browser")  # drop what an earlier page left
        d.get("file://" + (page or self.page) + fragment)
        d.execute_script("return document.readyState")
        self.wait(lambda: d.find_element(By.TAG_NAME, "body").get_attribute("data-images-loaded"))

    def wait(self, condition, tries=50):
        import time
        for _ in range(tries):
            value = condition()
            if value:
                return value
            time.sleep(0.1)
        self.fail("the page did not get there")

    def console(self):
        return self.driver.get_log("browser")

    def section(self, title):
        for s in self.driver.find_elements(By.CSS_SELECTOR, "section.record"):
            if s.find_element(By.TAG_NAME, "h2").get_attribute("textContent") == title:
                return s
        self.fail("no section " + title)

    def show(self, title):
        link = [a for a in self.driver.find_elements(By.CSS_SELECTOR, "#sidebar a.rec")
                if a.find_element(By.CSS_SELECTOR, ".rt").get_attribute("textContent") == title][0]
        link.click()
        return self.section(title)

    def rect(self, element):
        return self.driver.execute_script(
            "var r = arguments[0].getBoundingClientRect();"
            "return {x: r.left, y: r.top, w: r.width, h: r.height};", element)

    def pixel(self, x, y):
        shot = Image.open(io.BytesIO(self.driver.get_screenshot_as_png())).convert("RGB")
        return shot.getpixel((int(x), int(y)))


class BuiltPage(BrowserTest):
    def test_loads_without_console_message_and_runs_no_injected_script(self):
        self.open()
        self.assertEqual(self.console(), [])
        self.assertNotEqual(self.driver.title, "PWNED")
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "main b"), [])
        self.assertEqual(len(self.driver.find_elements(By.TAG_NAME, "script")), 1)
        # The CSP admits the page's own script and style only, by hash, and no fetch.
        csp = self.driver.find_element(By.CSS_SELECTOR, 'meta[http-equiv="Content-Security-Policy"]')
        policy = csp.get_attribute("content")
        self.assertIn("default-src 'none'", policy)
        self.assertIn("script-src 'sha256-", policy)
        self.assertNotIn("unsafe", policy)

    def test_clicking_a_record_shows_it_alone(self):
        self.open()
        first = self.section("Type-1")
        self.assertTrue(first.is_displayed())
        shown = self.show("Type-14 IDC 1")
        self.assertTrue(shown.is_displayed())
        self.assertFalse(first.is_displayed())
        current = self.driver.find_element(By.CSS_SELECTOR, '#sidebar a[aria-current="true"]')
        self.assertEqual(current.find_element(By.CSS_SELECTOR, ".rt").text, "Type-14 IDC 1")
        # A record that cannot be shown says why in words.
        broken = self.show("Type-14 IDC 3")
        self.assertIn("cannot be shown", broken.find_element(By.CSS_SELECTOR, "p.problem").text)
        self.assertEqual(broken.find_elements(By.TAG_NAME, "img"), [])
        self.assertEqual(self.console(), [])

    def test_zoom_by_buttons_wheel_and_keys_changes_the_rendered_size(self):
        self.open()
        section = self.show("Type-14 IDC 1")
        img = section.find_element(By.CSS_SELECTOR, "figure.viewer img")
        stage = section.find_element(By.CSS_SELECTOR, ".stage")
        # Fitted: a picture smaller than the pane is shown pixel for pixel.
        self.assertEqual(self.rect(img)["w"], 200)
        self.assertEqual(self.rect(img)["h"], 160)
        section.find_element(By.CSS_SELECTOR, 'button[data-zoom="in"]').click()
        w_in = self.rect(img)["w"]
        self.assertAlmostEqual(w_in, 250, delta=1)
        ActionChains(self.driver).scroll_from_origin(ScrollOrigin.from_element(stage), 0, -120).perform()
        w_wheel = self.wait(lambda: self.rect(img)["w"] if self.rect(img)["w"] > w_in + 1 else None)
        self.assertGreater(w_wheel, w_in)
        stage.send_keys("-")
        self.assertLess(self.rect(img)["w"], w_wheel)
        section.find_element(By.CSS_SELECTOR, 'button[data-zoom="one"]').click()
        self.assertEqual(self.rect(img)["w"], 200)
        # Pixel for pixel at 1:1: a screenshot pixel is the picture's pixel.
        r = self.rect(img)
        if Image is not None:
            x, y = 13, 21
            expected = (x * 5 + y * 3) % 200 + 40
            self.assertEqual(self.pixel(r["x"] + x + 0.5, r["y"] + y + 0.5), (expected,) * 3)
        self.assertEqual(self.console(), [])

    def test_minutia_row_and_mark_light_up_together(self):
        self.open()
        section = self.show("Type-9 IDC 1")
        rows = section.find_elements(By.CSS_SELECTOR, "table.minutiae tr[data-m]")
        self.assertEqual(len(rows), 6 + 2)
        marks = section.find_elements(By.CSS_SELECTOR, "svg g.m[data-m]")
        self.assertEqual(len(marks), 6 + 2)
        rows[4].click()
        mark = section.find_element(By.CSS_SELECTOR, 'svg g.m[data-group="r2"][data-m="5"]')
        self.assertIn("hl", mark.get_attribute("class").split())
        self.assertIn("hl", rows[4].get_attribute("class").split())
        self.assertEqual(len(section.find_elements(By.CSS_SELECTOR, ".hl")), 2)
        # The mark sits where the minutia is, and shows the highlight colour.
        img = section.find_element(By.CSS_SELECTOR, "figure.viewer img")
        shape = mark.find_element(By.CSS_SELECTOR, ".shape")
        box, picture = self.rect(shape), self.rect(img)
        scale = picture["w"] / 200
        cx, cy = box["x"] + box["w"] / 2, box["y"] + box["h"] / 2
        self.assertAlmostEqual((cx - picture["x"]) / scale, MINUTIAE_PX[4][0], delta=1.5)
        self.assertAlmostEqual((cy - picture["y"]) / scale, MINUTIAE_PX[4][1], delta=1.5)
        if Image is not None:
            self.assertEqual(self.pixel(cx, cy), (255, 0, 255))
        # Pointing elsewhere leaves the clicked one lit.
        ActionChains(self.driver).move_to_element(self.driver.find_element(By.TAG_NAME, "h1")).perform()
        self.assertIn("hl", mark.get_attribute("class").split())
        # And the other way: pointing at mark 2 lights row 2.
        other = section.find_element(By.CSS_SELECTOR, 'svg g.m[data-group="r2"][data-m="2"] .shape')
        ActionChains(self.driver).move_to_element(other).perform()
        self.assertIn("hl", rows[1].get_attribute("class").split())
        self.assertNotIn("hl", rows[4].get_attribute("class").split())
        self.assertNotIn("hl", mark.get_attribute("class").split())
        # The extended feature set's minutiae have marks of their own.
        efs = section.find_element(By.CSS_SELECTOR, 'svg g.m.efs[data-m="2"]')
        self.assertIn("k-b", efs.get_attribute("class").split())
        self.assertEqual(self.console(), [])

    def test_findings_are_counted_and_link_to_their_field(self):
        self.open()
        counts = self.driver.find_element(By.CSS_SELECTOR, "#findings .counts").text
        # The report's own image findings beside the conformance checks' ones.
        self.assertRegex(counts, r"^1 error, [0-9]+ warnings$")
        link = self.driver.find_element(
            By.XPATH, '//section[@id="findings"]//li[contains(@class,"warning")]'
                      '/a[text()="Type-14 IDC 2, field 14.007"]')
        self.assertEqual(link.text, "Type-14 IDC 2, field 14.007")
        self.assertEqual(self.driver.execute_script("return window.scrollY"), 0)
        link.click()
        row = self.driver.find_element(By.ID, link.get_attribute("href").split("#")[1])
        self.assertTrue(row.is_displayed())
        self.assertIn("target", row.get_attribute("class").split())
        r = self.rect(row)
        height = self.driver.execute_script("return window.innerHeight")
        self.assertGreaterEqual(r["y"], 0)
        self.assertLessEqual(r["y"] + r["h"], height)
        self.assertIn("IMG-SIZE", row.find_element(By.CSS_SELECTOR, "ul.field-findings").text)
        self.assertEqual(self.console(), [])

    def test_codes_show_their_meaning_and_subfields_a_table(self):
        self.open()
        section = self.show("Type-14 IDC 1")
        imp = section.find_element(By.ID, section.get_attribute("id") + "-f3")
        self.assertIn("livescan rolled fingerprint", imp.text)
        fgp = section.find_element(By.ID, section.get_attribute("id") + "-f13")
        self.assertIn("right index finger", fgp.text)
        cnt = self.show("Type-1").find_element(By.ID, "r0-f3")
        self.assertEqual(len(cnt.find_elements(By.CSS_SELECTOR, "table.items tbody tr")), 6)
        self.assertIn("minutiae data", cnt.text)

    def test_nothing_is_fetched_from_the_network(self):
        self.driver.get_log("performance")
        self.open()
        self.show("Type-9 IDC 1")
        self.show("Type-14 IDC 2")
        import json
        urls = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
        page = "file://" + self.page
        self.assertIn(page, urls)
        self.assertGreater(len(urls), 3)
        for url in urls:
            self.assertTrue(url == page or url.startswith("data:"), url[:80])


class NarrowPage(BrowserTest):
    width = 800

    def test_fits_and_links_at_800_pixels(self):
        self.open()
        section = self.show("Type-9 IDC 1")
        figure = section.find_element(By.CSS_SELECTOR, "figure.viewer")
        self.assertLessEqual(self.rect(figure)["x"] + self.rect(figure)["w"], 800)
        self.assertLessEqual(self.driver.execute_script("return document.documentElement.scrollWidth"), 800)
        section.find_elements(By.CSS_SELECTOR, "table.minutiae tr[data-m]")[4].click()
        self.assertIn("hl", section.find_element(By.CSS_SELECTOR, 'svg g.m[data-m="5"]').get_attribute("class"))
        self.assertEqual(self.console(), [])


@unittest.skipUnless(CORPUS and os.path.isdir(CORPUS), "the reference files (../shared/corpus) are absent")
class CorpusPages(BrowserTest):
    def test_slap_fits_the_pane_and_shows_pixel_for_pixel_at_one_to_one(self):
        page = make_report(os.path.join(CORPUS, "type-4-14-slaps.an2"), self.folder, "slaps.html")
        self.open(page)
        section = self.show("Type-4 IDC 1")
        figure = section.find_element(By.CSS_SELECTOR, "figure.viewer")
        img = figure.find_element(By.TAG_NAME, "img")
        fitted = self.rect(img)
        self.assertLessEqual(fitted["w"], self.rect(figure)["w"])
        self.assertLessEqual(fitted["h"], self.driver.execute_script("return window.innerHeight"))
        self.assertAlmostEqual(fitted["w"] / fitted["h"], 1608 / 1000, delta=0.01)
        figure.find_element(By.CSS_SELECTOR, 'button[data-zoom="one"]').click()
        self.assertEqual(self.rect(img)["w"], 1608)
        self.assertEqual(figure.find_element(By.TAG_NAME, "output").text, "100 %")
        self.assertEqual(self.console(), [])

    def test_minutia_five_of_the_reference_record(self):
        page = make_report(os.path.join(CORPUS, "type-9-14-std.an2"), self.folder, "std.html")
        self.open(page)
        section = self.show("Type-9 IDC 1")
        rows = section.find_elements(By.CSS_SELECTOR, "table.minutiae tr[data-m]")
        self.assertEqual(len(rows), 48)
        rows[4].click()
        mark = section.find_element(By.CSS_SELECTOR, 'svg g.m[data-m="5"]')
        ActionChains(self.driver).move_to_element(self.driver.find_element(By.TAG_NAME, "h1")).perform()
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", mark)
        self.assertIn("hl", mark.get_attribute("class").split())
        box = self.rect(mark.find_element(By.CSS_SELECTOR, ".shape"))
        if Image is not None:
            self.assertEqual(self.pixel(box["x"] + box["w"] / 2, box["y"] + box["h"] / 2), (255, 0, 255))
        self.assertEqual(self.console(), [])


def main():
    missing = [name for name, present in [("chromium", CHROMIUM), ("chromedriver (chromium-driver)", DRIVER),
                                          ("python3-selenium", webdriver)] if not present]
    if missing:
        print("skipped: %s absent (scripts/install-deps.sh installs them); the report is not checked "
              "in a browser" % ", ".join(missing))
        return 77
    if not CLI or not os.path.exists(CLI):
        print("TRELVO_CLI does not name the trelvo tool")
        return 1
    result = unittest.main(exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
