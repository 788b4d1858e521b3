#!/usr/bin/env python3
"""Without libcrypto (loaded when the first digest is made), a hashed dump is refused at its first write
with a message naming the library and leaves no image under its final name, verify is refused before
it reads, and a dump with --hash none and the store listing work as ever. The library is hidden in a
mount namespace of the test's own (an empty file bound over it), so root is needed.

usage: missing_digest_library_test.py VORSK
Exits 77 (skipped) without root, unshare or the library."""
import glob
import os
import subprocess
import sys
import tempfile
import unittest

VORSK = sys.argv[1] if len(sys.argv) == 2 else None
LIBRARIES = sorted(set(os.path.realpath(p) for p in glob.glob('/usr/lib/*/libcrypto.so.3') + glob.glob('/lib/*/libcrypto.so.3')))


def without_library(*args):
    """VORSK with ARGS in a mount namespace where every libcrypto.so.3 is an empty file."""
    hide = '; '.join(f"mount --bind /dev/null '{lib}'" for lib in LIBRARIES)
    command = hide + '; exec "$@"'
    return subprocess.run(['unshare', '-m', 'sh', '-c', command, 'sh', VORSK, *args],
                          capture_output=True, text=True, timeout=60)


class MissingDigestLibrary(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.source = os.path.join(self.dir.name, 'card.img')
        with open(self.source, 'wb') as f:
            f.write(os.urandom(512 * 2048))
        self.dest = os.path.join(self.dir.name, 'out')
        os.mkdir(self.dest)
        self.image = os.path.join(self.dest, 'img0_0_1048576.img')

    def tearDown(self):
        self.dir.cleanup()

    def test_a_hashed_dump_is_refused_and_names_the_library(self):
        run = without_library('--image', self.source, '--dest', self.dest, 'dump', '--store', 'img0')
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn('SHA-256 cannot be made', run.stdout + run.stderr)
        self.assertIn('libcrypto.so.3', run.stdout + run.stderr)
        self.assertFalse(os.path.exists(self.image), 'no image under its final name')
        self.assertFalse(os.path.exists(self.image + '.sha256'))

    def test_an_unhashed_dump_and_the_listing_need_no_library(self):
        run = without_library('--image', self.source, '--dest', self.dest, '--hash', 'none', 'dump', '--store', 'img0')
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        with open(self.image, 'rb') as copy, open(self.source, 'rb') as source:
            self.assertEqual(copy.read(), source.read())
        listing = without_library('--image', self.source, 'list')
        self.assertEqual(listing.returncode, 0, listing.stderr)
        self.assertIn('img0', listing.stdout)

    def test_verify_is_refused_before_it_reads(self):
        subprocess.run([VORSK, '--image', self.source, '--dest', self.dest, 'dump', '--store', 'img0'],
                       capture_output=True, check=True, timeout=60)
        run = without_library('verify', self.image)
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn('SHA-256 cannot be made', run.stderr)
        self.assertNotIn('identical', run.stdout)


if __name__ == '__main__':
    if not VORSK:
        sys.exit(__doc__)
    if os.geteuid() != 0 or not LIBRARIES or subprocess.run(['which', 'unshare'], capture_output=True).returncode != 0:
        print('skipped: needs root, unshare and libcrypto.so.3')
        sys.exit(77)
    unittest.main(argv=[sys.argv[0]])
