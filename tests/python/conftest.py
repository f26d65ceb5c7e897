"""What the Python tests share: the program to compare with and the inputs."""

import os
import pathlib
import shutil
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("CATFIELD_SOURCE_DIR",
                                     pathlib.Path(__file__).resolve().parents[2]))
BUILD = pathlib.Path(os.environ.get("CATFIELD_BUILD_DIR", SOURCE / "build" / "release"))
PROGRAM = pathlib.Path(os.environ.get("CATFIELD_BINARY", BUILD / "src" / "catfield"))

# Directories holding a PARAMETERS.TXT and a SAMPLES.TXT.
INPUTS = {
    "basic": SOURCE / "examples" / "basic",
    "grid-larger-than-sample": SOURCE / "tests" / "golden" / "grid-larger-than-sample" / "input",
    "grid-smaller-than-sample": SOURCE / "tests" / "golden" / "grid-smaller-than-sample" / "input",
    "missing-lag-fails-draws": SOURCE / "tests" / "golden" / "missing-lag-fails-draws" / "input",
    "ten-classes": SOURCE / "tests" / "golden" / "ten-classes" / "input",
}
INPUT_FILES = ("PARAMETERS.TXT", "SAMPLES.TXT")


def run_program(inputs, directory, *arguments):
    """Runs the program on a copy of the inputs in `directory`: its files by
    name, or the message of its error."""
    directory.mkdir(parents=True, exist_ok=True)
    for name in INPUT_FILES:
        shutil.copy(inputs / name, directory / name)
    result = subprocess.run([str(PROGRAM), *arguments], cwd=directory, capture_output=True,
                            text=True)
    if result.returncode != 0:
        return result.stderr.splitlines()[-1].removeprefix("catfield: ")
    return files_of(directory)


def files_of(directory):
    return {path.name: path.read_bytes() for path in sorted(directory.iterdir())
            if path.name not in INPUT_FILES}


@pytest.fixture
def basic():
    return INPUTS["basic"]
