#!/usr/bin/env python3
"""scripts/check-layers on small trees of its own: each case changes a clean
tree in one way and expects the finding that change must give (or none)."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")
MARKERS = "<!-- begin: written by scripts/check-layers --write -->\n<!-- end: written by scripts/check-layers --write -->\n"

# Two runtime libraries over one platform library; lib_top links lib_base.
CLEAN = {
    "CMakeLists.txt": "include(cmake/Shmi.cmake)\nadd_subdirectory(platform)\nadd_subdirectory(runtime)\n"
    "if(SHMI_BUILD_TESTS)\n  add_subdirectory(tests)\nendif()\n",
    "cmake/Shmi.cmake": "function(shmi_use_pch target)\n"
    "  target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/platform.h)\nendfunction()\n",
    "platform/platform.h": '#include "platform/win32/W.h"\n',
    "platform/win32/CMakeLists.txt": "file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)\n"
    "if(NOT sources)\n  set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)\nendif()\n"
    "shmi_library(shmi_platform_win32 ${sources})\n",
    "platform/CMakeLists.txt": "add_subdirectory(win32)\nadd_library(shmi_platform INTERFACE)\n"
    "target_link_libraries(shmi_platform INTERFACE shmi_platform_win32)\n",
    "platform/win32/W.h": "#pragma once\n",
    "platform/win32/W.cpp": '#include "platform/platform.h"\n#include "platform/win32/W.h"\n',
    "runtime/CMakeLists.txt": "add_subdirectory(base)\nadd_subdirectory(top)\n",
    "runtime/base/CMakeLists.txt": "shmi_folder_library(lib_base)\n",
    "runtime/base/Base.h": '#pragma once\n#include "platform/win32/W.h"\n',
    "runtime/base/Base.cpp": '#include "platform/platform.h"\n#include "runtime/base/Base.h"\n#include <vector>\n',
    "runtime/top/CMakeLists.txt": "shmi_folder_library(lib_top LIBS lib_base)\n",
    "runtime/top/Top.h": '#pragma once\n#include "runtime/base/Base.h"\n',
    "runtime/top/deep/Deep.h": '#pragma once\n#include "../Top.h"\n',
    "runtime/top/Top.cpp": '#include "runtime/top/Top.h"\n#include "deep/Deep.h"\n',
    "tests/CMakeLists.txt": "this is not read\n",
    "docs/architecture.md": "# Map\n\n" + MARKERS + "\nAfter.\n",
}


def edit(path, old, new):
    def apply(tree):
        assert old in tree[path], (path, old)
        tree[path] = tree[path].replace(old, new)

    return apply


def add(path, text):
    def apply(tree):
        tree[path] = tree.get(path, "") + text

    return apply


CASES = [
    # (name, change, exit code, what the output must say); a case whose
    # change only alters the link table must find no include.
    ("clean tree", lambda tree: None, 0, "every include is allowed"),
    ("upward include", add("runtime/base/Base.cpp", '#include "runtime/top/Top.h"\n'), 1,
     "runtime/base/Base.cpp:4: lib_base includes runtime/top/Top.h of lib_top, which it does not link"),
    ("upward include by a relative path", add("runtime/base/Base.h", '#include "../top/Top.h"\n'), 1,
     "lib_base includes runtime/top/Top.h of lib_top"),
    ("a subfolder without its own list belongs to its folder's library",
     add("runtime/base/Base.cpp", '#include "runtime/top/deep/Deep.h"\n'), 1, "runtime/top/deep/Deep.h of lib_top"),
    ("a subfolder with its own list is a library of its own",
     lambda tree: tree.update({"runtime/top/deep/CMakeLists.txt": "shmi_folder_library(lib_deep LIBS lib_top)\n",
                               "runtime/top/CMakeLists.txt": "shmi_folder_library(lib_top LIBS lib_base)\n"
                               "add_subdirectory(deep)\n"}), 1,
     "lib_top includes runtime/top/deep/Deep.h of lib_deep"),
    ("a private link allows the include", edit("runtime/top/CMakeLists.txt", "shmi_folder_library(lib_top LIBS lib_base)",
     "shmi_folder_library(lib_top)\ntarget_link_libraries(lib_top PRIVATE lib_base)"), 1, "table differs"),
    ("the platform reached through shmi_platform", add("runtime/top/Top.cpp", '#include "platform/win32/W.h"\n'), 0, ""),
    ("an include through a link of a link", lambda tree: tree.update({
        "runtime/CMakeLists.txt": "add_subdirectory(base)\nadd_subdirectory(top)\nadd_subdirectory(app)\n",
        "runtime/app/CMakeLists.txt": "shmi_folder_library(lib_app LIBS lib_top)\n",
        "runtime/app/App.cpp": '#include "runtime/base/Base.h"\n'}), 1, "table differs"),
    ("link cycle", edit("runtime/base/CMakeLists.txt", "shmi_folder_library(lib_base)",
     "shmi_folder_library(lib_base LIBS lib_top)"), 1, "link cycle: lib_base -> lib_top -> lib_base"),
    ("folders added out of order", edit("runtime/CMakeLists.txt", "add_subdirectory(base)\nadd_subdirectory(top)\n",
     "add_subdirectory(top)\nadd_subdirectory(base)\n"), 1, "adds lib_top (runtime/top) before lib_base"),
    ("a link the table does not show", lambda tree: tree.update({
        "runtime/base/CMakeLists.txt": "shmi_folder_library(lib_base)\ntarget_link_libraries(lib_base PUBLIC ZLIB::ZLIB)\n"}),
     1, "docs/architecture.md: the library table differs from the link lines"),
    ("a condition it cannot evaluate", add("runtime/base/CMakeLists.txt", 'if(A STREQUAL "B")\nendif()\n'), 1,
     "cannot evaluate if(A STREQUAL B)"),
    ("sources it does not follow", add("runtime/base/CMakeLists.txt", "target_sources(lib_base PRIVATE X.cpp)\n"), 1,
     "target_sources() is not followed"),
    ("a header of no library", lambda tree: tree.update({
        "runtime/Loose.h": "#pragma once\n", "runtime/top/Top.cpp": '#include "runtime/Loose.h"\n'}), 1,
     "runtime/Loose.h belongs to no library"),
]


class CheckLayersTest(unittest.TestCase):
    def run_tree(self, tree, *args):
        root = tempfile.mkdtemp(prefix="check-layers-")
        self.addCleanup(shutil.rmtree, root)
        for path, text in tree.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        os.makedirs(os.path.join(root, "scripts"))
        shutil.copy(SCRIPT, os.path.join(root, "scripts", "check-layers"))
        run = lambda *a: subprocess.run([sys.executable, os.path.join(root, "scripts", "check-layers"), *a],
                                        capture_output=True, text=True)
        return root, run

    def test_each_change_gives_its_finding(self):
        root, run = self.run_tree(CLEAN)
        self.assertEqual(run("--write").returncode, 0)
        with open(os.path.join(root, "docs", "architecture.md")) as f:
            written = f.read()
        for name, change, code, says in CASES:
            with self.subTest(name):
                tree = dict(CLEAN, **{"docs/architecture.md": written})
                change(tree)
                _, run = self.run_tree(tree)
                result = run()
                self.assertEqual(result.returncode, code, result.stdout + result.stderr)
                self.assertIn(says, result.stdout + result.stderr)
                if says == "table differs":
                    self.assertNotIn("does not link", result.stderr)

    def test_write_fills_the_table_and_keeps_the_rest(self):
        root, run = self.run_tree(CLEAN)
        self.assertEqual(run().returncode, 1)  # the table is still empty
        self.assertEqual(run("--write").returncode, 0)
        self.assertEqual(run().returncode, 0)
        with open(os.path.join(root, "docs", "architecture.md")) as f:
            doc = f.read()
        self.assertTrue(doc.startswith("# Map\n\n"))
        self.assertTrue(doc.endswith("\nAfter.\n"))
        self.assertIn("| `lib_top` | static | `runtime/top/` | `lib_base` |", doc)
        self.assertIn(" 3  lib_top\n 2  lib_base\n 1  shmi_platform\n", doc)


if __name__ == "__main__":
    unittest.main()
