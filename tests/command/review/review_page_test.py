"""The review page in a real browser (headless Chromium through Selenium):
it loads, names the combed frame, its keys change the verdict and the output
picture, Ctrl+S saves, and a run with the saved file writes the frames the
page showed, byte for byte."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.common.action_chains import ActionChains

sys.path.insert(0, os.path.dirname(__file__))
import review_fixture as fx  # noqa: E402

FRAME_BYTES = 720 * 480 * 3 // 2


def browser(profile):
    """Headless Chromium on a new, empty profile; found on PATH unless
    CADENZO_CHROMIUM and CADENZO_CHROMEDRIVER say where."""
    options = webdriver.ChromeOptions()
    options.binary_location = os.environ.get("CADENZO_CHROMIUM") or shutil.which("chromium") or "chromium"
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                 "--window-size=1400,1000"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = os.environ.get("CADENZO_CHROMEDRIVER") or shutil.which("chromedriver") or "chromedriver"
    return webdriver.Chrome(service=Service(executable_path=driver), options=options)


class ReviewPage(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="cadenzo-page-")
        self.profile = tempfile.mkdtemp(prefix="cadenzo-chromium-")
        self.clip = fx.make_clip(self.folder)
        # Frame 7 is striped; taken whole, it is written combed.
        self.overrides = os.path.join(self.folder, "fixes.csv")
        with open(self.overrides, "w") as f:
            f.write("frame,used\n7,whole\n")
        self.review = fx.Review(["--overrides", self.overrides, self.clip])
        self.driver = browser(self.profile)

    def tearDown(self):
        self.driver.quit()
        status, err = self.review.stop()
        shutil.rmtree(self.folder, ignore_errors=True)
        shutil.rmtree(self.profile, ignore_errors=True)
        self.assertEqual(status, 0, err)

    def status(self, name):
        return self.driver.find_element(By.ID, "status").get_attribute("data-" + name)

    def shown(self, frame, version=None):
        """Waits until the pictures of `frame` (at the state `version`) are shown."""
        def ready():
            pictures = self.driver.find_element(By.ID, "pictures")
            return pictures.get_attribute("data-frame") == str(frame) and (
                version is None or pictures.get_attribute("data-version") == str(version))
        fx.wait_for(ready, what="frame %d shown" % frame)

    def press(self, keys):
        ActionChains(self.driver).send_keys(keys).perform()

    def version(self):
        return self.driver.execute_script("return st.version")

    def test_find_fix_save_and_run(self):
        d = self.driver
        d.get(self.review.url)
        fx.wait_for(lambda: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "1", what="the page")
        self.assertIn("telecined.y4m", d.find_element(By.ID, "title").text)
        # The problems list names the combed frame; going to it shows it.
        problems = d.find_elements(By.CSS_SELECTOR, "#problems li")
        combed = [p for p in problems if p.find_element(By.CLASS_NAME, "kind").text == "combed"]
        self.assertEqual(len(combed), 1, [p.text for p in problems])
        self.assertIn("frame 7 ", combed[0].text)
        self.press("n")
        self.shown(7)
        self.assertEqual((self.status("used"), self.status("kept")), ("whole", "kept"))
        _, before = self.review.get("/api/picture?frame=7&kind=output&fmt=png")

        # s: the verdict turns striped, the output picture changes, the
        # problem is gone; a second page sees the same.
        version = self.version()
        self.press("s")
        fx.wait_for(lambda: self.version() > version, what="the edit")
        self.shown(7, self.version())
        self.assertEqual(self.status("used"), "striped")
        _, after = self.review.get("/api/picture?frame=7&kind=output&fmt=png")
        self.assertNotEqual(before, after)
        fx.wait_for(lambda: not [p for p in d.find_elements(By.CSS_SELECTOR, "#problems li .kind")
                                 if p.text == "combed"], what="the combed frame gone")
        first = d.current_window_handle
        d.switch_to.new_window("tab")
        d.get(self.review.url)
        fx.wait_for(lambda: d.execute_script("return st && st.forcedFrames.length") == 1, what="the second page")
        self.assertEqual(d.execute_script("return st.forcedFrames"), [[7, 1, -1]])
        d.close()
        d.switch_to.window(first)

        # d drops the frame and u undoes it; 2 forces the group's phase.
        version = self.version()
        self.press("d")
        fx.wait_for(lambda: self.status("kept") == "dropped", what="dropped")
        self.assertEqual(self.review.get("/api/planes?frame=7")[0], 404)
        self.press("u")
        fx.wait_for(lambda: self.status("kept") == "kept", what="the undo")
        self.press(Keys.ARROW_RIGHT * 5)
        self.shown(12)
        self.press("3")
        fx.wait_for(lambda: "phase 2 [forced]" in d.find_element(By.ID, "status").text, what="the phase")
        self.assertEqual(self.status("kept"), "dropped")  # frame 12 is the group's third: redundant at phase 2
        self.press(Keys.HOME)
        self.shown(0)
        self.press(Keys.END)
        self.shown(39)
        goto = d.find_element(By.ID, "goto")
        goto.click()
        goto.clear()
        goto.send_keys("21" + Keys.ENTER)
        self.shown(21)

        # Ctrl+S writes the file, which a run reads back.
        ActionChains(d).key_down(Keys.CONTROL).send_keys("s").key_up(Keys.CONTROL).perform()
        fx.wait_for(lambda: not d.execute_script("return st.unsaved"), what="the save")
        with open(self.overrides) as f:
            saved = f.read()
        self.assertEqual(saved, "frame,used,output,group,phase\n7,striped,,,\n,,,2,2\n")
        out = os.path.join(self.folder, "out.y4m")
        subprocess.run([fx.COMMAND, "-q", "--overrides", self.overrides, self.clip, out], check=True)
        written = fx.y4m_frames(out, FRAME_BYTES)
        state = d.execute_script("return st")
        previewed = []
        for frame, bits in enumerate(state["bits"]):
            status, planes = self.review.get("/api/planes?frame=%d" % frame)
            self.assertEqual(status, 200 if bits & 8 else 404, frame)
            if status == 200:
                previewed.append(planes)
        self.assertEqual(len(previewed), len(written))
        for k, (shown, run) in enumerate(zip(previewed, written)):
            self.assertTrue(shown == run, "output frame %d differs" % k)

        # How long a step takes to show its pictures, for the notes.
        d.execute_script("window.cadenzoStepMs = []")
        for _ in range(10):
            self.press(Keys.ARROW_RIGHT)
        self.shown(31)
        steps = d.execute_script("return window.cadenzoStepMs")
        print("steps shown in ms: " + ", ".join("%.0f" % s for s in steps), file=sys.stderr)
        shot = os.environ.get("CADENZO_SCREENSHOT")
        if shot:
            d.save_screenshot(shot)


if __name__ == "__main__":
    unittest.main()
