"""po/de.po in step with the message ids of the sources: every id that
xgettext finds in d64dir/, lzh2d64/ and common/ (and in examples/road.sh,
read as a shell script) has a German entry (its plural forms too), no entry
is left over from an id that is gone, each German text has the placeholders
of its id, and msgfmt --check accepts the catalogue.

After a message is added or changed: `PYTHONPATH=tests/pylib python3
tests/d64dir/catalogue_test.py --update` merges the new ids into po/de.po (empty, to be written) and marks
the ones that are gone as obsolete; then fill in the German."""
import ast
import glob
import os
import re
import subprocess
import sys
import tempfile
import unittest

import c64test
from c64test import SOURCE, need

CATALOGUE = os.path.join(SOURCE, "po", "de.po")
SOURCES = ("d64dir", "lzh2d64", "common")
KEYWORDS = ("--keyword=Tr", "--keyword=TrN:1,2", "--keyword=N_")
# road.sh's messages: gettext and ngettext, and its own commands that take one.
SCRIPTS = ("examples/road.sh",)
SCRIPT_KEYWORDS = ("--keyword=say", "--keyword=sayn:1,2", "--keyword=failed", "--keyword=failed_n:1,2")
PLACEHOLDER = re.compile(r"\{\d\}")


def template(out):
    """The ids of the sources, as a PO template at `out`."""
    files = sorted(os.path.relpath(f, SOURCE) for d in SOURCES for f in glob.glob(os.path.join(SOURCE, d, "*.[ch]*")))
    subprocess.run(["xgettext", "--from-code=UTF-8", "--language=C++", "--add-comments=TRANSLATORS:",
                    "--package-name=c64tools", "--no-location", "-o", out] + list(KEYWORDS) + files,
                   cwd=SOURCE, check=True, timeout=60)
    subprocess.run(["xgettext", "--from-code=UTF-8", "--language=Shell", "--join-existing", "--no-location", "-o", out]
                   + list(SCRIPT_KEYWORDS) + list(SCRIPTS), cwd=SOURCE, check=True, timeout=60)


def entries(path):
    """{(msgid, msgid_plural or None): {"msgstr": [forms], "fuzzy": bool}}
    of a PO file, without its header and obsolete entries."""
    found = {}
    entry, field = {}, None

    def close():
        if "msgid" in entry and entry["msgid"]:
            key = (entry["msgid"], entry.get("msgid_plural"))
            found[key] = {"msgstr": [entry[k] for k in sorted(k for k in entry if k.startswith("msgstr"))],
                          "fuzzy": entry.get("fuzzy", False)}
        entry.clear()

    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#~"):
                if not line:
                    close()
                continue
            if line.startswith("#,"):
                entry["fuzzy"] = "fuzzy" in line
                continue
            if line.startswith("#"):
                continue
            m = re.match(r'^(msgid_plural|msgid|msgstr(?:\[\d\])?|msgctxt)\s+(".*")$', line)
            if m:
                if m.group(1) == "msgid" and "msgid" in entry:
                    close()
                field = m.group(1)
                entry[field] = ast.literal_eval(m.group(2))
            elif line.startswith('"') and field:
                entry[field] += ast.literal_eval(line)
    close()
    return found


class Catalogue(unittest.TestCase):
    def setUp(self):
        need("xgettext", "msgfmt")
        self.work = tempfile.mkdtemp(prefix="c64po.")
        self.pot = os.path.join(self.work, "c64tools.pot")
        template(self.pot)
        self.ids = entries(self.pot)
        self.german = entries(CATALOGUE)

    def test_every_id_has_its_german_entry_and_no_other_is_left(self):
        self.assertGreater(len(self.ids), 50)  # the extraction found d64dir's messages at all
        hint = " (PYTHONPATH=tests/pylib python3 tests/d64dir/catalogue_test.py --update, then write the German)"
        missing = [k for k in self.ids if k not in self.german]
        self.assertEqual(missing, [], "ids without a German entry" + hint)
        stale = [k for k in self.german if k not in self.ids]
        self.assertEqual(stale, [], "entries of ids that are gone" + hint)
        for key, entry in self.german.items():
            with self.subTest(key[0]):
                self.assertFalse(entry["fuzzy"], "a fuzzy entry counts as none")
                self.assertTrue(entry["msgstr"] and all(entry["msgstr"]), "an empty German text")
                self.assertEqual(len(entry["msgstr"]), 2 if key[1] else 1)

    def test_each_text_has_the_placeholders_of_its_id(self):
        for (one, more), entry in self.german.items():
            for i, text in enumerate(entry["msgstr"]):
                with self.subTest(one, form=i):
                    english = one if i == 0 else more
                    self.assertEqual(sorted(PLACEHOLDER.findall(text)), sorted(PLACEHOLDER.findall(english)))

    def test_msgfmt_accepts_the_catalogue(self):
        p = subprocess.run(["msgfmt", "--check", "--statistics", "-o", os.devnull, CATALOGUE],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual(p.returncode, 0, p.stdout.decode("utf-8", "replace"))
        self.assertNotIn(b"untranslated", p.stdout)
        self.assertNotIn(b"fuzzy", p.stdout)


def update():
    work = tempfile.mkdtemp(prefix="c64po.")
    pot = os.path.join(work, "c64tools.pot")
    template(pot)
    subprocess.run(["msgmerge", "--quiet", "--update", "--backup=none", "--no-fuzzy-matching", "--no-location",
                    CATALOGUE, pot], check=True)
    print("po/de.po merged with the ids of %s; now write the empty German texts" % ", ".join(SOURCES + SCRIPTS))


if __name__ == "__main__":
    if sys.argv[1:] == ["--update"]:
        update()
    else:
        c64test.main()
