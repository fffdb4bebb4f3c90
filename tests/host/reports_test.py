"""vesk-host validate's reports, read back as CI reads them: the JUnit file
through junitparser (a JUnit XML reader), the JSON file through json.

Arguments: VESK_HOST QUENLOR PANEL_DIR TEST_MODULE_DIR MODULE_SUFFIX
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

from junitparser import Error, Failure, JUnitXml, Skipped

VESK_HOST, QUENLOR, PANEL_DIR, TEST_MODULE_DIR, MODULE_SUFFIX = sys.argv[1:6]


def test_module(behaviour):
    return os.path.join(TEST_MODULE_DIR, "test_module_" + behaviour + MODULE_SUFFIX)


class Reports(unittest.TestCase):
    def validate(self, module, *options):
        """Runs validate with both reports; returns the exit status, JUnit, JSON."""
        with tempfile.TemporaryDirectory() as work:
            junit = os.path.join(work, "validate.xml")
            report = os.path.join(work, "validate.json")
            run = subprocess.run(
                [VESK_HOST, "validate", module, "-p", PANEL_DIR, "--junit", junit,
                 "--report", report, *options],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
            self.output = run.stdout
            with open(report, encoding="utf-8") as text:
                return run.returncode, JUnitXml.fromfile(junit), json.load(text)

    def cases(self, xml):
        suites = list(xml)
        self.assertEqual(len(suites), 1, self.output)
        return {case.name: case for case in suites[0]}

    def listed(self):
        run = subprocess.run([VESK_HOST, "validate", "--list"], stdout=subprocess.PIPE,
                             text=True, check=True)
        return [line.split()[0] for line in run.stdout.splitlines()]

    def test_the_bundled_panel_passes_every_check_strictly(self):
        status, xml, report = self.validate(QUENLOR, "--strict")
        self.assertEqual(status, 0, self.output)
        cases = self.cases(xml)
        self.assertEqual(list(cases), self.listed())
        for name, case in cases.items():
            self.assertEqual(case.result, [], name)
            self.assertGreaterEqual(case.time, 0, name)
        self.assertEqual([c["status"] for c in report["checks"]], ["pass"] * len(cases))
        self.assertTrue(report["strict"])
        self.assertEqual(report["failed"], 0)

    def test_both_reports_name_the_version_that_wrote_them(self):
        version = subprocess.run([VESK_HOST, "--version"], stdout=subprocess.PIPE, text=True,
                                 check=True).stdout.split()
        self.assertEqual(version[0], "vesk-host")
        _, xml, report = self.validate(QUENLOR, "--check", "load")
        self.assertEqual(report["version"], version[1])
        properties = {p.name: p.value for p in list(xml)[0].properties()}
        self.assertEqual(properties["version"], version[1])

    def test_a_crash_is_an_error_that_names_the_call_and_the_seed(self):
        status, xml, report = self.validate(test_module("crashes_on_kind6"), "--seed", "7")
        self.assertEqual(status, 1, self.output)
        crashed = self.cases(xml)["kinds-null-data"]
        self.assertEqual(len(crashed.result), 1)
        self.assertIsInstance(crashed.result[0], Error)
        self.assertEqual(crashed.result[0].type, "crash")
        self.assertIn("during: callback kind 6 with null", crashed.result[0].message)
        self.assertIn("--seed 7", crashed.result[0].text)
        entry = {c["name"]: c for c in report["checks"]}["kinds-null-data"]
        self.assertEqual((entry["status"], entry["call"], entry["seed"]),
                         ("crash", "callback kind 6 with null", 7))
        # Kind 6 comes in other checks too; the JSON counts what JUnit shows.
        self.assertEqual(report["failed"],
                         sum(1 for case in self.cases(xml).values() if case.result))
        self.assertEqual({c["name"]: c["status"] for c in report["checks"]}["load"], "pass")

    def test_a_hang_is_a_timeout(self):
        status, xml, report = self.validate(test_module("hangs_on_kind1"), "--timeout", "0.5",
                                            "--check", "kinds-null-data")
        self.assertEqual(status, 1, self.output)
        cases = self.cases(xml)
        self.assertEqual(cases["kinds-null-data"].result[0].type, "timeout")
        self.assertIsInstance(cases["load"].result[0], Skipped)
        self.assertEqual({c["name"]: c["status"] for c in report["checks"]}["kinds-null-data"],
                         "timeout")

    def test_a_module_that_cannot_be_loaded_fails_load_and_skips_the_rest(self):
        status, xml, report = self.validate(test_module("no_factory"))
        self.assertEqual(status, 1, self.output)
        cases = self.cases(xml)
        self.assertIsInstance(cases["load"].result[0], Failure)
        self.assertIn("does not export load_vesk_client_script", cases["load"].result[0].message)
        skipped = [name for name, case in cases.items()
                   if case.result and isinstance(case.result[0], Skipped)]
        self.assertEqual(skipped, self.listed()[1:])
        self.assertEqual((report["passed"], report["failed"], report["skipped"]), (0, 1, 7))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
