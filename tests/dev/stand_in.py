#!/usr/bin/env python3
"""Stand-in for dpkg-query, apt-get, cmake, pkg-config, sudo, ldconfig, autoreconf and make, chosen by the first
argument: `stand_in.py NAME ARGS...`. Each call is appended to $FAKE_LOG as a JSON list [name, args...].

$FAKE_DPKG    JSON object: package -> dpkg status, or null for a package dpkg does not know;
              packages not named are "install ok installed" unless $FAKE_DPKG_DEFAULT is "unknown".
$FAKE_FAIL    "name word..." makes the call of that name whose arguments hold every word fail.
$FAKE_ROOT    the only folder the stand-ins write below (cmake --install refuses anything else).
"""
import io
import json
import os
import sys
import tarfile

name = sys.argv[1]
args = sys.argv[2:]


def record():
    with open(os.environ["FAKE_LOG"], "a") as log:
        log.write(json.dumps([name] + args) + "\n")


def fails():
    words = os.environ.get("FAKE_FAIL", "").split()
    return bool(words) and words[0] == name and all(w in args for w in words[1:])


def option(prefix):
    return next((a[len(prefix):] for a in args if a.startswith(prefix)), None)


def dpkg_query():
    fmt = option("-f=")
    known = json.loads(os.environ.get("FAKE_DPKG", "{}"))
    default = None if os.environ.get("FAKE_DPKG_DEFAULT") == "unknown" else "install ok installed"
    status = 0
    for package in (a for a in args if not a.startswith("-")):
        state = known.get(package, default)
        if state is None:
            print(f"dpkg-query: no packages found matching {package}", file=sys.stderr)
            status = 1
        else:
            sys.stdout.write(fmt.replace("${Package}", package).replace("${Status}", state).replace("\\n", "\n"))
    return status


def archive(name, folder, files):
    with tarfile.open(name, "w:xz", preset=0) as tar:
        for path, text, mode in files:
            info = tarfile.TarInfo(f"{folder}/{path}")
            info.size, info.mode = len(text), mode
            tar.addfile(info, io.BytesIO(text))


def apt_get():
    if "source" in args:
        # The archives Debian's source packages would give, with the version the request names.
        version = option("libsdl3=").split("+")[0]
        archive(f"libsdl3_{version}+ds.orig.tar.xz", f"SDL3-{version}", [("CMakeLists.txt", b"", 0o644)])
        if "brotli/trixie" in args:
            archive("brotli_1.1.0.orig.tar.xz", "google-brotli-ed738e8", [("CMakeLists.txt", b"", 0o644)])
        if "libsodium/trixie" in args:
            archive("libsodium_1.0.18.orig.tar.xz", "libsodium-1.0.18", [("configure", b"#!/bin/sh\n", 0o755)])
    return 0


def cmake():
    if "-S" in args:
        source, build = args[args.index("-S") + 1], args[args.index("-B") + 1]
        os.makedirs(build, exist_ok=True)
        with open(os.path.join(build, "installs.json"), "w") as f:
            json.dump({"prefix": option("-DCMAKE_INSTALL_PREFIX="),
                       "version": os.path.basename(source).partition("-")[2]}, f)
    elif "--install" in args:
        with open(os.path.join(args[args.index("--install") + 1], "installs.json")) as f:
            installs = json.load(f)
        prefix = os.path.realpath(installs["prefix"])
        if not prefix.startswith(os.path.realpath(os.environ["FAKE_ROOT"]) + os.sep):
            print(f"stand-in cmake: refusing to install into {prefix}", file=sys.stderr)
            return 1
        os.makedirs(os.path.join(prefix, "lib", "pkgconfig"), exist_ok=True)
        with open(os.path.join(prefix, "lib", "pkgconfig", "sdl3.pc"), "w") as f:
            f.write(f"Name: sdl3\nVersion: {installs['version']}\n")
    return 0


def pkg_config():
    package = args[-1]
    for folder in os.environ.get("PKG_CONFIG_PATH", "").split(":"):
        path = os.path.join(folder, package + ".pc")
        if folder and os.path.exists(path):
            with open(path) as f:
                print(next(line.split(":", 1)[1].strip() for line in f if line.startswith("Version:")))
            return 0
    print(f"Package {package} was not found in the pkg-config search path.", file=sys.stderr)
    return 1


def main():
    if name == "sudo":
        os.execvp(args[0], args)
    record()
    if fails():
        print(f"E: stand-in {name} failure", file=sys.stderr)
        return 100
    handlers = {"dpkg-query": dpkg_query, "apt-get": apt_get, "cmake": cmake, "pkg-config": pkg_config}
    return handlers.get(name, lambda: 0)()


sys.exit(main())
