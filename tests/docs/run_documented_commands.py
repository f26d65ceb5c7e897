#!/usr/bin/env python3
"""Runs every command block of the README and of docs/*.md, as a reader would.

Each ```sh block runs in bash (stopping at its first failing command) and
each ```python block in Debian's python3, from the root of a copy of the
project's tracked files, in document order: a later block may use what an
earlier block of the same document made. The documents are followed twice:
each in a fresh copy of its own, as a reader who opens only that one; then
all in one copy, in the order a reader meets them (the README, then the
documents in the order the README links them), so that no document trips
over what an earlier one left behind. HOME is a fresh directory, so
the README's `cmake --install ... --prefix ~/.local` installs into scratch
space, and ~/.local/bin leads PATH: the bare program names of the documents
are the installed programs.

A block preceded by the line
    <!-- docs-test: skip: REASON -->
is not run (the REASON says why: it builds, it is the test suite itself, or
a benchmark). With --no-python-module (a build without the Python module,
such as the sanitizers'), neither is a block that imports it.

Two ways to run:
  --build DIR      the tree is a copy of the sources whose build/release is
                   the already built tree DIR (what ctest runs);
  --fresh-clone    a copy first builds itself with the README's first
                   command, `bash scripts/run-example.sh`, and is then the
                   build/release of every document's tree, so that the README
                   holds word by word on a fresh clone.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

BLOCK = re.compile(r"^```(sh|python)\n(.*?)^```\n", re.MULTILINE | re.DOTALL)
MARKER = re.compile(r"<!-- docs-test: skip: (.+) -->\n$")
USES_MODULE = re.compile(r"\bimport catfield\b")
PROGRAMS = ["catfield", "catfield-estimate", "catfield-report", "catfield-export", "catfield-import"]
PYTHON = "/usr/bin/python3"  # Debian's, with python3-gdal and python3-rasterio
BLOCK_TIMEOUT_SECONDS = 600


def blocks_of(text):
    """(line number, language, code, skip reason or None) of every runnable block."""
    for match in BLOCK.finditer(text):
        before = text[: match.start()]
        marker = MARKER.search(before)
        line = before.count("\n") + 1
        yield line, match.group(1), match.group(2), marker.group(1) if marker else None


def reading_order(source):
    """The README, then docs/*.md in the order the README first links them."""
    with open(os.path.join(source, "README.md"), encoding="utf-8") as file:
        readme = file.read()
    names = sorted(name for name in os.listdir(os.path.join(source, "docs")) if name.endswith(".md"))
    linked = sorted(names, key=lambda name: (readme.find("docs/" + name) % (len(readme) + 1), name))
    return ["README.md"] + ["docs/" + name for name in linked]


def tracked_files(source):
    listing = subprocess.run(
        ["git", "-C", source, "ls-files", "-z"], check=True, capture_output=True
    ).stdout.decode()
    return [name for name in listing.split("\0") if name]


def copy_tree(source, target):
    """The project's tracked files as they are now, as a clone would hold them."""
    for name in tracked_files(source):
        origin = os.path.join(source, name)
        if not os.path.lexists(origin):
            continue  # deleted in the work tree, not yet committed
        destination = os.path.join(target, name)
        os.makedirs(os.path.dirname(destination), exist_ok=True)
        shutil.copy2(origin, destination, follow_symlinks=False)


def run(command, cwd, environment, what):
    try:
        result = subprocess.run(
            command,
            cwd=cwd,
            env=environment,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            timeout=BLOCK_TIMEOUT_SECONDS,
        )
    except subprocess.TimeoutExpired:
        sys.exit(f"FAILED: {what}: still running after {BLOCK_TIMEOUT_SECONDS} s")
    if result.returncode != 0:
        sys.exit(
            f"FAILED: {what}: exit status {result.returncode}\n"
            f"--- standard output\n{result.stdout}--- standard error\n{result.stderr}"
        )
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True, help="the project's source tree")
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--build", help="an already built tree to use as build/release")
    mode.add_argument("--fresh-clone", action="store_true")
    parser.add_argument("--no-python-module", action="store_true",
                        help="the build has no Python module: skip the blocks that import it")
    options = parser.parse_args()
    source = os.path.abspath(options.source)

    scratch = tempfile.mkdtemp(prefix="catfield-docs-")
    try:
        home = os.path.join(scratch, "home")
        os.makedirs(home)
        environment = dict(os.environ)
        environment["HOME"] = home
        environment["PATH"] = os.path.join(home, ".local", "bin") + os.pathsep + os.environ["PATH"]

        build = os.path.abspath(options.build) if options.build else None
        if options.fresh_clone:
            clone = os.path.join(scratch, "clone")
            os.makedirs(clone)
            copy_tree(source, clone)
            print("running bash scripts/run-example.sh in a fresh clone", flush=True)
            run(["bash", "scripts/run-example.sh"], clone, environment,
                "README: bash scripts/run-example.sh")
            build = os.path.join(clone, "build", "release")

        def new_tree(name):
            tree = os.path.join(scratch, name)
            os.makedirs(tree)
            copy_tree(source, tree)
            os.makedirs(os.path.join(tree, "build"))
            os.symlink(build, os.path.join(tree, "build", "release"))
            return tree

        ran = 0
        skipped = []
        documents = reading_order(source)
        # Every document in a tree of its own, as a reader who opens it after
        # a fresh clone (and, once, the install); then all of them in one
        # tree, one after the other.
        passes = [(document, new_tree("clone-" + document.replace("/", "-")), "alone")
                  for document in documents]
        in_order = new_tree("clone-in-reading-order")
        passes += [(document, in_order, "in reading order") for document in documents]
        for document, tree, way in passes:
            with open(os.path.join(source, document), encoding="utf-8") as file:
                text = file.read()
            for line, language, code, marker in blocks_of(text):
                where = f"{document} line {line} ({way})"
                if marker:
                    if way == "alone":
                        skipped.append(f"{document} line {line}: {marker}")
                    continue
                if options.no_python_module and USES_MODULE.search(code):
                    skipped.append(f"{where}: the build has no Python module")
                    continue
                if language == "sh":
                    command = ["bash", "-e", "-o", "pipefail", "-c", code]
                else:
                    command = [PYTHON, "-c", code]
                print(f"running {where} ({language})", flush=True)
                run(command, tree, environment, where)
                ran += 1
            if document == "README.md":
                # The README installs the programs under ~/.local: from here on
                # the bare names are those programs.
                for program in PROGRAMS:
                    found = shutil.which(program, path=environment["PATH"])
                    expected = os.path.join(home, ".local", "bin", program)
                    if found != expected:
                        sys.exit(f"FAILED: after the README, {program} is {found}, not {expected}")
        print(f"{ran} blocks ran; {len(skipped)} not run:")
        for entry in skipped:
            print(f"  {entry}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
