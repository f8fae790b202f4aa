"""README's set-up as a newcomer reads it: the packages of its build from
source are among those install-deps.sh installs (the install check runs the
block itself), and its Tests section shows the one command that CI runs."""
import os
import re
import shlex
import unittest

import c64test
from c64test import SOURCE


def read(*parts):
    with open(os.path.join(SOURCE, *parts)) as f:
        return f.read()


def sections(text):
    """README's sections by heading line, each its text up to the next heading."""
    found, name = {}, None
    for line in text.splitlines():
        if line.startswith("#"):
            name = line
            found[name] = []
        elif name:
            found[name].append(line)
    return {k: "\n".join(v) for k, v in found.items()}


def blocks(text):
    return re.findall(r"^```sh\n(.*?)^```", text, re.S | re.M)


class Readme(unittest.TestCase):
    def setUp(self):
        self.readme = sections(read("README.md"))

    def test_the_build_packages_are_among_install_deps(self):
        code = blocks(self.readme["### From source"])[0]
        line = next(x for x in code.splitlines() if x.startswith("sudo apt-get install "))
        wanted = shlex.split(line)[3:]
        deps = re.search(r"^pkgs=\((.*?)\)", read("scripts", "install-deps.sh"), re.S | re.M).group(1).split()
        self.assertEqual(sorted(set(wanted) - set(deps)), [])
        self.assertIn("cmake", wanted)

    def test_a_tests_section_shows_the_command_ci_runs(self):
        heading = [h for h in self.readme if h.startswith("## ") and "Tests" in h]
        self.assertEqual(len(heading), 1, list(self.readme))
        text = self.readme[heading[0]]
        self.assertEqual(blocks(text)[0].strip(), "scripts/test.sh")
        for word in ("apt-get", "root"):
            self.assertIn(word, text)
        ci = [x for x in read(".ci", "run").splitlines() if x and not x.startswith("#") and not x.startswith("set ")]
        self.assertEqual(ci[-1], "exec bash scripts/test.sh")


if __name__ == "__main__":
    c64test.main()
