#!/usr/bin/env python3
"""The Windows host under wine, against the stand-in web view runtime (fake_webview2/).

  window:  registers the stand-in in the registry of the wine prefix WINEPREFIX (the window
           tests' own: its server is stopped before and after), runs PROGRAM on a virtual X
           server, and passes when the stand-in's log has no failure, the program ended with 0,
           and the screenshot was kept (as PNG in ARTIFACTS). SCENARIO is the stand-in's (see
           fake_webview2/fake_runtime.cpp); after "app-crash-loop" the program's output says
           once why the page is not loaded again; "app-small" runs on a screen smaller than the
           window; "probe-restart" restarts the test host, whose new copy logs beside the first
           (its stand-in browser is the program named by TROVIX_FAKE_BROWSER_PROGRAM).
  missing: no runtime registered, then one whose library is missing: trovix.exe --no-dialogs
           prints one line naming what is missing and where to get it, and exits with 101.

usage: webview_host_test.py window PROGRAM SCENARIO RUNTIME_FOLDER ARTIFACTS WINE_RUN WITH_XVFB
       webview_host_test.py missing PROGRAM EMPTY_FOLDER WINE_RUN
"""
import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import zlib

KEY = r"HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
DOWNLOAD = "https://developer.microsoft.com/microsoft-edge/webview2/"


def windows_path(path) -> str:
    return "Z:" + str(path).replace("/", "\\")


def register(wine_run: str, folder) -> None:
    if folder is None:
        subprocess.run([wine_run, "reg", "delete", KEY, "/v", "EBWebView", "/f"], capture_output=True, timeout=120)
        return
    subprocess.run([wine_run, "reg", "add", KEY, "/v", "EBWebView", "/t", "REG_SZ", "/d", windows_path(folder), "/f"],
                   check=True, capture_output=True, timeout=120)


def bmp_to_png(bmp: bytes) -> bytes:
    offset, = struct.unpack_from("<I", bmp, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", bmp, 18)
    assert bits == 24, "a 24-bit screenshot"
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        source = height - 1 - y if height > 0 else y
        row = bmp[offset + source * stride: offset + source * stride + width * 3]
        rows.append(b"\0" + bytes(row[i + j] for i in range(0, len(row), 3) for j in (2, 1, 0)))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, abs(height), 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def stop_wine_server() -> None:
    subprocess.run(["/usr/lib/wine/wineserver", "-k"], capture_output=True, timeout=60)


def window(program, scenario, runtime, artifacts, wine_run, with_xvfb) -> int:
    artifacts = pathlib.Path(artifacts)
    artifacts.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        log, shot = work / "fake.log", work / "window.bmp"
        env = dict(os.environ, TROVIX_FAKE_WEBVIEW_LOG=windows_path(log), TROVIX_FAKE_WEBVIEW_SHOT=windows_path(shot),
                   TROVIX_FAKE_WEBVIEW_SCENARIO=scenario)
        if scenario == "app-small":
            env["TROVIX_XVFB_SCREEN"] = "800x480x24"
        gives_up = scenario == "app-crash-loop"
        restarted = work / "fake.log.restarted" if scenario == "probe-restart" else None
        if restarted:
            env["TROVIX_FAKE_WEBVIEW_BROWSER"] = windows_path(os.environ["TROVIX_FAKE_BROWSER_PROGRAM"])
        # The prefix is the window tests' own, and its server starts afresh on this test's X
        # server: wine's desktop process stays on the display of whoever started it.
        stop_wine_server()
        register(wine_run, runtime)
        stop_wine_server()  # it started without a display
        try:
            probe = scenario.startswith("probe")
            args = [wine_run, program] + ([windows_path(work / "web data")] if probe else ["--no-dialogs"])
            if restarted:
                # The display stays until the copy the restart started has ended too.
                args = ["sh", "-c", '"$@"; s=$?; i=0; while [ $i -lt 1200 ] && ! grep -q "^end " "$0" 2>/dev/null; '
                        'do sleep 0.1; i=$((i+1)); done; exit $s', str(restarted)] + args
            done = subprocess.run([with_xvfb] + args, env=env, capture_output=True, text=True, timeout=240)
        finally:
            register(wine_run, None)
            stop_wine_server()
        text = log.read_text() if log.exists() else ""
        print(text)
        problems = []
        if restarted:
            again = restarted.read_text() if restarted.exists() else ""
            print("the copy started by the restart:\n" + again)
            if "end 0 failures" not in again:
                problems.append("the copy started by the restart did not run cleanly")
        if done.stderr.strip():
            print("program's error output:\n" + done.stderr)
        failed = [line for line in text.splitlines() if line.startswith("FAIL")]
        if failed:
            problems.append(f"{len(failed)} check(s) failed")
        if "end 0 failures" not in text:
            problems.append("the stand-in runtime did not finish cleanly")
        if gives_up and len([line for line in done.stderr.splitlines() if "not loaded again" in line]) != 1:
            problems.append("the program did not say once why the page is not loaded again")
        if done.returncode != 0:
            problems.append(f"the program ended with {done.returncode}")
        if restarted:
            pass  # nothing to look at: the copies close their windows at once
        elif shot.exists():
            (artifacts / f"window-{scenario}.png").write_bytes(bmp_to_png(shot.read_bytes()))
            print(f"screenshot: {artifacts / f'window-{scenario}.png'}")
        else:
            problems.append("no screenshot")
    for problem in problems:
        print("FAILED: " + problem)
    return 1 if problems else 0


def missing(program, empty_folder, wine_run) -> int:
    problems = []
    cases = [
        (None, "the Microsoft Edge WebView2 Runtime is not installed"),
        (empty_folder, "the Microsoft Edge WebView2 Runtime is incomplete: "),
    ]
    pathlib.Path(empty_folder).mkdir(parents=True, exist_ok=True)
    try:
        for folder, said in cases:
            register(wine_run, folder)
            done = subprocess.run([wine_run, program, "--no-dialogs"], capture_output=True, text=True, timeout=240)
            lines = done.stderr.strip().splitlines()
            print(f"registered {folder}: exit {done.returncode}, {lines}")
            if done.returncode != 101:
                problems.append(f"exit code {done.returncode}, not 101")
            if len(lines) != 1 or said not in lines[0] or DOWNLOAD not in lines[0]:
                problems.append(f"not the one line naming what is missing and where to get it: {lines}")
    finally:
        register(wine_run, None)
    for problem in problems:
        print("FAILED: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    if sys.argv[1] == "window":
        sys.exit(window(*sys.argv[2:8]))
    sys.exit(missing(*sys.argv[2:5]))
