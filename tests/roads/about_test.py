"""--help, -h, /? and --version of the tools, run in an empty directory:
exit status 0, the usage line or the version, and nothing created. Any other
argument keeps its meaning. d64dir answers in the language of the locale."""
import os
import re

import c64test
from c64test import TempDirCase, run, tool, tools

USAGE = {
    "kestro": b"Aufruf:  KESTRO <Verzeichnisname | Diskname> !!\r\n",
    "fennik": b"Aufruf:  FENNIK <Quellarchiv> !!\r\n",
    "marlok": b"Aufruf:  MARLOK <Quelldatei> <Zieldatei> <HEX-Adresse> !!\r\n",
    "turven": b"Aufruf:  TURVEN <Quelldatei> <Zieldatei>  !!\r\n",
}
# Tools that answer in the Unix way, without banner or "/?", in the user's
# language: the usage line and the man line of each (LANGUAGE under
# LANG=C.UTF-8; LC_ALL is unset for them).
OWN_HELP = {
    "d64dir": {
        "de": ("Aufruf: d64dir [-l|--lower] [-b|--bam] [-q|--quiet] [-x DIR|--json] <Image> ...",
               "Ausführliche Beschreibung: man d64dir"),
        "": ("Usage: d64dir [-l|--lower] [-b|--bam] [-q|--quiet] [-x DIR|--json] D64-IMAGE...", "Full description: man d64dir"),
    },
    "lzh2d64": {
        "de": ("Aufruf: lzh2d64 [-j JOBS] [-u] [-o DIR] [--keep] [--json] ARCHIV|VERZEICHNIS...",
               "Ausführliche Beschreibung: man lzh2d64"),
        "": ("Usage: lzh2d64 [-j JOBS] [-u] [-o DIR] [--keep] [--json] ARCHIVE|DIRECTORY...",
             "Full description: man lzh2d64"),
    },
}


class AboutForms(TempDirCase):
    def test_every_tool_has_a_row(self):
        self.assertEqual(sorted(USAGE.keys() | OWN_HELP), tools())

    def test_each_form_answers_and_creates_nothing(self):
        for name, usage in USAGE.items():
            banner = name.upper().encode() + b".EXE :\r\n"
            for form in ("--help", "-h", "/?"):
                with self.subTest(tool=name, form=form):
                    status, out = run([tool(name), form], self.dir)
                    self.assertEqual(status, 0, out)
                    self.assertTrue(out.startswith(banner), out)
                    self.assertIn(b"\r\n\r\n" + usage + b"\r\n", out)
                    self.assertTrue(out.endswith(b": man " + name.encode() + b"\r\n"), out)
                    self.assertNotIn(b"abgebrochen", out)
                    self.assertTrue(all(len(line) <= 79 for line in out.split(b"\r\n")), out)
                    self.assertEqual(os.listdir(self.dir), [])
            with self.subTest(tool=name, form="--version"):
                status, out = run([tool(name), "--version"], self.dir)
                self.assertEqual(status, 0, out)
                self.assertRegex(out, re.compile(name.encode() + rb" \d+\.\d+\.\d+\r\n\Z"))
                self.assertEqual(os.listdir(self.dir), [])

    def test_the_linux_tools_answer_in_the_users_language(self):
        for name, languages in OWN_HELP.items():
            for language, (usage, man) in languages.items():
                env = {"LC_ALL": "", "LANG": "C.UTF-8", "LANGUAGE": language}
                for form in ("--help", "-h"):
                    with self.subTest(tool=name, language=language, form=form):
                        status, out = run([tool(name), form], self.dir, env=env)
                        self.assertEqual(status, 0, out)
                        lines = out.decode("utf-8").split("\n")
                        self.assertEqual((lines[0], lines[1], lines[-2], lines[-1]), (usage, "", man, ""))
                        self.assertTrue(all(len(line) <= 79 for line in lines), out)
                        self.assertEqual(os.listdir(self.dir), [])
                with self.subTest(tool=name, language=language, form="--version"):
                    status, out = run([tool(name), "--version"], self.dir, env=env)
                    self.assertEqual(status, 0, out)
                    self.assertRegex(out, re.compile(name.encode() + rb" \d+\.\d+\.\d+\n\Z"))

    def test_the_umlaut_is_shown_as_utf8_in_a_utf8_locale(self):
        status, out = run([tool("marlok"), "--help"], self.dir, env={"LC_ALL": "C.UTF-8"})
        self.assertEqual(status, 0)
        self.assertIn("Binärdatei".encode(), out)

    def test_with_another_argument_the_forms_are_names(self):
        # Not alone: the usage line of a wrong count, or a file of that name.
        cases = [
            (["kestro", "--help", "x"], 2, USAGE["kestro"]),
            (["fennik", "-h", "x"], 2, USAGE["fennik"]),
            (["turven", "--version", "out"], 1, b"Quellfile: --version\r\n"),
            (["marlok", "/?", "out", "A000"], 1, b"Quellfile: /?\r\n"),
        ]
        for args, status, text in cases:
            with self.subTest(args=args):
                got, out = run([tool(args[0])] + args[1:], self.dir)
                self.assertEqual(got, status, out)
                self.assertIn(text, out)
                self.assertEqual(os.listdir(self.dir), [])

    def test_a_directory_called_minus_h_is_reached_as_dot_slash(self):
        self.write("-h/-h.lst", b'"HELLO","data"\r\n')
        self.write("-h/data", b"\x01\x08hello")
        status, out = run([tool("kestro"), "./-h"], self.dir)
        self.assertEqual(status, 0, out)
        self.assertEqual(os.path.getsize(self.path("-h", "-H_1.D64")), 683 * 256)


if __name__ == "__main__":
    c64test.main()
