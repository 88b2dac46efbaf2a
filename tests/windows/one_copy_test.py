#!/usr/bin/env python3
"""One copy at a time on Windows, under wine with the stand-in runtime (its "stay" scenario), on
the virtual display this script runs on (tools/with-xvfb): trovix.exe installed by its installer,
  - restarted from its page (plugin:process|restart): the old copy ends and one window is back;
  - started a second time: that start ends at once with 0 and there is still one window;
  - updated while it runs (the installer's /S /update): the installer waits for it, replaces it
    and starts it again: one window.
Windows are counted on the X display (wine draws each top-level window as one).
Also the installer's pages as a user clicks through them (installer_pages.exe), kept as PNG in
ARTIFACTS: welcome, finish, and the box that says at once that Trovix runs.

usage: with-xvfb one_copy_test.py PROGRAM RUNTIME_FOLDER WINE_RUN INSTALLER_PAGES ARTIFACTS   (WINEPREFIX set)
"""
import getpass
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests/release"))
from release_test import Release, installer_of, running_programs as running, wait_for  # noqa: E402
KEY = r"HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.velnorr.trovix"
ARGS = None


def windows_path(path) -> str:
    return "Z:" + str(path).replace("/", "\\")


def trovix_windows():
    """The top-level windows titled Trovix on this display."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    return [line for line in tree.splitlines() if '"Trovix":' in line]


class OneCopyTest(unittest.TestCase):
    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp())
        self.prefix = pathlib.Path(os.environ["WINEPREFIX"])
        self.wine_run = ARGS[2]
        # The prefix's server starts afresh on this display: wine's desktop stays where it began.
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], capture_output=True, timeout=60)
        self.wine("reg", "add", KEY, "/v", "EBWebView", "/t", "REG_SZ", "/d", windows_path(ARGS[1]), "/f")
        self.ready = self.work / "ready"
        self.restart = self.work / "restarted"

    def tearDown(self):
        for name in ("close-1", "close-2"):
            (self.work / name).touch()
        programs = self.programs()
        if (programs / "Uninstall.exe").exists():
            self.wine(programs / "Uninstall.exe", "/S")
        self.wine("reg", "delete", UNINSTALL_KEY, "/f")
        self.wine("reg", "delete", KEY, "/v", "EBWebView", "/f")
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], capture_output=True, timeout=60)
        shutil.rmtree(programs, ignore_errors=True)
        shutil.rmtree(self.work, ignore_errors=True)

    def programs(self):
        users = self.prefix / "drive_c/users"
        return users / getpass.getuser() / "AppData/Local/Programs/Trovix"

    def env(self, close):
        return dict(os.environ, TROVIX_FAKE_WEBVIEW_SCENARIO="stay", TROVIX_FAKE_WEBVIEW_LOG=windows_path(self.work / "fake.log"),
                    TROVIX_FAKE_WEBVIEW_READY=windows_path(self.ready),
                    TROVIX_FAKE_WEBVIEW_CLOSE=windows_path(self.work / close),
                    TROVIX_FAKE_WEBVIEW_RESTART=windows_path(self.restart))

    def wine(self, *argv, env=None, timeout=300):
        with tempfile.TemporaryFile("w+") as out:
            done = subprocess.run([self.wine_run, *map(str, argv)], env=env, stdout=out, stderr=subprocess.STDOUT,
                                  stdin=subprocess.DEVNULL, timeout=timeout)
            out.seek(0)
            return done.returncode, out.read()

    def installer(self):
        """An installer of PROGRAM made by make-release."""
        (self.work / "release").mkdir()
        return installer_of(Release(self.work / "release").make("1.6.0", ARGS[0], "https://feed.example")[0], "1.6.0")

    def copies_ready(self):
        return len(self.ready.read_text().split()) if self.ready.exists() else 0

    def test_restart_second_start_and_update_leave_one_window(self):
        installer = self.installer()
        status, said = self.wine(installer, "/S")
        self.assertEqual(status, 0, said)
        program = self.programs() / "trovix.exe"

        # The page asks for a restart: the copy ends and comes back, once.
        first = subprocess.Popen([self.wine_run, str(program), "--no-dialogs"], env=self.env("close-1"),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertTrue(wait_for(lambda: self.copies_ready() == 1), "no copy came back after the restart")
        self.assertTrue(self.restart.exists(), "the page did not ask for the restart")
        self.assertEqual(first.wait(timeout=180), 0, "the copy that restarted")
        self.assertEqual(len(trovix_windows()), 1, trovix_windows())

        # A second start hands over to the running copy and ends.
        begun = time.monotonic()
        status, said = self.wine(program, "--no-dialogs", env=self.env("close-1"), timeout=120)
        second = time.monotonic() - begun
        self.assertEqual(status, 0, said)
        self.assertIn("already running", said)
        self.assertEqual(self.copies_ready(), 1, "the second start showed a window of its own")
        self.assertEqual(len(trovix_windows()), 1, trovix_windows())

        # The update's installer waits for the running copy, replaces it and starts it again.
        update = subprocess.Popen([self.wine_run, str(installer), "/S", "/update"], env=self.env("close-2"),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertTrue(wait_for(lambda: running("Trovix_1.6.0_x64-setup.exe")), "the installer did not start")
        (self.work / "close-1").touch()  # the user closes the old copy
        self.assertEqual(update.wait(timeout=180), 0, "the installer")
        self.assertTrue(wait_for(lambda: self.copies_ready() == 2), "the program did not start after the update")
        self.assertTrue(wait_for(lambda: len(trovix_windows()) == 1), trovix_windows())
        (self.work / "close-2").touch()
        self.assertTrue(wait_for(lambda: not trovix_windows()), "the window did not close")
        print(f"\nunder wine: a second start ended after {second:.1f} s", file=sys.stderr)


    def test_the_installers_pages_as_a_user_clicks_through_them(self):
        installer = self.installer()
        shots = self.work / "shots"
        shots.mkdir()
        status, said = self.wine(ARGS[3], windows_path(installer), windows_path(shots))
        print(said, file=sys.stderr)
        self.assertEqual(status, 0, said)
        self.assertIn("welcome: Trovix 1.6.0 Setup", said)
        program = self.programs() / "trovix.exe"
        self.assertTrue(program.exists(), "not installed")
        # Over a running copy (its file held open): the box comes as soon as Install is clicked.
        status, said = self.wine(ARGS[3], windows_path(installer), windows_path(shots), "--running", windows_path(program))
        print(said, file=sys.stderr)
        self.assertEqual(status, 2, said)
        self.assertIn("running box after", said)
        artifacts = pathlib.Path(ARGS[4])
        artifacts.mkdir(parents=True, exist_ok=True)
        for shot in shots.glob("*.bmp"):
            (artifacts / shot.with_suffix(".png").name).write_bytes(bmp_to_png(shot.read_bytes()))
        self.assertTrue((artifacts / "installer-welcome.png").exists())


def bmp_to_png(bmp):
    sys.path.insert(0, str(pathlib.Path(__file__).parent))
    from webview_host_test import bmp_to_png as convert
    return convert(bmp)


if __name__ == "__main__":
    ARGS = sys.argv[1:6]
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(OneCopyTest)
    sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1)
