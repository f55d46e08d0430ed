#!/usr/bin/env python3
"""Tests of scripts/check-includes: it passes on the repository's tree, and it fails on an
upward include, an upward link, a folder without a place and a map with a circle, planted both
in a small tree of its own and in a copy of the repository's sources; on a file-local toolkit
helper that returns a failure code without [[nodiscard]]; and on test programs that link the
test support of a folder above, compile another module's test sources by path or take its
tests/ as an include folder."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(REPO, "scripts", "check-includes")

SMALL_MAP = """\
roots: .
low :
high : low
"""

FLOOR_MAP = """\
roots: .
floor: one
low :
floor: two
high : low
"""

SUPPORT_MAP = SMALL_MAP + "support: low -> low_support\nsupport: high -> high_support\n"

# Each folder's tests declare their support library; the high tests link the low one.
SUPPORT_TREE = {
    "low/tests/LowSupport.cpp": "int low_support() { return 1; }\n",
    "low/tests/CMakeLists.txt": "# Linked by the tests above: low_support.\n"
                                "zel_add_test_support(low_support SOURCES LowSupport.cpp)\n"
                                "zel_add_test(low_tests SOURCES LowTest.cpp SUPPORT low_support)\n",
    "high/tests/HighSupport.cpp": "int high_support() { return 2; }\n",
    "high/tests/CMakeLists.txt": "zel_add_test_support(high_support SOURCES HighSupport.cpp SUPPORT low_support)\n"
                                 "zel_add_test(high_tests SOURCES HighTest.cpp SUPPORT high_support low_support)\n",
}

SMALL_TREE = {
    "low/low.h": "#pragma once\nint low_value();\n",
    "low/low.cpp": '#include "low/low.h"\nint low_value() { return 1; }\n',
    "low/tests/LowTest.cpp": '#include "low/low.h"\nint main() { return low_value() == 1 ? 0 : 1; }\n',
    "high/high.h": "#pragma once\nint high_value();\n",
    "high/high.cpp": '#include "high/high.h"\n#include "low/low.h"\nint high_value() { return low_value() + 1; }\n',
}


def run_check(root):
    result = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def write(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)


class SmallTree(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="check-includes-")
        self.addCleanup(shutil.rmtree, self.root)
        write(self.root, {"scripts/layers.map": SMALL_MAP, **SMALL_TREE})

    def test_cases(self):
        # (what is planted, files added or replaced, the map, a text the report must hold)
        cases = [
            ("nothing", {}, SMALL_MAP, None),
            ("an upward include", {"low/bad.cpp": '#include "high/high.h"\n'}, SMALL_MAP,
             "low/bad.cpp: includes high/high.h"),
            ("an upward link behind a local declaration",
             {"low/bad.cpp": "int high_value();\nint twice() { return 2 * high_value(); }\n"}, SMALL_MAP,
             "low/bad.cpp: uses high_value, defined only in high"),
            ("an upward link through a table",
             {"low/bad.cpp": "int high_value();\nusing Fn = int (*)();\nconst Fn kTable[] = {high_value, nullptr};\n"},
             SMALL_MAP, "low/bad.cpp: uses high_value"),
            ("an upward include from a test", {"low/tests/BadTest.cpp": '#include "high/high.h"\n'}, SMALL_MAP,
             "low/tests/BadTest.cpp: includes high/high.h"),
            ("a folder without a place", {"elsewhere/x.cpp": "int x() { return 0; }\n"}, SMALL_MAP,
             "elsewhere/x.cpp: its folder has no entry"),
            ("a circle in the map", {}, "roots: .\nlow : high\nhigh : low\n", "run in a circle"),
            ("floors that point down", {}, FLOOR_MAP, None),
            ("an entry that uses a higher floor", {},
             "roots: .\nfloor: one\nlow : high\nfloor: two\nhigh :\n", "low on floor 'one' uses high"),
            ("a top-level folder holding entries three floors apart",
             {"top/a/a.cpp": "int a() { return 0; }\n", "top/b/b.cpp": "int b() { return 0; }\n"},
             FLOOR_MAP + "top/a :\nfloor: three\nfloor: four\nfloor: five\ntop/b : top/a\n",
             "top/ holds entries from floor 'two' to 'five', more than 2 apart"),
            ("a sub-folder holding entries two floors apart",
             {"top/x/a/a.cpp": "int a() { return 0; }\n", "top/x/b/b.cpp": "int b() { return 0; }\n"},
             FLOOR_MAP + "top/x/a :\nfloor: three\nfloor: four\ntop/x/b : top/x/a\n",
             "top/x/ holds entries from floor 'two' to 'four', more than 1 apart"),
            ("a folder table out of the map's order",
             {"README.md": "| Folder | What |\n| --- | --- |\n| `high/` | h |\n| `low/` | l |\n"}, FLOOR_MAP,
             "README.md: the folder table lists the map entries out of the map's order"),
            ("a folder table missing an entry",
             {"README.md": "| Folder | What |\n| --- | --- |\n| `low/` | l |\n"}, FLOOR_MAP,
             "README.md: the folder table lacks the map entry high"),
            ("test programs linking the support of their folders and those below", SUPPORT_TREE, SUPPORT_MAP, None),
            ("a test linking the support of a folder above",
             {**SUPPORT_TREE, "low/tests/CMakeLists.txt": "zel_add_test_support(low_support SOURCES LowSupport.cpp)\n"
                                                          "zel_add_test(low_tests SOURCES LowTest.cpp\n"
                                                          "  SUPPORT low_support high_support)\n"},
             SUPPORT_MAP, "low/tests/CMakeLists.txt: links the test-support library high_support (low/tests -> high/tests"),
            ("a support library linking one above",
             {**SUPPORT_TREE, "low/tests/CMakeLists.txt": "zel_add_test_support(low_support SOURCES LowSupport.cpp\n"
                                                          "  SUPPORT high_support)\n"},
             SUPPORT_MAP, "low/tests/CMakeLists.txt: links the test-support library high_support"),
            ("product code linking a support library",
             {**SUPPORT_TREE, "high/CMakeLists.txt": "add_library(high high.cpp)\n"
                                                     "target_link_libraries(high PRIVATE low_support)\n"},
             SUPPORT_MAP, "high/CMakeLists.txt: links the test-support library low_support from product code"),
            ("a test compiling another module's test source by path",
             {**SUPPORT_TREE, "high/tests/CMakeLists.txt": "zel_add_test_support(high_support SOURCES HighSupport.cpp)\n"
                                                           "zel_add_test(high_tests SOURCES HighTest.cpp\n"
                                                           "  ${PROJECT_SOURCE_DIR}/low/tests/LowSupport.cpp)\n"},
             SUPPORT_MAP, "high/tests/CMakeLists.txt: reaches into low/tests by path (low/tests/LowSupport.cpp)"),
            ("a test taking another module's tests/ as an include folder through a variable",
             {**SUPPORT_TREE, "high/tests/CMakeLists.txt": "zel_add_test_support(high_support SOURCES HighSupport.cpp)\n"
                                                           "set(low_tests ${PROJECT_SOURCE_DIR}/low/tests)\n"
                                                           "target_include_directories(high_tests PRIVATE ${low_tests})\n"},
             SUPPORT_MAP, "high/tests/CMakeLists.txt: reaches into low/tests by path (low/tests)"),
            ("a data folder under another module's tests/ named in a definition",
             {**SUPPORT_TREE, "high/tests/CMakeLists.txt": "zel_add_test_support(high_support SOURCES HighSupport.cpp\n"
                                                           "  DEFINITIONS LOW_DATA=\"${PROJECT_SOURCE_DIR}/low/tests/data\")\n"},
             SUPPORT_MAP, None),
            ("a support library with no place in the map",
             {**SUPPORT_TREE, "high/tests/CMakeLists.txt": "zel_add_test_support(high_support SOURCES HighSupport.cpp)\n"
                                                           "zel_add_test_support(other_support SOURCES Other.cpp)\n"},
             SUPPORT_MAP, "high/tests/CMakeLists.txt: declares the test-support library other_support, which has no place"),
            ("a support library declared in another folder than its place",
             {**SUPPORT_TREE, "high/tests/CMakeLists.txt": "zel_add_test_support(low_support SOURCES LowSupport.cpp)\n"
                                                           "zel_add_test_support(high_support SOURCES HighSupport.cpp)\n"},
             SUPPORT_MAP, "high/tests/CMakeLists.txt: declares the test-support library low_support, placed in low/tests"),
            ("a place in the map that nothing declares", SUPPORT_TREE,
             SUPPORT_MAP + "support: low -> lost_support\n",
             "the support library lost_support of low is declared by no zel_add_test_support"),
        ]
        for label, files, layer_map, expected in cases:
            with self.subTest(label):
                root = tempfile.mkdtemp(prefix="check-includes-case-")
                self.addCleanup(shutil.rmtree, root)
                write(root, {**SMALL_TREE, **files, "scripts/layers.map": layer_map})
                code, report = run_check(root)
                if expected is None:
                    self.assertEqual(code, 0, report)
                else:
                    self.assertEqual(code, 1, report)
                    self.assertIn(expected, report)

    def test_same_named_local_function_is_no_link(self):
        # A lower file's own helper that shares a name with a higher folder's function.
        write(self.root, {"low/helper.cpp": "namespace {\nint high_value() { return 0; }\n}\n"
                                            "int use() { return high_value(); }\n"})
        code, report = run_check(self.root)
        self.assertEqual(code, 0, report)


def copy_sources(root):
    """The repository's sources and its layer map, without build folders or history."""
    def ignore(directory, names):
        if os.path.samefile(directory, REPO):
            return [n for n in names if n.startswith("build") or n.startswith(".")]
        return [n for n in names if n.startswith(".")]
    shutil.copytree(REPO, root, ignore=ignore, dirs_exist_ok=True)


class RepositoryTree(unittest.TestCase):
    def test_passes(self):
        code, report = run_check(REPO)
        self.assertEqual(code, 0, report)

    def test_fails_on_planted_uses(self):
        root = tempfile.mkdtemp(prefix="check-includes-repo-")
        self.addCleanup(shutil.rmtree, root)
        copy_sources(root)
        cases = [
            ("the kernel includes the crypto objects",
             {"crypto/kernel/planted.cpp": '#include "objects/cr_internal.h"\n'},
             "crypto/kernel/planted.cpp: includes crypto/objects/cr_internal.h"),
            ("the platform includes a toolkit internal",
             {"platform/src/Planted.cpp": '#include "base/mem.h"\n'},
             "platform/src/Planted.cpp: includes crypto/base/mem.h"),
            ("the lookup layer names an item of the objects layer",
             {"crypto/lookup/planted.cpp": '#include "dispatch/res_item.h"\nZ_RES_LIST zi_objects_items();\n'
                                           "Z_RES_LIST planted() { return zi_objects_items(); }\n"},
             "crypto/lookup/planted.cpp: uses zi_objects_items, defined only in crypto/objects"),
            ("the engine's policies call the token manager's code",
             {"tokenlib/engine/policy/Planted.cpp": '#include "engine/manager/TokenManager.h"\n'},
             "tokenlib/engine/policy/Planted.cpp: includes tokenlib/engine/manager/TokenManager.h"),
            ("a toolkit helper in an anonymous namespace that fails without the mark",
             {"crypto/base/planted_status.cpp": "namespace {\nint plantedCheck(int x) {\n"
                                               "    if (x < 0) return Z_ERR_BAD_VALUE;\n    return 0;\n}\n}\n"},
             "crypto/base/planted_status.cpp: plantedCheck returns a failure code but is not [[nodiscard]]"),
            ("a static toolkit helper that fails without the mark",
             {"crypto/base/planted_static.cpp": "static int plantedFail() { return Z_ERR_FAILED; }\n"},
             "crypto/base/planted_static.cpp: plantedFail returns a failure code but is not [[nodiscard]]"),
            ("the engine's tests link the translation layer's store fixture",
             {"tokenlib/engine/tests/planted/CMakeLists.txt":
              "zel_add_test(planted_tests SOURCES PlantedTest.cpp SUPPORT zel_translation_store_support)\n"},
             "tokenlib/engine/tests/planted/CMakeLists.txt: links the test-support library zel_translation_store_support "
             "(tokenlib/engine/tests -> translation/tests"),
            ("the desktop's tests compile the engine's fixture by path",
             {"desktop/tests/planted/CMakeLists.txt":
              "zel_add_test(planted_tests SOURCES PlantedTest.cpp\n"
              "  ${PROJECT_SOURCE_DIR}/tokenlib/engine/tests/EngineTestSupport.cpp)\n"},
             "desktop/tests/planted/CMakeLists.txt: reaches into tokenlib/engine/tests by path"),
        ]
        # All planted at once: one run of the check over the copy reports each of them.
        for _, files, _ in cases:
            write(root, files)
        code, report = run_check(root)
        self.assertEqual(code, 1, report)
        for label, _, expected in cases:
            with self.subTest(label):
                self.assertIn(expected, report)


if __name__ == "__main__":
    unittest.main(verbosity=2)
