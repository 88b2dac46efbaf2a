#!/usr/bin/env python3
"""The set-up script ./dev run against stand-in package, build and pkg-config tools (stand_in.py):
what it installs, when it builds SDL and the Windows libraries, and that every failure ends it with one line
and a non-zero exit; and tools/run-app, which ./dev run ends in, with a stand-in program.
$TROVIX_DEV names another script to test than the repository's ./dev."""
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RUN_APP = os.path.join(HERE, "..", "..", "tools", "run-app")
DEV = os.path.abspath(os.environ.get("TROVIX_DEV", os.path.join(HERE, "..", "..", "dev")))
TOOLS = ["dpkg-query", "apt-get", "cmake", "pkg-config", "sudo", "ldconfig", "autoreconf", "make", "ctest",
         "wineserver"]


def packages(name):
    """A package list of the script, e.g. packages("RUN_PACKAGES")."""
    with open(DEV) as f:
        return re.search(rf'^{name}=\((.*?)\)', f.read(), re.M | re.S).group(1).split()


def windows_stamp():
    """What the script writes beside the Windows libraries it built."""
    with open(DEV) as f:
        script = f.read()
    sdl = re.search(r'^SDL_VERSION=(\S+)', script, re.M).group(1)
    return re.search(r'^WINDOWS_DEPS="(.*)"', script, re.M).group(1).replace("$SDL_VERSION", sdl)


class Run:
    """One run of the script in a scratch folder, with what each stand-in was called with."""

    def __init__(self, test, command="setup", dpkg=None, every_package_unknown=False, sdl=None, fail="",
                 windows=True, node=None):
        scratch = tempfile.TemporaryDirectory(prefix="dev-test-")
        test.addCleanup(scratch.cleanup)
        root = scratch.name
        bin_dir, self.prefix, self.windows, self.sources, self.tmp = (
            os.path.join(root, d) for d in ("bin", "prefix", "windows", "sources.list.d", "tmp"))
        for d in (bin_dir, self.windows, self.sources, self.tmp):
            os.makedirs(d)
        # True: the Windows libraries are built; else the stamp they carry, or none.
        if windows:
            with open(os.path.join(self.windows, "trovix-deps"), "w") as f:
                f.write((windows_stamp() if windows is True else windows) + "\n")
        for tool in TOOLS:
            path = os.path.join(bin_dir, tool)
            with open(path, "w") as f:
                f.write(f'#!/bin/sh\nexec "{sys.executable}" "{HERE}/stand_in.py" {tool} "$@"\n')
            os.chmod(path, 0o755)
        if node:  # a Node.js of this version instead of the machine's
            path = os.path.join(bin_dir, "node")
            with open(path, "w") as f:
                f.write(f'#!/bin/sh\necho {node}\n')
            os.chmod(path, 0o755)
        if sdl:
            os.makedirs(os.path.join(self.prefix, "lib", "pkgconfig"))
            with open(os.path.join(self.prefix, "lib", "pkgconfig", "sdl3.pc"), "w") as f:
                f.write(f"Name: sdl3\nVersion: {sdl}\n")
        log = os.path.join(root, "calls.jsonl")
        env = {k: v for k, v in os.environ.items() if k not in ("CI", "PKG_CONFIG_PATH")}
        env.update(PATH=bin_dir + os.pathsep + env["PATH"], TMPDIR=self.tmp, FAKE_LOG=log, FAKE_ROOT=root,
                   FAKE_DPKG=json.dumps(dpkg or {}), FAKE_FAIL=fail,
                   FAKE_DPKG_DEFAULT="unknown" if every_package_unknown else "",
                   TROVIX_SDL_PREFIX=self.prefix, TROVIX_WINDOWS_PREFIX=self.windows,
                   TROVIX_APT_SOURCES=self.sources, TROVIX_WINESERVER=os.path.join(bin_dir, "wineserver"))
        # No clock here: CTest limits the processor time the group spends (tests/support/work_limit.py).
        done = subprocess.run(["bash", DEV, command], env=env, capture_output=True, text=True,
                              stdin=subprocess.DEVNULL)
        self.status, self.stderr = done.returncode, done.stderr
        self.calls = []
        if os.path.exists(log):
            with open(log) as f:
                self.calls = [json.loads(line) for line in f]

    def of(self, tool):
        return [c[1:] for c in self.calls if c[0] == tool]

    def apt(self):
        """Each apt-get call as its verb and the words after it, options left out."""
        out = []
        for args in self.of("apt-get"):
            words, skip = [], False
            for a in args:
                if skip or a.startswith("-"):
                    skip = a == "-o"
                    continue
                words.append(a)
            out.append(words)
        return out

    def errors(self):
        return [line for line in self.stderr.splitlines() if line.startswith("[dev] error:")]

    def asked_dpkg_about(self):
        return [a for a in self.of("dpkg-query")[0] if not a.startswith("-")]

    def describe(self):
        return f"exit {self.status}\nstderr:\n{self.stderr}\ncalls:\n" + "\n".join(map(str, self.calls))


class PackagesTest(unittest.TestCase):
    def test_installs_exactly_the_missing_packages_in_one_update_and_one_install(self):
        unknown, removed, held = None, "deinstall ok config-files", "hold ok installed"
        cases = [
            ("all installed", {"cmake": held}, False, []),
            ("some missing", {"libgtest-dev": unknown, "jackd2": unknown, "minisign": removed, "cmake": held},
             False, ["libgtest-dev", "jackd2", "minisign"]),
            ("fresh machine", {}, True, "all"),
        ]
        for label, dpkg, every_unknown, missing in cases:
            with self.subTest(label):
                run = Run(self, dpkg=dpkg, every_package_unknown=every_unknown, sdl="3.2.10")
                self.assertEqual(run.status, 0, run.describe())
                if missing == "all":
                    missing = run.asked_dpkg_about()
                    self.assertIn("librtmidi-dev", missing)
                # In the order the script lists them, so that librtmidi and JACK 2 go in together.
                expected = [["update"], ["install"] + sorted(missing, key=run.asked_dpkg_about().index)]
                self.assertEqual(run.apt(), expected if missing else [], run.describe())

    def test_run_installs_and_builds_only_the_program(self):
        # Stopped at the build, before the window would open.
        run = Run(self, "run", every_package_unknown=True, sdl="3.2.10", windows=None, fail="cmake --build")
        self.assertEqual(run.apt(), [["update"], ["install"] + packages("RUN_PACKAGES")], run.describe())
        for tool in ("wine64", "chromium", "webkit2gtk-driver", "g++-mingw-w64-x86-64", "libgtest-dev"):
            self.assertNotIn(tool, run.apt()[1])
        self.assertEqual(run.of("make"), [], "the Windows libraries were built")
        configure, build = run.of("cmake")
        self.assertIn("-DTROVIX_TESTS=OFF", configure)
        self.assertEqual(build[build.index("--target") + 1], "trovix", run.describe())

    def test_node_is_checked_before_anything_is_installed(self):
        for node in ("v18.19.0", "v20.18.3"):
            with self.subTest(node=node):
                run = Run(self, "test", every_package_unknown=True, node=node)
                self.assertNotEqual(run.status, 0, run.describe())
                self.assertEqual(len(run.errors()), 1, run.describe())
                self.assertIn(f"Node.js 20.19 or later with npm (found: node {node}", run.errors()[0])
                self.assertIn("install Node.js", run.errors()[0])
                self.assertEqual([c[0] for c in run.calls], [], run.describe())


class SdlTest(unittest.TestCase):
    def test_builds_sdl_from_the_source_package_unless_the_right_version_is_installed(self):
        for installed in ("3.2.10", "3.1.6", None):
            with self.subTest(installed=installed):
                run = Run(self, sdl=installed)
                self.assertEqual(run.status, 0, run.describe())
                if installed == "3.2.10":
                    self.assertEqual(run.of("cmake"), [], run.describe())
                    self.assertEqual(run.apt(), [], run.describe())
                    continue
                self.assertEqual(run.apt(), [["update"], ["source", "libsdl3=3.2.10+ds-1"]], run.describe())
                with open(os.path.join(run.sources, "trovix-trixie-src.sources")) as f:
                    self.assertIn("Types: deb-src", f.read())
                configure, build, install = run.of("cmake")
                self.assertTrue(configure[configure.index("-S") + 1].endswith("/SDL3-3.2.10"), configure)
                self.assertIn(f"-DCMAKE_INSTALL_PREFIX={run.prefix}", configure)
                self.assertEqual((build[0], install[0]), ("--build", "--install"))
                self.assertEqual(len(run.of("ldconfig")), 1)
                self.assertEqual(os.listdir(run.tmp), [], "the scratch folder is left behind")


class WindowsLibrariesTest(unittest.TestCase):
    def test_builds_the_windows_libraries_unless_their_stamp_names_these(self):
        for stamp in (True, "SDL 3.1.6, GoogleTest", None):
            with self.subTest(stamp=stamp):
                run = Run(self, sdl="3.2.10", windows=stamp)
                self.assertEqual(run.status, 0, run.describe())
                if stamp is True:
                    self.assertEqual((run.apt(), run.of("cmake"), run.of("make")), ([], [], []), run.describe())
                    continue
                self.assertEqual(run.apt(), [["update"], ["source", "libsdl3=3.2.10+ds-1", "brotli/trixie",
                                                          "libsodium/trixie"]], run.describe())
                configures = [c for c in run.of("cmake") if "-S" in c]
                sources = [os.path.basename(c[c.index("-S") + 1]) for c in configures]
                self.assertEqual(sources, ["libsdl3", "googletest", "brotli"], run.describe())
                for c in configures:
                    self.assertIn(f"-DCMAKE_INSTALL_PREFIX={run.windows}", c)
                    self.assertTrue(any(a.endswith("/cmake/mingw-w64.cmake") for a in c), c)
                self.assertEqual(len(run.of("autoreconf")), 1, run.describe())
                self.assertIn(["install"], run.of("make"), run.describe())
                with open(os.path.join(run.windows, "trovix-deps")) as f:
                    self.assertEqual(f.read().strip(), windows_stamp())
                self.assertTrue(os.path.isdir(os.path.join(run.windows, "include", "nlohmann")))
                self.assertEqual(os.listdir(run.tmp), [], "the scratch folder is left behind")


class TestCommandTest(unittest.TestCase):
    def test_both_suites_run_and_each_failure_is_reported(self):
        cases = [  # failing call, the error line names
            ("", None),
            ("ctest --preset default", "the default build's tests failed"),
            ("ctest --preset windows", "the windows build's tests failed"),
            ("ctest", "the default build's tests and the windows build's tests failed"),
            ("cmake --build --preset windows", "the windows build failed"),
        ]
        for fail, says in cases:
            with self.subTest(fail=fail):
                # The stand-in fails every call that holds all the words: "ctest" alone fails both suites.
                run = Run(self, "test", sdl="3.2.10", fail=fail)
                suites = [c[c.index("--preset") + 1] for c in run.of("ctest")]
                builds = [c[c.index("--preset") + 1] for c in run.of("cmake") if "--build" in c]
                expected_suites = ["default"] if fail.startswith("cmake") else ["default", "windows"]
                self.assertEqual((suites, builds), (expected_suites, ["default", "windows"]), run.describe())
                if says is None:
                    self.assertEqual((run.status, run.errors()), (0, []), run.describe())
                    continue
                self.assertNotEqual(run.status, 0, run.describe())
                self.assertEqual(len(run.errors()), 1, run.describe())
                self.assertIn(says, run.errors()[0])


class FailureTest(unittest.TestCase):
    def test_every_failing_step_ends_the_script_with_one_line_saying_what_failed(self):
        some_missing = {"libgtest-dev": None}
        cases = [  # failing call, command, packages, SDL installed, the line says
            ("apt-get update", "setup", some_missing, "3.2.10", "apt-get update failed"),
            ("apt-get install", "setup", some_missing, "3.2.10",
             "apt-get install --no-install-recommends libgtest-dev failed"),
            ("apt-get source", "setup", {}, None, "SDL 3.2.10 source package not found"),
            ("cmake -S", "setup", {}, None, "SDL configure failed: see "),
            ("cmake --build", "setup", {}, None, "SDL build failed: see "),
            ("cmake --install", "setup", {}, "3.0.0", "SDL install into "),
            ("cmake --preset", "test", {}, "3.2.10", "cmake --preset default failed"),
            ("cmake --build", "run", {}, "3.2.10", "the default build failed"),
            ("apt-get source brotli/trixie", "setup", {}, "3.2.10",
             "the Windows libraries' source packages were not found"),
            ("cmake -S -DSDL_STATIC=ON", "setup", {}, "3.2.10", "building SDL for Windows failed: see "),
            ("make install", "setup", {}, "3.2.10", "building libsodium for Windows failed: see "),
        ]
        for fail, command, dpkg, sdl, says in cases:
            with self.subTest(fail=fail, command=command):
                windows = "brotli/trixie" not in fail and "-DSDL_STATIC=ON" not in fail and fail != "make install"
                run = Run(self, command, dpkg=dpkg, sdl=sdl, fail=fail, windows=windows)
                self.assertNotEqual(run.status, 0, run.describe())
                errors = run.errors()
                self.assertEqual(len(errors), 1, run.describe())
                self.assertIn(says, errors[0])
                # Nothing runs after the failed step.
                tool, *words = fail.split()
                self.assertEqual(run.calls[-1][0], tool, run.describe())
                self.assertTrue(all(w in run.calls[-1] for w in words), run.describe())
                if "see " in says:
                    log = errors[0].split("see ", 1)[1].split()[0]
                    self.assertTrue(os.path.isfile(log), f"{log} named but missing")


# A program that stands in for trovix: it notes its display, starts a process named as the web view's
# page process (a copy of sleep) unless told not to, and ends with status 7 once the test writes to
# its fifo.
STAND_IN_PROGRAM = """#!/bin/bash
echo "$DISPLAY" >"$PROGRAM_DIR/display"
if [ -z "${NO_PAGE:-}" ]; then "$PROGRAM_DIR/WebKitWebProcess" 600 & page=$!; fi
# Ctrl+C ends it as it ends trovix: by the signal.
trap '[ -n "${page:-}" ] && kill "$page"; trap - INT; kill -INT $$' INT
read -r _ <"$PROGRAM_DIR/stop"
[ -n "${page:-}" ] && kill "$page"
exit 7
"""


class RunAppTest(unittest.TestCase):
    def start(self, display, page=True):
        folder = tempfile.mkdtemp(prefix="run-app-test-")
        self.addCleanup(shutil.rmtree, folder)
        program = os.path.join(folder, "trovix")
        with open(program, "w") as f:
            f.write(STAND_IN_PROGRAM)
        os.chmod(program, 0o755)
        shutil.copy(shutil.which("sleep"), os.path.join(folder, "WebKitWebProcess"))
        os.mkfifo(os.path.join(folder, "stop"))
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["PROGRAM_DIR"] = folder
        if display:
            env["DISPLAY"] = display
        if not page:
            env["NO_PAGE"] = "1"
        # A session of its own: Ctrl+C reaches the whole group, as in a terminal.
        run = subprocess.Popen(["bash", RUN_APP, program], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                               start_new_session=True)
        self.addCleanup(run.stderr.close)
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(line.rstrip("\n")) for line in run.stderr] + [lines.put(None)],
                         daemon=True).start()
        return run, lines, folder

    @staticmethod
    def read_until(lines, words, seen):
        """The lines up to the first that holds `words`, or to the end of the output."""
        while True:
            line = lines.get(timeout=120)
            if line is None:
                return None
            seen.append(line)
            if words in line:
                return line

    def stop(self, run, folder):
        with open(os.path.join(folder, "stop"), "w") as f:
            f.write("stop\n")
        return run.wait(timeout=120)

    def test_says_when_the_window_is_open_and_where(self):
        for display in (None, ":42"):
            with self.subTest(display=display):
                run, lines, folder = self.start(display)
                seen = []
                open_line = self.read_until(lines, "window is open", seen)
                self.assertIsNotNone(open_line, seen)
                with open(os.path.join(folder, "display")) as f:
                    shown_on = f.read().strip()
                if display:
                    self.assertEqual(shown_on, display)
                    self.assertIn("close it, or press Ctrl+C", open_line)
                    self.assertFalse(any("virtual" in line for line in seen), seen)
                else:
                    # The virtual display is named, as the program saw it, with how to end it.
                    self.assertRegex(shown_on, r"^:\d+$")
                    self.assertIn(f"on the virtual display {shown_on}, which nobody can see", open_line)
                    self.assertIn("Ctrl+C", open_line)
                    self.assertTrue(any("no display here" in line for line in seen[:1]), seen)
                self.assertEqual(self.stop(run, folder), 7)
                if not display:
                    self.assertFalse(os.path.exists(f"/tmp/.X11-unix/X{shown_on[1:]}"),
                                     "the virtual display outlived the program")

    def test_ctrl_c_ends_the_program_and_its_virtual_display(self):
        run, lines, folder = self.start(None)
        seen = []
        self.assertIsNotNone(self.read_until(lines, "window is open", seen), seen)
        with open(os.path.join(folder, "display")) as f:
            socket = f"/tmp/.X11-unix/X{f.read().strip()[1:]}"
        self.assertTrue(os.path.exists(socket))
        os.killpg(run.pid, signal.SIGINT)
        self.assertNotEqual(run.wait(timeout=120), 0)
        self.assertFalse(os.path.exists(socket), "the virtual display outlived Ctrl+C")

    def test_a_program_that_never_shows_its_page_is_not_called_open(self):
        run, lines, folder = self.start(":42", page=False)
        seen = []
        self.assertIsNotNone(self.read_until(lines, "starting", seen), seen)
        self.assertEqual(self.stop(run, folder), 7)
        self.assertIsNone(self.read_until(lines, "window is open", seen), seen)


if __name__ == "__main__":
    unittest.main(verbosity=2)
