#!/usr/bin/env python3
"""The release loop on Windows, under wine, as a user meets it.

usage: release_test.py MakeReleaseTest
       release_test.py WindowsUpdateTest --program trovix.exe --driver update_driver.exe --idle idle_program.exe
                       --prefix WINEPREFIX
       release_test.py WindowsSignedReleaseTest --program trovix.exe --prefix WINEPREFIX

MakeReleaseTest: tools/release/make-release makes an installer, its signature (whose trusted
comment names the version and platform) and the feed's manifest, and refuses what it cannot
release. WindowsUpdateTest: 1.6.0 is installed silently; the program's updater (driven by
update_driver.exe, the Windows program having no window yet) finds 1.6.1 on a local HTTPS feed
made by make-release, checks it and starts its installer, which waits for the running copy to
end, replaces 1.6.0 and starts the program again; a tampered installer, a rollback and other platforms' releases install nothing;
the uninstaller removes the program, its shortcut and its uninstall entry. Prints the figures.
WindowsSignedReleaseTest: with a throwaway code-signing certificate (made once), the installer,
the trovix.exe it installs and the uninstaller it writes carry Authenticode signatures that
osslsigncode verifies against that certificate.
"""
import argparse
import base64
import getpass
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
MAKE_RELEASE = ROOT / "tools/release/make-release"
SERVER = ROOT / "tests/analytics/https_server.py"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.velnorr.trovix"
MANIFEST_PATH = "/storage/v1/object/public/plugin-installers/trovix/latest/latest.json"
CHANGELOG = """# notes

## 1.6.2

- **Later.**

## 1.6.1

A summary line.

- **Lights** on the pad.

## 1.6.0

- **Pitch bend**.
"""
ARGS = None


def wait_for(what, seconds=300):
    """Whether `what` came true; the limit only ends a wait for what never comes (a busy machine
    stretches every step of ours, under wine all the more)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if what():
            return True
        time.sleep(0.1)
    return False


def running_programs(name):
    """Whether a process whose command line holds `name` runs (wine's programs are processes here)."""
    for cmdline in pathlib.Path("/proc").glob("[0-9]*/cmdline"):
        try:
            if name.encode() in cmdline.read_bytes():
                return True
        except OSError:
            pass
    return False


class Release:
    """A key pair and make-release, in a folder of the test's own."""

    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        self.secret, self.public = self.folder / "key.sec", self.folder / "key.pub"
        subprocess.run(["minisign", "-G", "-W", "-p", self.public, "-s", self.secret], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        self.changelog = self.folder / "CHANGELOG.md"
        self.changelog.write_text(CHANGELOG)

    def make(self, version, program, server, check=True, extra=()):
        out = self.folder / ("out-" + version)
        result = subprocess.run([sys.executable, MAKE_RELEASE, "--version", version, "--secret-key", self.secret,
                                 "--program", program, "--server", server, "--out", out,
                                 "--changelog", self.changelog, *extra], capture_output=True, text=True)
        if check:
            assert result.returncode == 0, result.stderr
        return out, result

    def sign(self, file, comment):
        signature = self.folder / "other.minisig"
        subprocess.run(["minisign", "-S", "-s", self.secret, "-m", file, "-x", signature, "-t", comment],
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        return base64.b64encode(signature.read_bytes()).decode()


def installer_of(out, version):
    return out / "trovix" / version / f"Trovix_{version}_x64-setup.exe"


def manifest_of(out):
    return json.loads((out / "trovix/latest/latest.json").read_text())


class MakeReleaseTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.release = Release(self.dir.name)
        self.program = pathlib.Path(self.dir.name) / "trovix.exe"
        self.program.write_bytes(os.urandom(50000))

    def tearDown(self):
        self.dir.cleanup()

    def test_one_folder_holds_the_installer_its_signature_and_the_manifest(self):
        out, _ = self.release.make("1.6.1", self.program, "https://feed.example")
        installer = installer_of(out, "1.6.1")
        self.assertTrue(installer.read_bytes().startswith(b"MZ"))
        signature = pathlib.Path(str(installer) + ".minisig")
        text = signature.read_text()
        self.assertIn("trusted comment: file:Trovix_1.6.1_x64-setup.exe version:1.6.1 platform:windows-x86_64\n", text)
        subprocess.run(["minisign", "-V", "-q", "-p", self.release.public, "-m", installer, "-x", signature],
                       check=True)
        manifest = manifest_of(out)
        self.assertEqual(set(manifest), {"version", "notes", "pub_date", "platforms"})
        self.assertEqual(manifest["version"], "1.6.1")
        self.assertEqual(manifest["notes"], "A summary line.\n\n- **Lights** on the pad.")
        self.assertRegex(manifest["pub_date"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual(manifest["platforms"], {"windows-x86_64": {
            "url": "https://feed.example/storage/v1/object/public/plugin-installers/trovix/1.6.1/"
                   "Trovix_1.6.1_x64-setup.exe",
            "signature": base64.b64encode(signature.read_bytes()).decode()}})

    def test_what_cannot_be_released_is_refused(self):
        cases = [
            ("v1.6.1", "https://feed.example", "not a version"),
            ("1.6", "https://feed.example", "not a version"),
            # What the updater would refuse, leaving every installed copy's check failing.
            ("1.7.0-beta.01", "https://feed.example", "not a version"),
            ("1.6.1+build.5", "https://feed.example", "not a version"),
            ("1.6.10000000000000000000", "https://feed.example", "not a version"),
            ("1.7.0", "https://feed.example", "has no entry \"## 1.7.0\""),
            ("1.6.1", "http://feed.example", "must read https://name"),
            ("1.6.1", "https://feed.example/path", "must read https://name"),
        ]
        for version, server, error in cases:
            out, result = self.release.make(version, self.program, server, check=False)
            self.assertNotEqual(result.returncode, 0, version)
            self.assertIn(error, result.stderr, version)
            self.assertFalse((out / "trovix/latest/latest.json").exists(), version)


class Wine:
    """Programs in the build's wine prefix, and what a user of it sees."""

    def __init__(self, prefix):
        self.prefix = pathlib.Path(prefix)
        self.env = dict(os.environ, WINEPREFIX=str(self.prefix))
        user = self.prefix / "drive_c/users" / getpass.getuser()
        self.programs = user / "AppData/Local/Programs/Trovix"
        self.shortcut = user / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Trovix.lnk"
        self.config = user / "AppData/Roaming/com.velnorr.trovix"

    def run(self, *argv, timeout=300):
        # Output into a file, not a pipe: the programs a program starts under wine keep its
        # output open, so a pipe would not end with the program.
        with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
            result = subprocess.run([str(ROOT / "tools/wine-run"), *map(str, argv)], env=self.env, stdout=out,
                                    stderr=err, timeout=timeout, stdin=subprocess.DEVNULL)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(result.args, result.returncode, out.read(), err.read())

    def uninstall_entry(self):
        """The uninstall entry's values, {} when there is none."""
        result = self.run("reg", "query", UNINSTALL_KEY)
        values = {}
        for line in result.stdout.splitlines():
            parts = line.split(None, 2)
            if len(parts) == 3 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2].strip()
        return values

    def version(self):
        return self.uninstall_entry().get("DisplayVersion")


class WindowsUpdateTest(unittest.TestCase):
    def setUp(self):
        for tool in ("makensis", "minisign"):
            if not shutil.which(tool):
                self.fail(f"{tool} is not installed (Debian packages nsis, minisign)")
        self.dir = tempfile.TemporaryDirectory()
        self.folder = pathlib.Path(self.dir.name)
        self.wine = Wine(ARGS.prefix)
        self.release = Release(self.folder / "release")
        (self.folder / "release").mkdir(exist_ok=True)
        self.serving = self.folder / "server"
        self.serving.mkdir()
        log = open(self.folder / "server.log", "w")
        self.server = subprocess.Popen([sys.executable, SERVER, self.serving], stdout=log, stderr=log,
                                       stdin=subprocess.DEVNULL)
        self.assertTrue(wait_for(lambda: (self.serving / "port").exists() or self.server.poll() is not None)
                        and (self.serving / "port").exists(), "the HTTPS server did not start")
        self.host = "https://127.0.0.1:" + (self.serving / "port").read_text()
        self.remove_installed()

    def tearDown(self):
        self.remove_installed()
        self.server.kill()
        self.server.wait()
        self.dir.cleanup()

    def remove_installed(self):
        """Leaves no copy of an earlier run behind in the shared prefix."""
        if (self.wine.programs / "Uninstall.exe").exists():
            self.wine.run(self.wine.programs / "Uninstall.exe", "/S")
            wait_for(lambda: not self.wine.programs.exists())
        self.wine.run("reg", "delete", UNINSTALL_KEY, "/f")
        shutil.rmtree(self.wine.programs, ignore_errors=True)
        shutil.rmtree(self.wine.config, ignore_errors=True)

    def serve(self, out, manifest=None, installer_from=None):
        files = self.serving / "files"
        shutil.rmtree(files, ignore_errors=True)
        files.mkdir()
        for installer in (out / "trovix").glob("*/*.exe"):
            shutil.copy(installer, files / installer.name)
        if installer_from:
            for installer in (installer_from / "trovix").glob("*/*.exe"):
                shutil.copy(installer, files / installer.name)
        (files / "latest.json").write_text(json.dumps(manifest or manifest_of(out)))

    def update(self, current):
        """Runs the program's updater against the feed: (exit status, output)."""
        result = self.wine.run(ARGS.driver, self.host + MANIFEST_PATH, base64.b64encode(self.release.public.read_bytes()).decode(),
                               "Z:" + str(self.serving / "ca.pem"), current)
        return result.returncode, result.stdout + result.stderr

    def test_install_update_refusals_and_uninstall(self):
        releases = {v: self.release.make(v, ARGS.program, self.host)[0] for v in ("1.6.0", "1.6.1", "1.6.2")}
        size = installer_of(releases["1.6.1"], "1.6.1").stat().st_size

        # A silent install of 1.6.0: the program, its shortcut and its uninstall entry; not started.
        begun = time.monotonic()
        installed = self.wine.run(installer_of(releases["1.6.0"], "1.6.0"), "/S")
        install_time = time.monotonic() - begun
        self.assertEqual(installed.returncode, 0, installed.stderr)
        self.assertEqual((self.wine.programs / "trovix.exe").read_bytes(), pathlib.Path(ARGS.program).read_bytes())
        self.assertTrue((self.wine.programs / "Uninstall.exe").exists())
        self.assertTrue((self.wine.programs / "trovix.ico").exists())
        self.assertTrue(self.wine.shortcut.exists())
        entry = self.wine.uninstall_entry()
        self.assertEqual(entry.get("DisplayVersion"), "1.6.0", entry)
        self.assertEqual(entry.get("DisplayName"), "Trovix")
        self.assertIn(r"AppData\Local\Programs\Trovix\Uninstall.exe", entry.get("QuietUninstallString", ""))
        self.assertTrue(entry.get("QuietUninstallString", "").endswith("/S"), entry)
        self.assertTrue(entry.get("DisplayIcon", "").endswith("trovix.ico"), entry)
        self.assertFalse(self.wine.config.exists(), "a silent install without /update started the program")

        # A copy still running (the idle program in its place, as the Windows program has no
        # window to keep it running yet) holds the update back until it ends.
        shutil.copy(ARGS.idle, self.wine.programs / "trovix.exe")
        running = subprocess.Popen([str(ROOT / "tools/wine-run"), str(self.wine.programs / "trovix.exe")],
                                   env=self.wine.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (running.kill(), running.wait()))
        self.assertTrue(wait_for(lambda: running_programs("Trovix\\trovix.exe") or running_programs("Trovix/trovix.exe")), "the old copy did not start")

        # The updater of 1.6.0 finds 1.6.1, verifies it and starts its installer, which installs
        # it and starts the program again (the program's first start makes its mapping file).
        self.serve(releases["1.6.1"])
        begun = time.monotonic()
        status, output = self.update("1.6.0")
        self.assertEqual(status, 0, output)
        self.assertTrue(wait_for(lambda: running_programs("trovix-update.exe")), "no installer runs")
        time.sleep(2)  # the installer's wait, not a wait for an event: nothing may change meanwhile
        self.assertTrue(running_programs("trovix-update.exe"), "the installer did not wait for the running copy")
        self.assertEqual(self.wine.version(), "1.6.0")
        running.kill()
        running.wait()
        self.assertTrue(wait_for(lambda: self.wine.version() == "1.6.1"), "1.6.1 was not installed")
        self.assertEqual((self.wine.programs / "trovix.exe").read_bytes(), pathlib.Path(ARGS.program).read_bytes())
        self.assertTrue(wait_for(lambda: (self.wine.config / "mapping.json").exists()),
                        "the program was not started after the update")
        update_time = time.monotonic() - begun

        # Nothing else installs: each leaves 1.6.1 and starts nothing.
        shutil.rmtree(self.wine.config)
        v162 = releases["1.6.2"]
        tampered = self.folder / "tampered"
        shutil.copytree(v162, tampered)
        data = bytearray(installer_of(tampered, "1.6.2").read_bytes())
        data[len(data) // 2] ^= 1
        installer_of(tampered, "1.6.2").write_bytes(bytes(data))
        rollback = manifest_of(v162)
        rollback["platforms"] = manifest_of(releases["1.6.0"])["platforms"]
        linux_only = manifest_of(v162)
        linux_only["platforms"] = {"linux-x86_64": linux_only["platforms"]["windows-x86_64"]}
        signed_for_linux = manifest_of(v162)
        signed_for_linux["platforms"]["windows-x86_64"]["signature"] = self.release.sign(
            installer_of(v162, "1.6.2"), "version:1.6.2 platform:linux-x86_64")
        cases = [
            ("a tampered installer", tampered, None, 1, "the signature does not match the file"),
            ("an older signed installer offered as 1.6.2", v162, rollback, 1, "the signature is for version 1.6.0"),
            ("a manifest for another platform only", v162, linux_only, 3, "no update"),
            ("another platform's signature", v162, signed_for_linux, 1, "is for linux-x86_64, not windows-x86_64"),
        ]
        for what, out, manifest, expected, text in cases:
            self.serve(out, manifest, installer_from=releases["1.6.0"])
            status, output = self.update("1.6.1")
            self.assertEqual(status, expected, f"{what}: {output}")
            self.assertIn(text, output, what)
            self.assertEqual(self.wine.version(), "1.6.1", what)
            self.assertFalse(self.wine.config.exists(), what)

        # The uninstaller removes the program, its shortcut and its entry.
        begun = time.monotonic()
        removed = self.wine.run(self.wine.programs / "Uninstall.exe", "/S")
        self.assertEqual(removed.returncode, 0, removed.stderr)
        self.assertTrue(wait_for(lambda: not self.wine.programs.exists()), list(self.wine.programs.glob("*")))
        uninstall_time = time.monotonic() - begun
        self.assertFalse(self.wine.shortcut.exists())
        self.assertEqual(self.wine.uninstall_entry(), {})

        print(f"\ninstaller {size} bytes; under wine: silent install {install_time:.1f} s, update from the check to "
              f"the program started again {update_time:.1f} s, silent uninstall {uninstall_time:.1f} s", file=sys.stderr)


class WindowsSignedReleaseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # One throwaway certificate for the whole class: a self-signed code-signing one.
        cls.dir = tempfile.TemporaryDirectory()
        folder = pathlib.Path(cls.dir.name)
        cls.certificate, key, cls.pfx, cls.password = (folder / "cert.pem", folder / "key.pem", folder / "cert.pfx",
                                                        folder / "password")
        cls.password.write_text("throwaway")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                        cls.certificate, "-days", "2", "-subj", "/CN=Quellberg test signing",
                        "-addext", "extendedKeyUsage=codeSigning", "-addext", "keyUsage=digitalSignature"],
                       check=True, capture_output=True)
        subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cls.certificate, "-out", cls.pfx,
                        "-passout", f"file:{cls.password}"], check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def setUp(self):
        for tool in ("makensis", "minisign", "osslsigncode", "openssl"):
            if not shutil.which(tool):
                self.fail(f"{tool} is not installed (Debian packages nsis, minisign, osslsigncode, openssl)")
        self.work = tempfile.TemporaryDirectory()
        self.wine = Wine(ARGS.prefix)
        WindowsUpdateTest.remove_installed(self)

    def tearDown(self):
        WindowsUpdateTest.remove_installed(self)
        self.work.cleanup()

    def verified(self, file):
        """osslsigncode's verdict on `file` against the throwaway certificate."""
        result = subprocess.run(["osslsigncode", "verify", "-CAfile", self.certificate, "-in", file],
                                capture_output=True, text=True)
        return result.returncode == 0 and "Signature verification: ok" in result.stdout, result.stdout + result.stderr

    def test_the_installer_the_program_and_the_uninstaller_are_signed(self):
        release = Release(self.work.name)
        out, _ = release.make("1.6.1", ARGS.program, "https://feed.example",
                              extra=("--certificate", self.pfx, "--certificate-password", self.password))
        installer = installer_of(out, "1.6.1")
        ok, said = self.verified(installer)
        self.assertTrue(ok, said)
        self.assertIn("/CN=Quellberg test signing", said)
        # The minisign signature covers the installer as signed.
        subprocess.run(["minisign", "-V", "-q", "-p", release.public, "-m", installer], check=True)
        self.assertFalse(self.verified(ARGS.program)[0], "the program built was signed in place")

        installed = self.wine.run(installer, "/S")
        self.assertEqual(installed.returncode, 0, installed.stderr)
        for file in ("trovix.exe", "Uninstall.exe"):
            ok, said = self.verified(self.wine.programs / file)
            self.assertTrue(ok, f"{file}: {said}")

        # Without a certificate nothing is Authenticode-signed.
        plain, result = release.make("1.6.1", ARGS.program, "https://feed.example")
        self.assertIn("not Authenticode-signed", result.stdout)
        self.assertFalse(self.verified(installer_of(plain, "1.6.1"))[0])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("group")
    parser.add_argument("--program")
    parser.add_argument("--driver")
    parser.add_argument("--prefix")
    parser.add_argument("--idle")
    ARGS = parser.parse_args()
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(globals()[ARGS.group])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
