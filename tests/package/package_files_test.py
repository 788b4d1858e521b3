#!/usr/bin/env python3
"""The files the Debian package installs beside the program: the manual page renders without warnings
and names every command and option of --help, the desktop entry is valid, the hicolor icons are the
icon's own images, and bash completion offers commands, options, actions, stores and partitions.

usage: package_files_test.py VORSK SOURCE_DIR PNG_DIR
Exits 77 (skipped) when man, desktop-file-validate, ImageMagick or bash-completion is missing."""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

VORSK, SOURCE, PNG_DIR = sys.argv[1:4] if len(sys.argv) == 4 else (None, None, None)
PACKAGE = os.path.join(SOURCE or '.', 'package')
BASH_COMPLETION = '/usr/share/bash-completion/bash_completion'


def help_words():
    """The options and the commands that vorsk --help names."""
    text = subprocess.run([VORSK, '--help'], capture_output=True, text=True, check=True).stdout
    options = set(re.findall(r'(?<![\w-])(--?[a-z][a-z0-9-]*)', text))
    commands_part = text.split('Commands:')[1].split('\n\n')[0]
    commands = set(re.findall(r'^  (?:\(none\) \| )?([a-z]+)\b', commands_part, re.M))
    return options, commands


def read(name):
    with open(os.path.join(PACKAGE, name), encoding='utf-8') as f:
        return f.read()


def comp_words(line):
    """The words bash hands a completion function for LINE: split at blanks, and at each run of
    COMP_WORDBREAKS characters, which form words of their own."""
    breaks = set('"\'><=;|&(:')
    words, word = [], ''
    for ch in line:
        if ch in ' \t':
            if word:
                words.append(word)
            word = ''
        elif (ch in breaks) != (word[-1:] in breaks) and word:
            words.append(word)
            word = ch
        else:
            word += ch
    words.append(word)
    return words


def complete(line, cwd):
    """COMPREPLY of vorsk's completion with the cursor at the end of LINE ('vorsk' stands for VORSK)."""
    words = comp_words(line)
    words[0] = VORSK
    comp_line = VORSK + line[len('vorsk'):]
    script = (f'source {BASH_COMPLETION}\nsource {shlex.quote(os.path.join(PACKAGE, "vorsk.bash"))}\n'
              f'COMP_LINE={shlex.quote(comp_line)}; COMP_POINT={len(comp_line)}\n'
              f'COMP_WORDS=({" ".join(shlex.quote(w) for w in words)}); COMP_CWORD={len(words) - 1}\n'
              '_vorsk vorsk "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"\n'
              'for w in "${COMPREPLY[@]}"; do printf "[%s]\\n" "$w"; done\n')
    out = subprocess.run(['bash', '--norc', '-c', script], capture_output=True, text=True, cwd=cwd, check=True)
    return sorted(w[1:-1] for w in out.stdout.splitlines())


class ManualPage(unittest.TestCase):
    def test_renders_without_warnings(self):
        env = dict(os.environ, LC_ALL='C.UTF-8', MANROFFSEQ='', MANWIDTH='80')
        r = subprocess.run(['man', '--warnings', '-E', 'UTF-8', '-l', os.path.join(PACKAGE, 'vorsk.1')],
                           capture_output=True, text=True, env=env)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stderr, '')
        self.assertIn('EXIT STATUS', r.stdout)

    def test_names_every_command_and_option_of_help_and_this_version(self):
        page = read('vorsk.1').replace('\\-', '-')
        options, commands = help_words()
        for word in sorted(options | commands):
            with self.subTest(word=word):
                self.assertRegex(page, r'(?<![\w-])' + re.escape(word) + r'(?![\w-])')
        version = subprocess.run([VORSK, '--version'], capture_output=True, text=True).stdout.split()[-1]
        self.assertRegex(page, r'\n\.TH VORSK 1 \S+ "vorsk ' + re.escape(version) + '"')


class DesktopEntry(unittest.TestCase):
    def test_is_valid(self):
        for entry in ('vorsk.desktop', 'vorsk-restore.desktop'):
            with self.subTest(entry=entry):
                r = subprocess.run(['desktop-file-validate', os.path.join(PACKAGE, entry)],
                                   capture_output=True, text=True)
                self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ''))

    def test_restore_entry_opens_the_restore_window(self):
        with open(os.path.join(PACKAGE, 'vorsk-restore.desktop'), encoding='utf-8') as f:
            entry = f.read()
        self.assertIn('\nName=Restore a card image\n', entry)
        self.assertIn('\nExec=vorsk restore %f\n', entry)

    def test_icons_are_the_images_of_icon_128(self):
        ico = os.path.join(SOURCE, 'res', 'icon_128.ico')
        # The icon holds 4, 8 and 24-bit images of 48, 32 and 16 pixels, in that order: the deepest one counts.
        for size, frame in ((48, 2), (32, 5), (16, 8)):
            with self.subTest(size=size):
                png = os.path.join(PNG_DIR, f'{size}x{size}', 'apps', 'vorsk.png')
                ours = subprocess.run(['convert', png, 'rgba:-'], capture_output=True, check=True).stdout
                theirs = subprocess.run(['convert', f'{ico}[{frame}]', 'rgba:-'], capture_output=True,
                                        check=True).stdout
                self.assertEqual(len(ours), size * size * 4)
                self.assertEqual(ours, theirs)


class Completion(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # --demo makes its folders in the current directory.
        cls.tmp = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_offers_every_command_and_option_of_help(self):
        script = read('vorsk.bash')
        options, commands = help_words()
        for word in sorted(options | commands):
            with self.subTest(word=word):
                self.assertRegex(script, r'(?<![\w-])' + re.escape(word) + r'(?![\w-])')

    def test_completions(self):
        cases = [
            ('first word', 'vorsk ', ['--compress', '--demo', '--dest', '--hash', '--help', '--image', '--no-udisks',
                                      '--rescue', '--retries', '--sim', '--sparse', '--split', '--trace', '--used-only',
                                      '--version', 'act', 'dump', 'gui', 'list', 'restore', 'verify']),
            ('a command', 'vorsk --demo d', ['dump']),
            ('hash choices', 'vorsk --hash ', ['none', 'sha256']),
            ("dump's options", 'vorsk --demo dump --s', ['--sim', '--sparse', '--split', '--store']),
            ('stores of the demo', 'vorsk --demo dump --store ', ['DSK1:', 'DSK2:', 'DSK3:']),
            ('a store by its start', 'vorsk --demo dump --store DSK1', ['DSK1:']),
            ('a store with its colon', 'vorsk --demo dump --store DSK1:', ['']),
            ('partitions of the store', 'vorsk --demo dump --store DSK1: --partition ',
             ['Part00', 'Part01', 'Part02']),
            ('no partitions before a store', 'vorsk --demo dump --partition ', []),
            ('nothing for a number', 'vorsk --demo verify --store DSK1: --start ', []),
            ('a value is no command', 'vorsk --dest dump --',
             ['--compress', '--demo', '--dest', '--hash', '--help', '--image', '--no-udisks', '--rescue', '--retries',
              '--sim', '--sparse', '--split', '--trace', '--used-only', '--version']),
            ('actions', 'vorsk --demo act st', ['store-index=', 'store=']),
            ('stores in an action', 'vorsk --demo act store=D', ['DSK1:', 'DSK2:', 'DSK3:']),
            ('a store in an action after its colon', 'vorsk --demo act full store=DSK2:', ['']),
        ]
        for name, line, expected in cases:
            with self.subTest(name):
                self.assertEqual(complete(line, self.tmp.name), sorted(expected))

    def test_stores_of_a_device_file(self):
        with open(os.path.join(self.tmp.name, 'dev.json'), 'w') as f:
            f.write('{"stores": [{"device": "SD A:", "name": "Card", "profile": "P", "bytesPerSector": 512,'
                    ' "sectors": 64}]}')
        self.assertEqual(complete('vorsk --sim dev.json dump --store ', self.tmp.name), ['SD A:'])


if __name__ == '__main__':
    if VORSK is None:
        sys.exit(__doc__)
    missing = [t for t in ('man', 'desktop-file-validate', 'convert') if not shutil.which(t)]
    if not os.path.exists(BASH_COMPLETION):
        missing.append('bash-completion')
    if missing:
        print('skipped: missing ' + ', '.join(missing))
        sys.exit(77)
    unittest.main(argv=sys.argv[:1], verbosity=2)
