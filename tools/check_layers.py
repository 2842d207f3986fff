#!/usr/bin/env python3
"""Fails when an include in src/ breaks the layering: main, the one place
that builds the real platform and wires it to the rest, may use every
layer; conversion may use console, platform and common; console may use platform and common; platform
may use common; common only itself. Within the platform, the shared files
(the interfaces, the VT display, the memory file system) use neither
operating system's folder, and posix and windows never each other. Headers
of the operating system (anything but the C and C++ standard libraries and
the compiler's SSE2 intrinsics) are included only under src/platform/posix
and src/platform/windows.

Usage: tools/check_layers.py   (from anywhere; exit status 1 on a breach)
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.join(ROOT, "src")

# What each layer may include, by the first folder of the include's path.
ALLOWED = {
    "main": {"main", "conversion", "console", "platform", "common"},
    "common": {"common"},
    "platform": {"platform", "common"},
    "console": {"console", "platform", "common"},
    "conversion": {"conversion", "console", "platform", "common"},
}
OS_FOLDERS = ("platform/posix", "platform/windows")

STANDARD = set("""
algorithm any array atomic bit bitset cassert cctype cerrno cfloat charconv
chrono cinttypes climits clocale cmath compare concepts condition_variable
csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cwchar cwctype
deque exception filesystem fstream functional initializer_list iomanip ios
iosfwd iostream istream iterator limits list locale map memory mutex new
numeric optional ostream queue random ratio regex set sstream stack
stdexcept streambuf string string_view system_error thread tuple
type_traits typeinfo unordered_map unordered_set utility variant vector
""".split())

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def breaches():
    for folder, _, files in os.walk(SRC):
        for name in sorted(files):
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, SRC).replace(os.sep, "/")
            layer = relative.split("/")[0]
            in_os_folder = relative.startswith(OS_FOLDERS)
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    kind, included = match.groups()
                    where = f"src/{relative}:{number}: {included}"
                    if kind == "<":
                        if included not in STANDARD and not in_os_folder:
                            yield f"{where}: a system header outside " \
                                  "src/platform/posix and src/platform/windows"
                        continue
                    target = included.split("/")[0]
                    if layer in ALLOWED and target not in ALLOWED[layer]:
                        yield f"{where}: {layer} may not include {target}"
                    for os_folder in OS_FOLDERS:
                        if included.startswith(os_folder + "/") and \
                                layer == "platform" and \
                                not relative.startswith(os_folder) and \
                                in_os_folder:
                            yield f"{where}: one system's platform code " \
                                  "includes the other's"
                    if layer == "platform" and not in_os_folder and \
                            included.startswith(OS_FOLDERS):
                        yield f"{where}: shared platform code includes " \
                              "one system's"


def main():
    found = list(breaches())
    for breach in found:
        print(breach)
    if found:
        print(f"{len(found)} include(s) break the layering")
        return 1
    print("layering: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
