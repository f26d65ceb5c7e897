"""simulate: the program's bytes, its errors and warnings, threads and stopping."""

import os
import signal
import threading
import time
import warnings

import numpy as np
import pytest

import catfield
from conftest import INPUTS, files_of, run_program


@pytest.mark.parametrize("generator", [None, "pcg64"])
@pytest.mark.parametrize("case", sorted(INPUTS))
def test_written_run_is_the_programs_byte_for_byte(tmp_path, case, generator):
    inputs = INPUTS[case]
    arguments = ["--threads", "1"] + (["--generator", generator] if generator else [])
    expected = run_program(inputs, tmp_path / "program", *arguments)
    model = catfield.Model.read(inputs / "PARAMETERS.TXT")
    samples = catfield.read_samples(inputs / "SAMPLES.TXT")
    for threads in (1, 4):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", catfield.CatfieldWarning)
            if isinstance(expected, str):
                with pytest.raises(catfield.Error) as raised:
                    catfield.simulate(samples, model, generator=generator, threads=threads)
                assert str(raised.value) == expected
                continue
            run = catfield.simulate(samples, model, generator=generator, threads=threads)
        directory = tmp_path / f"api-{threads}"
        directory.mkdir()
        run.write(directory)
        written = files_of(directory)
        assert sorted(written) == sorted(expected)
        for name, content in expected.items():
            assert written[name] == content, f"{name} with {threads} threads"


def test_arrays_agree_with_one_another(basic):
    model = catfield.Model.read(basic / "PARAMETERS.TXT")
    samples = catfield.read_samples(basic / "SAMPLES.TXT")
    run = catfield.simulate(samples, model, realizations=7, seed=101)
    n, rows, columns = run.realizations.shape
    assert (n, rows, columns) == (7, *samples.shape)
    assert run.realizations.dtype == np.uint8
    assert run.probabilities.shape == (model.classes, rows, columns)
    assert run.probabilities.dtype == np.float32
    # Known cells keep their class and the outside stays outside in every map.
    known = samples > 0
    assert np.all(run.realizations[:, known] == samples[known])
    outside = samples == catfield.OUTSIDE
    assert np.all(run.realizations[:, outside] == catfield.OUTSIDE_CLASS)
    # The probabilities are the class shares of the realizations.
    for k in range(1, model.classes + 1):
        share = (run.realizations == k).mean(axis=0, dtype=np.float64).astype(np.float32)
        assert np.array_equal(run.probabilities[k - 1][~outside], share[~outside])
    assert np.array_equal(run.max_probability, run.probabilities.max(axis=0))
    assert np.array_equal(run.most_probable[~outside],
                          run.probabilities.argmax(axis=0)[~outside] + 1)
    assert run.proportions.shape == (7, model.classes)
    assert np.allclose(run.proportions.sum(axis=1), 1.0, atol=1e-5)
    assert run.valid_realizations == 7


def model_of_two_classes(**settings):
    transitions = [[[0.8, 0.2], [0.3, 0.7]], [[0.7, 0.3], [0.45, 0.55]]]
    return catfield.Model([0.6, 0.4], transitions, **settings)


GOOD = np.array([[1, 0, 0], [0, 0, 2], [-9999, 0, 0]])


@pytest.mark.parametrize("samples, error, text", [
    (GOOD.astype(np.float64), TypeError, "samples must be an array of integers, not float64"),
    (GOOD.astype(bool), TypeError, "not bool"),
    (GOOD[0], ValueError, "not of shape (3,)"),
    (np.zeros((2, 2, 2), dtype=np.int32), ValueError, "not of shape (2, 2, 2)"),
    (np.zeros((0, 3), dtype=np.int32), ValueError, "not of shape (0, 3)"),
    (np.array([[1, 0], [3, 0]]), ValueError,
     "samples: row 2, column 1: 3 is not -9999, 0 or a class from 1 to 2"),
    (np.array([[1, -1]]), ValueError, "row 1, column 2: -1 is not"),
    (np.full((2, 3), -9999), ValueError,
     "samples: no cell of the 3 x 2 raster is in the study area (every code is -9999)"),
    (np.full((2, 2), 255, dtype=np.uint8), ValueError, "no cell of the 2 x 2 raster"),
])
def test_bad_sample_arrays_are_refused_with_the_cell(samples, error, text):
    with pytest.raises(error) as raised:
        catfield.simulate(samples, model_of_two_classes(), seed=5)
    assert text in str(raised.value)


def test_nodata_codes_are_outside():
    samples = np.array([[7, 0, 0], [0, 0, 2], [7, 1, 0]], dtype=np.int16)
    run = catfield.simulate(samples, model_of_two_classes(), seed=5, nodata=7, realizations=3)
    assert np.all(run.realizations[:, samples == 7] == catfield.OUTSIDE_CLASS)
    assert np.all(run.probabilities[:, samples == 7] == 0.0)


@pytest.mark.parametrize("arguments, error, text", [
    ({"seed": 5, "realizations": 0}, ValueError, "realizations must be from 1 to 100000"),
    ({"seed": 5, "threads": -1}, ValueError, "threads must be from 0 to 1024"),
    ({"seed": 5, "generator": "mt"}, ValueError, "generator must be"),
    ({"seed": 2.5}, TypeError, "seed must be a whole number"),
    ({}, ValueError, "simulate needs a seed"),
    ({"seed": 5, "proportion_control": "paths"}, ValueError, "'path' or 'path:STRENGTH'"),
    ({"seed": 5, "proportion_control": "path:0"}, ValueError, "proportion_control must be from 1"),
])
def test_bad_arguments_are_refused(arguments, error, text):
    with pytest.raises(error, match=text):
        catfield.simulate(GOOD, model_of_two_classes(), **arguments)


@pytest.mark.parametrize("proportions, transitions, text", [
    ([0.5, 0.5], np.zeros((1, 3, 3)), r"shape \(lags, 2, 2\)"),
    ([0.5, np.nan], np.zeros((1, 2, 2)), "proportions holds a value that is not a finite"),
    ([], np.zeros((1, 0, 0)), "the number of classes must be from 1 to 98"),
])
def test_bad_models_are_refused(proportions, transitions, text):
    with pytest.raises(ValueError, match=text):
        catfield.Model(proportions, transitions)


def test_the_programs_stops_are_errors_with_its_messages(tmp_path):
    # Every realization of an unconditional 256 x 256 raster starts from the
    # same point of the congruential sequence.
    samples = np.zeros((256, 256), dtype=np.int32)
    with pytest.raises(catfield.Error, match="realizations 1 and 2 .*same"):
        catfield.simulate(samples, model_of_two_classes(), seed=5, realizations=2)
    # A neighbour at a lag without a block fails every draw.
    model = catfield.Model([0.5, 0.5], np.zeros((0, 2, 2)), radius=2)
    with pytest.raises(catfield.Error, match="no realization was valid"):
        catfield.simulate(np.array([[1, 0, 0, 0]]), model, seed=5)


def test_the_programs_warnings_are_python_warnings():
    with pytest.warns(catfield.CatfieldWarning, match="seed 4 is even"):
        run = catfield.simulate(GOOD, model_of_two_classes(), seed=4)
    assert any("seed 4 is even" in text for text in run.warnings)


def test_results_are_the_same_for_any_thread_count():
    samples = np.zeros((60, 80), dtype=np.int32)
    samples[::7, ::9] = 1
    samples[3::11, 4::13] = 2
    runs = [catfield.simulate(samples, model_of_two_classes(), seed=77, realizations=9,
                              threads=threads, generator="pcg64") for threads in (1, 2, 5)]
    for run in runs[1:]:
        assert np.array_equal(run.realizations, runs[0].realizations)
        assert np.array_equal(run.probabilities, runs[0].probabilities)
        assert np.array_equal(run.proportions, runs[0].proportions)


def long_run(progress=None, realizations=400):
    samples = np.zeros((200, 200), dtype=np.int32)
    samples[::10, ::10] = 1
    return catfield.simulate(samples, model_of_two_classes(), seed=9, generator="pcg64",
                             realizations=realizations, threads=2, progress=progress)


def test_ctrl_c_stops_a_run_soon():
    seen = []

    def interrupt_once(done, total):
        seen.append((done, total))
        if done >= 1 and len(seen) < 1000:
            seen.extend([None] * 1000)
            os.kill(os.getpid(), signal.SIGINT)

    started = time.monotonic()
    with pytest.raises(KeyboardInterrupt):
        long_run(interrupt_once)
    stopped_after = time.monotonic() - started
    # A run stopped after its first realizations; the next run is whole.
    assert seen[0][1] == 400 and seen[0][0] < 400
    whole = long_run(realizations=3)
    assert whole.valid_realizations == 3
    assert stopped_after < 20


def test_an_exception_in_progress_stops_the_run_and_is_raised():
    def fail(done, total):
        if done >= 2:
            raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        long_run(fail)


def test_other_threads_run_during_a_simulation():
    ticks = 0
    running = True

    def count():
        nonlocal ticks
        while running:
            ticks += 1
            time.sleep(0.001)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        started = time.monotonic()
        before = ticks
        long_run(realizations=60)
        elapsed = time.monotonic() - started
        during = ticks - before
    finally:
        running = False
        counter.join()
    # Held by the run, the interpreter would let the counter tick only at
    # the run's polls, ten times a second.
    assert during > 50 * elapsed


@pytest.mark.parametrize("options, arguments", [
    ({"proportion_control": 16}, ["--proportion-control", "16"]),
    ({"proportion_control": 8, "target_proportions": [1, 1, 2]},
     ["--proportion-control", "8", "--target-proportions", "areas.txt"]),
    ({"proportion_control": "path", "target_proportions": [1, 1, 2]},
     ["--proportion-control", "path", "--target-proportions", "areas.txt"]),
    ({"proportion_control": "path:5"}, ["--proportion-control", "path:5"]),
    ({"anisotropy": (45.0, 0.5)}, ["--anisotropy", "45,0.5"]),
    ({"soft": "marginal-half", "soft_weight": 1.5}, ["--soft-data", "SOFT", "--soft-weight", "1.5"]),
    ({"soft": "leaning-half", "soft_weight": 2, "soft_likelihood": True},
     ["--soft-data", "SOFT", "--soft-weight", "2", "--soft-likelihood"]),
])
def test_options_beyond_the_classic_method_give_the_programs_maps(tmp_path, options, arguments):
    inputs = INPUTS["basic"]
    model = catfield.Model.read(inputs / "PARAMETERS.TXT")
    samples = catfield.read_samples(inputs / "SAMPLES.TXT")
    program = tmp_path / "program"
    program.mkdir()
    (program / "areas.txt").write_text("1 1 2\n")
    options = dict(options)
    if options.get("soft") in ("marginal-half", "leaning-half"):
        # Class 1 certain (or at 0.6, the others at 0.2) in the top half, no
        # soft data below.
        rows, columns = samples.shape
        soft = np.full((model.classes, rows, columns), -1.0, dtype=np.float32)
        leaning = options["soft"] == "leaning-half"
        soft[:, : rows // 2, :] = 0.2 if leaning else 0.0
        soft[0, : rows // 2, :] = 0.6 if leaning else 1.0
        for k in range(model.classes):
            text = ["ncols %d" % columns, "nrows %d" % rows, "xllcorner 0", "yllcorner 0",
                    "cellsize 50", "NODATA_value -9999"]
            for r in range(rows):
                text.append(" ".join("-9999" if v < 0 else "%.4f" % v for v in soft[k, r]))
            (program / f"SOFT{k + 1:02d}.TXT").write_text("\n".join(text) + "\n")
        options["soft"] = soft
    expected = run_program(inputs, program, "--threads", "1", *arguments)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", catfield.CatfieldWarning)
        run = catfield.simulate(samples, model, threads=4, **options)
    directory = tmp_path / "api"
    directory.mkdir()
    run.write(directory)
    written = files_of(directory)
    for name in written:
        if name.startswith("REALIZ") or name in ("OPCON.TXT", "maxprob.TXT", "proportions.txt"):
            assert written[name] == expected[name], name
