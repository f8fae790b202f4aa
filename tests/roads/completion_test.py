"""The bash completion of the five tools (completion/c64tools.bash): what it
offers for a command line in a directory of archives, images and folders,
the options each tool's man page names, and Tab in a real bash under tmux,
where bash-completion loads the script by the tool's name."""
import os
import re
import shutil
import subprocess

import c64test
from c64test import SOURCE, TempDirCase, Tmux, need, tools, wait_until

SCRIPT = os.path.join(SOURCE, "completion", "c64tools.bash")
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"
TOOLS = tools()

DIRS = ["GAMES", "demo"]
FILES = ["GAMES.LZH", "games.lha", "Mixed.LzH", "My Games.LZH", "notes.txt", "rom.bin",
         "disk_1.D64", "b.d64", "-b.d64", "GAMES/GAMES_1.D64", "GAMES/GAMES.lst"]
EVERYTHING = sorted(DIRS + [f for f in FILES if "/" not in f])
OLD_OPTIONS = ["--help", "--version", "-h"]
D64DIR_OPTIONS = ["--bam", "--extract=", "--help", "--json", "--lower", "--no-limit", "--quiet", "--version", "-b",
                  "-h", "-l", "-q", "-x"]

# (command line up to the word being completed, what is offered), sorted.
CASES = [
    # kestro takes one directory; no file, not even an archive of its name.
    (["kestro", ""], DIRS),
    (["kestro", "G"], ["GAMES"]),
    (["kestro", "-"], sorted(OLD_OPTIONS + ["--list"])),
    (["kestro", "--l"], ["--list"]),
    (["kestro", "GAMES", ""], []),
    # --list takes the directory behind it, and nothing more.
    (["kestro", "--list", ""], DIRS),
    (["kestro", "--list", "G"], ["GAMES"]),
    (["kestro", "--list", "-"], []),
    (["kestro", "--list", "GAMES", ""], []),
    # fennik: archives ending in .lzh or .lha in any letter case, and folders.
    (["fennik", ""], ["GAMES", "GAMES.LZH", "Mixed.LzH", "My Games.LZH", "demo", "games.lha"]),
    (["fennik", "My\\ G"], ["My Games.LZH"]),
    (["fennik", "'My G"], ["My Games.LZH"]),
    (["fennik", "-"], OLD_OPTIONS),
    (["fennik", "GAMES.LZH", ""], []),
    # d64dir: images in any letter case, in folders too, as many as given;
    # options up to "--", after it a name like an option is an image.
    (["d64dir", ""], ["-b.d64", "GAMES", "b.d64", "demo", "disk_1.D64"]),
    (["d64dir", "GAMES/"], ["GAMES/GAMES_1.D64"]),
    (["d64dir", "-l", "b.d64", "d"], ["demo", "disk_1.D64"]),
    (["d64dir", "-"], D64DIR_OPTIONS),
    (["d64dir", "--l"], ["--lower"]),
    (["d64dir", "-x", "GAMES", "--n"], ["--no-limit"]),
    (["d64dir", "--", "-"], ["-b.d64"]),
    # -x and --extract= take a directory, parted at "=" by the shell or not.
    (["d64dir", "-x", ""], DIRS),
    (["d64dir", "-l", "-x", "G"], ["GAMES"]),
    (["d64dir", "-x", "GAMES", "d"], ["demo", "disk_1.D64"]),
    (["d64dir", "--e"], ["--extract="]),
    (["d64dir", "--extract", "="], DIRS),
    (["d64dir", "--extract", "=", "d"], ["demo"]),
    (["d64dir", "--extract=G"], ["--extract=GAMES"]),
    (["d64dir", "--", "-x", ""], ["-b.d64", "GAMES", "b.d64", "demo", "disk_1.D64"]),
    # marlok: source and target are any file, the third is an address;
    # turven: source and target.
    (["marlok", ""], EVERYTHING),
    (["marlok", "-"], OLD_OPTIONS),
    (["marlok", "rom.bin", "r"], ["rom.bin"]),
    (["marlok", "rom.bin", "rom.prg", ""], []),
    (["turven", "rom.prg", ""], EVERYTHING),
    (["turven", "rom.prg", "-"], ["-b.d64"]),
    (["turven", "rom.prg", "rom.bin", ""], []),
    # lzh2d64: archives and folders, as many as given; -o takes a folder,
    # -j a number.
    (["lzh2d64", ""], ["GAMES", "GAMES.LZH", "Mixed.LzH", "My Games.LZH", "demo", "games.lha"]),
    (["lzh2d64", "GAMES.LZH", "g"], ["games.lha"]),
    (["lzh2d64", "--k"], ["--keep"]),
    (["lzh2d64", "-o", ""], DIRS),
    (["lzh2d64", "-j", ""], []),
    (["lzh2d64", "-j", "4", "-o", "demo", "M"], ["Mixed.LzH", "My Games.LZH"]),
    # Behind a redirection any file.
    (["d64dir", "b.d64", ">", ""], EVERYTHING),
    (["kestro", "GAMES", "2>", "n"], ["notes.txt"]),
]


def man_options(tool):
    """The options the tool's man page names: its SYNOPSIS, and the items of
    its OPTIONS section. An option whose value is joined by "=" (Fl -extract
    Ns = Ns Ar dir) is named with its "=", as the completion offers it."""
    options, section = set(), None
    with open(os.path.join(SOURCE, "man", tool + ".1")) as f:
        for line in f:
            if line.startswith(".Sh "):
                section = line[4:].strip()
            elif section == "SYNOPSIS" or (section == "OPTIONS" and line.startswith(".It ")):
                # Behind Fl each word is an option without its first "-",
                # up to the next macro; | and , only part them.
                flags = False
                words = line.split()
                for i, word in enumerate(words):
                    if word in ("Fl", ".Fl"):
                        flags = True
                    elif re.fullmatch(r"\.?[A-Z][a-z]", word):
                        flags = False
                    elif flags and word not in ("|", ","):
                        joined = words[i + 1:i + 3] == ["Ns", "="]
                        options.add("-" + word + ("=" if joined else ""))
    return sorted(options)


class Completion(TempDirCase):
    def setUp(self):
        super().setUp()
        for d in DIRS:
            os.makedirs(self.path(d))
        for f in FILES:
            self.write(f, b"")

    def offered(self, words):
        """What the completion offers for the last of the words, as complete -F
        calls it."""
        driver = ('source "$0"; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); '
                  '_c64tools "$1" "${COMP_WORDS[COMP_CWORD]}"; printf "%s\\0" "${COMPREPLY[@]}"')
        p = subprocess.run(["bash", "--norc", "--noprofile", "-c", driver, SCRIPT] + words, cwd=self.dir,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30,
                           env=dict(os.environ, LC_ALL="C.UTF-8"))
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stderr, b"")
        return sorted(w for w in p.stdout.decode().split("\0") if w)

    def test_registered_for_every_tool(self):
        p = subprocess.run(["bash", "--norc", "--noprofile", "-c", 'source "$0"; complete -p "$@"', SCRIPT] + TOOLS,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        self.assertEqual(p.stderr, b"")
        self.assertEqual(p.stdout.decode().splitlines(), ["complete -F _c64tools " + t for t in TOOLS])

    def test_what_is_offered(self):
        for words, expected in CASES:
            with self.subTest(line=" ".join(words)):
                self.assertEqual(self.offered(words), sorted(expected))

    def test_options_as_the_man_pages_name_them(self):
        for t in TOOLS:
            with self.subTest(tool=t):
                self.assertEqual(self.offered([t, "-"]), man_options(t))


class TabInBash(TempDirCase):
    """An interactive bash with bash-completion, which finds the script under
    each tool's name in a share/ folder of XDG_DATA_DIRS, as installed."""

    def setUp(self):
        need("tmux")
        if not os.path.exists(BASH_COMPLETION):
            need("bash-completion")
        super().setUp()
        completions = self.path("share", "bash-completion", "completions")
        os.makedirs(completions)
        for t in TOOLS:
            shutil.copy(SCRIPT, os.path.join(completions, t))
        for d in DIRS:
            os.makedirs(self.path("work", d))
        for f in FILES:
            self.write(os.path.join("work", f), b"")
        with open(self.path("bashrc"), "w") as f:
            f.write("source %s\nPS1='$ '\n" % BASH_COMPLETION)
        self.term = Tmux(self.path("work"), width=100, height=20)
        self.addCleanup(self.term.close)
        self.term.start("XDG_DATA_DIRS=%s BASH_COMPLETION_USER_DIR=%s bash --rcfile %s -i"
                        % (self.path("share"), self.path("none"), self.path("bashrc")))
        self.cleared()

    def cleared(self):
        """Waits for the screen to show nothing but the prompt."""
        wait_until(lambda: self.term.screen().strip() == "$",
                   lambda: "no prompt on a clear screen:\n" + self.term.screen())

    def tab(self, typed, expected, tabs=1):
        """Types a line and presses Tab, then types "|", so that a blank the
        completion added shows; waits for the screen to show `expected`, and
        clears the line and the screen again."""
        self.term.literal(typed)
        self.term.keys(*["Tab"] * tabs)
        self.term.literal("|")
        self.term.wait_for(expected)
        self.term.keys("C-e", "C-u", "C-l")
        self.cleared()

    def test_tab_completes(self):
        # A directory and an archive begin with GA: kestro is given the
        # directory alone.
        self.tab("kestro GA", "$ kestro GAMES/|")
        self.tab("fennik Mi", "$ fennik Mixed.LzH |")
        self.tab("fennik My", "$ fennik My\\ Games.LZH |")
        self.tab("d64dir GAMES/", "$ d64dir GAMES/GAMES_1.D64 |")
        self.tab("d64dir --l", "$ d64dir --lower |")
        self.tab("d64dir -x G", "$ d64dir -x GAMES/|")
        self.tab("d64dir --ex", "$ d64dir --extract=|")
        self.tab("d64dir --extract=G", "$ d64dir --extract=GAMES/|")
        # Two Tabs list what may follow.
        self.tab("d64dir --", "--bam       --extract=  --help      --json      --lower     --no-limit  --quiet     "
                 "--version", tabs=2)


if __name__ == "__main__":
    c64test.main()
