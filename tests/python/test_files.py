"""The readers and writers of the text files, the install, and memory over many calls."""

import ctypes
import os
import pathlib
import shutil
import subprocess
import sys
import warnings

import numpy as np
import pytest

import catfield
from conftest import BUILD, INPUTS, run_program


@pytest.fixture(scope="module")
def program_run(tmp_path_factory):
    directory = tmp_path_factory.mktemp("program")
    run_program(INPUTS["basic"], directory, "--threads", "2")
    return directory


@pytest.mark.parametrize("name", ["REALIZ01.TXT", "REALIZ20.TXT", "OPCON.TXT", "PROBAB02.TXT",
                                  "maxprob.TXT"])
def test_rasters_of_a_run_read_and_write_back_to_the_same_bytes(program_run, tmp_path, name):
    cells = catfield.read_raster(program_run / name)
    assert cells.dtype == (np.float32 if name[0] in "Pm" else np.uint8)
    catfield.write_raster(tmp_path / name, cells)
    assert (tmp_path / name).read_bytes() == (program_run / name).read_bytes()


def test_a_read_realization_is_the_simulated_array(program_run):
    model = catfield.Model.read(INPUTS["basic"] / "PARAMETERS.TXT")
    run = catfield.simulate(catfield.read_samples(INPUTS["basic"] / "SAMPLES.TXT"), model)
    for index in (1, 20):
        read = catfield.read_raster(program_run / f"REALIZ{index:02}.TXT")
        assert np.array_equal(read, run.realizations[index - 1])
    assert np.array_equal(catfield.read_raster(program_run / "OPCON.TXT"), run.most_probable)


def test_sample_and_parameter_files_round_trip(tmp_path):
    inputs = INPUTS["basic"]
    samples = catfield.read_samples(inputs / "SAMPLES.TXT")
    assert samples.dtype == np.int32
    catfield.write_samples(tmp_path / "SAMPLES.TXT", samples)
    assert np.array_equal(catfield.read_samples(tmp_path / "SAMPLES.TXT"), samples)

    model = catfield.Model.read(inputs / "PARAMETERS.TXT")
    model.write(tmp_path / "PARAMETERS.TXT")
    again = catfield.Model.read(tmp_path / "PARAMETERS.TXT")
    for name in ("seed", "realizations", "columns", "rows", "radius"):
        assert getattr(again, name) == getattr(model, name)
    assert np.array_equal(again.proportions, model.proportions)
    assert np.array_equal(again.transitions, model.transitions)
    assert again.transitions.shape == (model.lags, 3, 3)

    # The rewritten files give the program the same run.
    first = run_program(inputs, tmp_path / "first")
    second = run_program(tmp_path, tmp_path / "second")
    assert first == second


def test_no_file_is_replaced_unless_asked(tmp_path):
    path = tmp_path / "SAMPLES.TXT"
    path.write_text("kept\n")
    with pytest.raises(catfield.Error, match="File exists"):
        catfield.write_samples(path, np.array([[0, 1]]))
    assert path.read_text() == "kept\n"
    catfield.write_samples(path, np.array([[0, 1]]), overwrite=True)
    assert path.read_text() == "2 1\n0 0\n0 1\n"


@pytest.mark.parametrize("text, message", [
    (None, "PARAMETERS.TXT: cannot open: No such file or directory"),
    ("2 1 x\n", "realization_count"),
    ("2 1 1\n3 3\n1 1\n0.5 0.5\n1\n0.5 0.5\n", "lag block"),
])
def test_bad_parameter_files_give_the_readers_messages(tmp_path, text, message):
    path = tmp_path / "PARAMETERS.TXT"
    if text is not None:
        path.write_text(text)
    with pytest.raises(catfield.Error) as raised:
        catfield.Model.read(path)
    assert message in str(raised.value)
    assert "\n" not in str(raised.value)


@pytest.mark.parametrize("cells, error", [
    (np.array([[1, 100]]), ValueError),
    (np.array([[0.5]], dtype=np.complex64), TypeError),
    (np.zeros(3), ValueError),
])
def test_bad_raster_arrays_are_refused(tmp_path, cells, error):
    with pytest.raises(error):
        catfield.write_raster(tmp_path / "REALIZ01.TXT", cells)
    assert not (tmp_path / "REALIZ01.TXT").exists()


def resident_kilobytes():
    # Memory freed by the run's threads goes back to the system first, so
    # that what stays is what is still held.
    ctypes.CDLL("libc.so.6").malloc_trim(0)
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


def test_many_calls_keep_memory_flat(tmp_path):
    read = catfield.Model.read(INPUTS["basic"] / "PARAMETERS.TXT")
    model = catfield.Model(read.proportions, read.transitions, read.radius)
    samples = np.zeros((200, 200), dtype=np.int32)
    samples[::9, ::7] = 1
    samples[4::9, 3::7] = 3
    catfield.write_samples(tmp_path / "SAMPLES.TXT", samples)

    def calls(count):
        for i in range(count):
            run = catfield.simulate(samples, model, realizations=5, seed=2 * i + 1, threads=2,
                                    generator="pcg64")
            run.probabilities.sum()
            catfield.read_samples(tmp_path / "SAMPLES.TXT")
            with pytest.raises(ValueError):
                catfield.simulate(samples + 9, model)
            with pytest.raises(catfield.Error):
                catfield.Model.read(tmp_path / "missing.txt")

    calls(20)
    before = resident_kilobytes()
    calls(150)
    grown = resident_kilobytes() - before
    # The arrays and statistics of one run take about 1.3 MB: 150 runs that
    # were never freed would hold some 200 MB.
    assert grown < 32 * 1024, f"{grown} kB more after 150 calls"


def test_installed_module_imports_from_the_prefix(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], check=True,
                   capture_output=True)
    site = prefix / "lib" / f"python{sys.version_info.major}.{sys.version_info.minor}" / \
        "site-packages"
    assert (site / "catfield" / "__init__.pyi").is_file()
    environment = dict(os.environ, PYTHONPATH=str(site))
    shown = subprocess.run(
        [sys.executable, "-c", "import catfield; print(catfield.__file__); "
         "help(catfield.simulate)"],
        cwd=tmp_path, env=environment, check=True, capture_output=True, text=True).stdout
    assert pathlib.Path(shown.splitlines()[0]).is_relative_to(site)
    assert "simulate(samples, model" in shown


@pytest.mark.parametrize("options, arguments", [
    ({}, []),
    ({"model": "empirical", "radius": 6}, ["--model", "empirical", "--radius", "6"]),
    ({"classes": 4, "model": "nugget", "seed": 7, "realizations": 3},
     ["--classes", "4", "--model", "nugget", "--seed", "7", "--realizations", "3"]),
])
def test_an_estimated_model_writes_the_tools_parameter_file(tmp_path, options, arguments):
    shutil.copy(INPUTS["basic"] / "SAMPLES.TXT", tmp_path / "SAMPLES.TXT")
    subprocess.run([str(BUILD / "tools" / "estimate" / "catfield-estimate"), *arguments],
                   cwd=tmp_path, check=True, capture_output=True)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", catfield.CatfieldWarning)
        learnt = catfield.estimate(catfield.read_samples(tmp_path / "SAMPLES.TXT"), **options)
    learnt.model.write(tmp_path / "MINE.TXT")
    assert (tmp_path / "MINE.TXT").read_bytes() == (tmp_path / "PARAMETERS.TXT").read_bytes()
    assert learnt.chosen in ("markov", "nugget", "empirical")
    assert "samples: 60 columns x 45 rows" in learnt.report
    if not options:
        assert [score["model"] for score in learnt.scores] == ["markov", "nugget", "empirical"]


@pytest.mark.parametrize("samples, options, error, text", [
    (np.ones((3, 3)), {}, TypeError, "not float64"),
    (np.array([[1, 0, 0, 0, 2]]), {"radius": 2}, catfield.Error,
     "samples: no two known cells lie within lag 2"),
    (np.array([[1, 2], [2, 1]]), {"model": "best"}, ValueError, "model must be 'auto'"),
    (np.array([[1, 5], [2, 1]]), {"classes": 2}, catfield.Error, "samples"),
])
def test_bad_estimates_are_refused(samples, options, error, text):
    with pytest.raises(error, match=text):
        catfield.estimate(samples, **options)


LANDCOVER = INPUTS["basic"].parents[0] / "landcover"


def run_tool(tool, directory, *arguments):
    program = BUILD / "tools" / tool / f"catfield-{tool}"
    subprocess.run([str(program), *arguments], cwd=directory, check=True, capture_output=True)


def test_import_and_export_write_the_tools_files(tmp_path):
    for name in ("landcover.tif", "landcover.tif.aux.xml", "field_points.csv", "classes.txt"):
        shutil.copy(LANDCOVER / name, tmp_path / name)
    tool, module = tmp_path / "tool", tmp_path / "module"
    for directory in (tool, module):
        directory.mkdir()
    arguments = ["--like", "../landcover.tif", "--area-raster", "../landcover.tif",
                 "--legend", "../classes.txt"]
    run_tool("import", tool, "../field_points.csv", *arguments)
    os.chdir(module)
    try:
        imported = catfield.import_raster("../field_points.csv", like="../landcover.tif",
                                          area_raster="../landcover.tif",
                                          legend="../classes.txt")
        assert imported.samples.shape == (40, 60)
        assert any("155" in line for line in imported.report)
        for name in ("SAMPLES.TXT", "LEGEND.TXT", "GEOREFERENCE.json"):
            assert (module / name).read_bytes() == (tool / name).read_bytes(), name
        with pytest.raises(catfield.Error, match="SAMPLES.TXT"):
            catfield.import_raster("../field_points.csv", like="../landcover.tif")

        # A run of both, then both exports of it.
        model = catfield.Model([0.4, 0.3, 0.2, 0.1], np.full((3, 4, 4), 0.25), seed=11,
                               realizations=2)
        model.write("PARAMETERS.TXT", columns=60, rows=40)
        catfield.simulate(imported.samples, model).write(".")
        shutil.copytree(module, tool, dirs_exist_ok=True)
        run_tool("export", tool, ".")
        written = catfield.export_raster(".")
    finally:
        os.chdir(tmp_path)
    assert len(written) >= 2
    tifs = sorted(path.name for path in (tool / "gis").glob("*.tif"))
    assert tifs == sorted(path.name for path in (module / "gis").glob("*.tif")) and tifs
    for name in tifs:
        assert (module / "gis" / name).read_bytes() == (tool / "gis" / name).read_bytes(), name
