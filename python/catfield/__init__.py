"""Conditional simulation of a categorical field with a Markov chain random field model.

The engine, readers and writers of the catfield programs, with numpy arrays in
and out. A run from here gives the same realizations, probabilities and
proportions as the program on the same inputs, and ``Simulation.write``
writes the same files, byte for byte, for any number of threads.

Codes of a sample array (any integer dtype, rows from the top):

* ``OUTSIDE`` (-9999): outside the study area (in a uint8 array also
  ``OUTSIDE_CLASS``, 255); ``nodata=`` names further codes that mean it;
* ``UNKNOWN`` (0): to be simulated;
* 1 .. K: a known class, kept in every realization.

Class arrays returned (realizations, the most probable class) are uint8:
1 .. K a class, K + 1 a cell whose draw failed, 0 a cell beyond the sample
raster, ``OUTSIDE_CLASS`` (255) outside the study area.
"""

import warnings as _warnings

import numpy as _np

from . import _core

Error = _core.Error
Error.__doc__ = (
    "A run or a file failed: the message is the one line the programs write "
    "(the file, the line and the offending text)."
)

OUTSIDE = _core.OUTSIDE
UNKNOWN = _core.UNKNOWN
OUTSIDE_CLASS = _core.OUTSIDE_CLASS
MAX_CLASSES = _core.MAX_CLASSES
MAX_LAG = _core.MAX_LAG
MAX_REALIZATIONS = _core.MAX_REALIZATIONS
GENERATORS = ("congruential", "pcg64")

__all__ = [
    "Error",
    "CatfieldWarning",
    "Model",
    "Simulation",
    "simulate",
    "estimate",
    "Estimate",
    "import_raster",
    "export_raster",
    "Imported",
    "read_samples",
    "write_samples",
    "read_raster",
    "write_raster",
    "OUTSIDE",
    "UNKNOWN",
    "OUTSIDE_CLASS",
    "MAX_CLASSES",
    "MAX_LAG",
    "MAX_REALIZATIONS",
    "GENERATORS",
]

_INT32 = _np.iinfo(_np.int32)


class CatfieldWarning(UserWarning):
    """An input that is valid but probably not what was meant (the programs' warnings)."""


def _whole_number(value, name, low, high):
    if isinstance(value, bool) or not isinstance(value, (int, _np.integer)):
        raise TypeError(f"{name} must be a whole number, not {value!r}")
    value = int(value)
    if not low <= value <= high:
        raise ValueError(f"{name} must be from {low} to {high}, not {value}")
    return value


def _finite_floats(values, name, ndim):
    array = _np.array(values, dtype=_np.float64, order="C", copy=True)
    if array.ndim != ndim:
        raise ValueError(f"{name} must have {ndim} dimension(s), not shape {array.shape}")
    if not _np.all(_np.isfinite(array)):
        raise ValueError(f"{name} holds a value that is not a finite number")
    return array


class Model:
    """A Markov chain random field model and the run settings of PARAMETERS.TXT.

    ``proportions``: the marginal proportions p(1) .. p(K), shape (K,).
    ``transitions``: the transition probabilities by lag, shape (lags, K, K):
    ``transitions[h - 1, i - 1, j - 1]`` is the probability of class j at lag
    h from a cell of class i (lags without a block are zeros).
    ``radius``: the search radius in cells (default: the number of lags).
    ``seed``, ``realizations``, ``columns``, ``rows``: the run settings of the
    file, used by ``simulate`` and ``write`` when not given there (None: not
    set; columns and rows then default to the sample raster's size).
    """

    def __init__(self, proportions, transitions, radius=None, *, seed=None, realizations=None,
                 columns=None, rows=None):
        self.proportions = _finite_floats(proportions, "proportions", 1)
        classes = self.proportions.shape[0]
        _whole_number(classes, "the number of classes", 1, MAX_CLASSES)
        self.transitions = _finite_floats(transitions, "transitions", 3)
        if self.transitions.shape[1:] != (classes, classes) or self.transitions.shape[0] > MAX_LAG:
            raise ValueError(
                f"transitions must have shape (lags, {classes}, {classes}) with at most "
                f"{MAX_LAG} lags, not {self.transitions.shape}")
        lags = self.transitions.shape[0]
        self.radius = lags if radius is None else _whole_number(radius, "radius", _INT32.min,
                                                                MAX_LAG)
        self.seed = None if seed is None else _whole_number(seed, "seed", _INT32.min, _INT32.max)
        self.realizations = (None if realizations is None else
                             _whole_number(realizations, "realizations", 1, MAX_REALIZATIONS))
        self.columns = None if columns is None else _whole_number(columns, "columns", 1,
                                                                  _INT32.max)
        self.rows = None if rows is None else _whole_number(rows, "rows", 1, _INT32.max)
        self._seed_line = 0

    @property
    def classes(self):
        """The number of classes K."""
        return self.proportions.shape[0]

    @property
    def lags(self):
        """The number of lags of the transition table."""
        return self.transitions.shape[0]

    @classmethod
    def read(cls, path):
        """The model and run settings of a PARAMETERS.TXT file.

        Raises ``Error`` with the reader's message (file, line, offending text).
        """
        values = _core.read_parameters(str(path))
        model = cls(values["proportions"], values["transitions"], values["radius"],
                    seed=values["seed"], realizations=values["realizations"],
                    columns=values["columns"], rows=values["rows"])
        model._seed_line = values["seed_line"]
        return model

    def write(self, path, *, seed=None, realizations=None, columns=None, rows=None,
              overwrite=False):
        """Writes the model as a PARAMETERS.TXT file that reads back as exactly this model.

        Each setting comes from the argument, else from the model; all four must
        be known. An existing file is replaced only with ``overwrite=True``; the
        file is written whole before it takes its name.
        """
        settings = {}
        for name, given in (("seed", seed), ("realizations", realizations),
                            ("columns", columns), ("rows", rows)):
            value = getattr(self, name) if given is None else given
            if value is None:
                raise ValueError(f"writing a parameter file needs {name}")
            settings[name] = value
        checked = Model(self.proportions, self.transitions, self.radius, **settings)
        _core.write_parameters(str(path), checked.seed, checked.realizations, checked.columns,
                               checked.rows, checked.radius, checked.proportions,
                               checked.transitions, bool(overwrite))

    def __repr__(self):
        return (f"Model(classes={self.classes}, lags={self.lags}, radius={self.radius}, "
                f"seed={self.seed}, realizations={self.realizations})")


def _sample_codes(samples, classes, nodata):
    """The samples as a C-ordered int32 array of -9999, 0 and 1..classes, checked."""
    array = _np.asarray(samples)
    if array.dtype.kind not in "iu":
        raise TypeError(f"samples must be an array of integers, not {array.dtype}")
    if array.ndim != 2 or array.size == 0:
        raise ValueError(f"samples must be a non-empty 2-D array (rows, columns), "
                         f"not of shape {array.shape}")
    if array.size > _core.MAX_CELLS:
        raise ValueError(f"samples has {array.size} cells, more than {_core.MAX_CELLS}")
    outside = array == OUTSIDE
    if array.dtype == _np.uint8:
        outside |= array == OUTSIDE_CLASS
    if nodata is not None:
        outside |= _np.isin(array, _np.asarray(nodata).ravel())
    valid = outside | ((array >= 0) & (array <= classes))
    if not _np.all(valid):
        row, column = (int(i) for i in _np.argwhere(~valid)[0])
        raise ValueError(
            f"samples: row {row + 1}, column {column + 1}: {array[row, column]} is not "
            f"{OUTSIDE}, {UNKNOWN} or a class from 1 to {classes}")
    rows, columns = array.shape
    if _np.all(outside):
        raise ValueError(f"samples: no cell of the {columns} x {rows} raster is in the study "
                         f"area (every code is {OUTSIDE})")
    return _np.where(outside, OUTSIDE, array).astype(_np.int32, order="C")


class Simulation:
    """The results of ``simulate``.

    ``realizations``: (n, rows, cols) uint8, or None without ``keep_realizations``.
    ``probabilities``: (K, rows, cols) float32, the share of valid realizations
    holding each class in each cell.
    ``most_probable``: (rows, cols) uint8, the most probable class (the lowest
    among equals); ``max_probability``: (rows, cols) float32, its probability.
    ``proportions``: (n, K) float32, each realization's class proportions of
    the study area (zeros for an invalid realization); ``mean_proportions``:
    (K,) float32, their mean over the valid realizations.
    ``valid_realizations``: the realizations without a failed draw.
    ``generator``: "congruential" or "pcg64"; ``seed``: the seed of the run.
    ``warnings`` and ``notes``: what the program would say on standard error.
    """

    def __init__(self, run):
        self._run = run
        self.realizations = run.realizations
        self.probabilities = run.probabilities
        self.most_probable = run.most_probable
        self.max_probability = run.max_probability
        self.proportions = run.proportions
        self.mean_proportions = run.mean_proportions
        self.valid_realizations = run.valid_realizations
        self.generator = run.generator
        self.seed = run.seed
        self.warnings = list(run.warnings)
        self.notes = list(run.notes)

    def write(self, directory="."):
        """Writes the program's files of this run into ``directory``, byte for byte as it does.

        REALIZnn.TXT (when the realizations were kept), PROBABnn.TXT, OPCON.TXT,
        maxprob.TXT, proportions.txt and, for a PCG64 run, a line of
        GENERATOR.TXT, under the same rules: the lowest free numbers, OPCON.TXT
        and maxprob.TXT never replaced. Raises ``Error`` as the program stops.
        """
        for message in self._run.write(str(directory)):
            _warnings.warn(message, CatfieldWarning, stacklevel=2)

    def __repr__(self):
        return (f"Simulation(realizations={len(self.proportions)}, "
                f"valid={self.valid_realizations}, generator={self.generator!r})")


def simulate(samples, model, *, realizations=None, seed=None, generator=None, threads=0,
             nodata=None, columns=None, rows=None, keep_realizations=True, progress=None,
             proportion_control=None, target_proportions=None, soft=None, soft_weight=1.0,
             anisotropy=None, soft_likelihood=False):
    """Simulates realizations of the class field conditioned on the sample array.

    ``samples``: a 2-D integer array (rows from the top) of ``OUTSIDE`` (-9999),
    ``UNKNOWN`` (0) and known classes 1 .. K; codes in ``nodata`` (one or a
    list) are outside as well.
    ``model``: a ``Model``. ``realizations``, ``seed``, ``columns``, ``rows``:
    default to the model's settings (realizations 1, the sample's size); a
    seed must be known.
    ``generator``: "congruential", "pcg64" or None (the program's default:
    congruential within 500 x 500 cells, 10 classes, lag 300 and 1000
    realizations, pcg64 beyond).
    ``threads``: 0 for one per hardware thread; the results are the same for
    any number.
    ``keep_realizations``: False keeps only the statistics (for large runs).
    ``progress``: called as ``progress(done, total)`` about ten times a second
    and after each realization, on the calling thread.

    Beyond the classic method, as the program's options of the same names:
    ``proportion_control``: a whole-number strength 1 .. 64 of the running-share
    rule, or ``"path"`` / ``"path:STRENGTH"`` for the path rule (None: off), with
    ``target_proportions`` (K non-negative numbers, scaled to sum to 1; None:
    the model's proportions); ``soft``: a ``(K, rows, cols)`` array of
    per-cell class probabilities on the sample grid (negative or NaN where a
    cell has none) with its ``soft_weight`` (0 to 4 in steps of 0.25),
    read as likelihoods of the source given the class with
    ``soft_likelihood=True``; ``anisotropy``: ``(azimuth, ratio)``, the major axis in degrees clockwise
    from north (0 up to 180) and minor / major range (0.01 to 1).

    The interpreter is free for other threads during the run; Ctrl-C (or an
    exception from ``progress``) stops it once the realizations in flight are
    done and raises that exception. The programs' warnings are issued as
    ``CatfieldWarning``. Raises ``Error`` where the program would stop (two
    realizations that would be the same map, no valid realization),
    ``TypeError`` or ``ValueError`` for bad arrays and arguments.
    Returns a ``Simulation``.
    """
    if not isinstance(model, Model):
        raise TypeError(f"model must be a catfield.Model, not {type(model).__name__}")
    codes = _sample_codes(samples, model.classes, nodata)
    if realizations is None:
        realizations = 1 if model.realizations is None else model.realizations
    realizations = _whole_number(realizations, "realizations", 1, MAX_REALIZATIONS)
    seed_line = model._seed_line if seed is None else 0
    if seed is None:
        seed = model.seed
    if seed is None:
        raise ValueError("simulate needs a seed: give seed=, or a model with one")
    seed = _whole_number(seed, "seed", _INT32.min, _INT32.max)
    sample_rows, sample_columns = codes.shape
    columns = _whole_number(sample_columns if columns is None and model.columns is None else
                            (model.columns if columns is None else columns),
                            "columns", 1, _INT32.max)
    rows = _whole_number(sample_rows if rows is None and model.rows is None else
                         (model.rows if rows is None else rows), "rows", 1, _INT32.max)
    if columns * rows > _core.MAX_CELLS:
        raise ValueError(f"columns x rows is {columns * rows}, more than {_core.MAX_CELLS}")
    if generator is not None and generator not in GENERATORS:
        raise ValueError(f"generator must be 'pcg64', 'congruential' or None, not {generator!r}")
    threads = _whole_number(threads, "threads", 0, 1024)
    if progress is not None and not callable(progress):
        raise TypeError("progress must be callable as progress(done, total)")
    strength = 0
    along_path = False
    if isinstance(proportion_control, str):
        # "path" or "path:STRENGTH", as the program's option takes them.
        rule, _, given = proportion_control.partition(":")
        if rule != "path" or (_ and not given):
            raise ValueError("proportion_control must be a strength 1 .. 64, 'path' or "
                             f"'path:STRENGTH', not {proportion_control!r}")
        along_path = True
        strength = _core.DEFAULT_PATH_STRENGTH
        if given:
            if not given.isdigit():
                raise ValueError(f"proportion_control: the path rule's strength must be a whole "
                                 f"number 1 .. 64, not {given!r}")
            strength = _whole_number(int(given), "proportion_control", 1, 64)
    elif proportion_control is not None:
        strength = _whole_number(proportion_control, "proportion_control", 1, 64)
    targets = None
    if target_proportions is not None:
        targets = _np.asarray(target_proportions, dtype=_np.float64)
        if targets.shape != (model.classes,) or not _np.all(_np.isfinite(targets)) \
                or _np.any(targets < 0) or not targets.sum() > 0:
            raise ValueError(f"target_proportions must be {model.classes} non-negative numbers "
                             "not all 0")
    soft_array = None
    if soft is not None:
        soft_array = _np.asarray(soft, dtype=_np.float32)
        if soft_array.shape != (model.classes,) + codes.shape:
            raise ValueError(f"soft must have the shape {(model.classes,) + codes.shape} "
                             f"(classes, rows, cols), not {soft_array.shape}")
        if _np.any(soft_array > 1):
            raise ValueError("soft probabilities must lie from 0 to 1")
    weight = float(soft_weight)
    if not (0 <= weight <= 4) or weight * 4 != int(weight * 4):
        raise ValueError(f"soft_weight must be a multiple of 0.25 from 0 to 4, not {soft_weight!r}")
    grain = None
    if anisotropy is not None:
        azimuth, ratio = (float(v) for v in anisotropy)
        if not (0 <= azimuth < 180) or not (0.01 <= ratio <= 1):
            raise ValueError("anisotropy must be (azimuth from 0 up to 180, ratio from 0.01 "
                             f"to 1), not {anisotropy!r}")
        grain = (azimuth, ratio)
    run = _core.simulate(codes, model.classes, model.proportions, model.transitions,
                         model.radius, seed, seed_line, realizations, columns, rows,
                         generator or "", threads, bool(keep_realizations), progress,
                         strength, targets, soft_array, weight, grain,
                         soft_likelihood=bool(soft_likelihood), control_along_path=along_path)
    result = Simulation(run)
    for message in result.warnings:
        _warnings.warn(message, CatfieldWarning, stacklevel=2)
    return result


class Estimate:
    """What ``estimate`` learnt, as catfield-estimate reports it.

    ``model``: the ``Model`` (its table for lags 1 to the radius, the seed,
    realizations and raster size the tool would write); ``chosen``: the
    model of the table ("markov", "nugget" or "empirical"), ``requested``: the
    one asked for ("auto" included), ``fallback``: True when the table is not
    what was asked for; ``scores``: one dict per cross-validated model
    (``model``, ``accuracy``, ``pair_log_likelihood``, ``held_out_pairs``,
    ``predicted_cells``, ``failed_predictions``, ``proportion_shift``,
    ``fallback_folds``), ``reason``: why the chosen one; ``warnings``; and
    ``report``: the tool's whole diagnostic report as text.
    """

    def __init__(self, values, model):
        self.model = model
        self.chosen = values["model"]
        self.requested = values["requested"]
        self.fallback = values["fallback"]
        self.scores = list(values["scores"])
        self.reason = values["reason"]
        self.warnings = list(values["warnings"])
        self.report = values["report"]

    def __repr__(self):
        return f"Estimate(chosen={self.chosen!r}, fallback={self.fallback}, model={self.model!r})"


def estimate(samples, *, classes=None, model="auto", radius=None, direction="all",
             cross_validate=False, nodata=None,
             seed=_core.DEFAULT_ESTIMATE_SEED, realizations=_core.DEFAULT_ESTIMATE_REALIZATIONS):
    """Learns a model from the known cells of a sample (or fully known training) array.

    The steps of catfield-estimate on the same raster: the class proportions
    and the pair counts by lag, then the table of ``model`` ("markov",
    "nugget", "empirical", or "auto": the one cross-validation on held-out
    known cells prefers). ``classes``: K of the legend (default: the largest
    class present); ``radius``: the largest lag (default: min(20, largest
    side - 1)); ``direction``: "all", or "rows" / "columns" to check
    anisotropy; ``cross_validate``: score a given model too. Codes -9999 and
    0 (and those in ``nodata``) are no data. ``Model.write`` of the result
    writes the tool's PARAMETERS.TXT byte for byte. The warnings are issued as
    ``CatfieldWarning``; ``Error`` is raised where the tool stops. Returns an
    ``Estimate``.
    """
    array = _np.asarray(samples)
    if array.dtype.kind not in "iu":
        raise TypeError(f"samples must be an array of integers, not {array.dtype}")
    if array.ndim != 2 or array.size == 0:
        raise ValueError(f"samples must be a non-empty 2-D array (rows, columns), "
                         f"not of shape {array.shape}")
    outside = array == OUTSIDE
    if array.dtype == _np.uint8:
        outside |= array == OUTSIDE_CLASS
    if nodata is not None:
        outside |= _np.isin(array, _np.asarray(nodata).ravel())
    if not _np.all(outside | ((array >= _INT32.min) & (array <= _INT32.max))):
        raise ValueError("samples holds a code beyond the 4-byte integers")
    codes = _np.where(outside, OUTSIDE, array).astype(_np.int32, order="C")
    if classes is not None:
        classes = _whole_number(classes, "classes", 1, MAX_CLASSES)
    if radius is not None:
        radius = _whole_number(radius, "radius", 1, MAX_LAG)
    seed = _whole_number(seed, "seed", _INT32.min, _INT32.max)
    realizations = _whole_number(realizations, "realizations", 1, MAX_REALIZATIONS)
    values = _core.estimate(codes, "samples", classes, str(model), radius, str(direction),
                            bool(cross_validate), seed, realizations)
    rows, columns = codes.shape
    learnt = Model(values["proportions"], values["transitions"], values["radius"], seed=seed,
                   realizations=realizations, columns=columns, rows=rows)
    result = Estimate(values, learnt)
    for message in result.warnings:
        _warnings.warn(message, CatfieldWarning, stacklevel=2)
    return result


def _tool_arguments(options):
    """Keyword arguments as a tool's command line: x_field=... as --x-field ..."""
    arguments = []
    for name, value in options.items():
        if value is None or value is False:
            continue
        option = "--" + name.replace("_", "-")
        if value is True:
            arguments.append(option)
        elif isinstance(value, (list, tuple)):
            arguments += [option, *(str(item) for item in value)]
        else:
            arguments += [option, str(value)]
    return arguments


def _run_tool(run, arguments):
    report, messages = run(arguments)
    for message in messages:
        _warnings.warn(message, CatfieldWarning, stacklevel=3)
    return report


class Imported:
    """What ``import_raster`` made: ``samples`` (the sample raster as ``read_samples``
    gives it), ``path`` (the SAMPLES.TXT written beside LEGEND.TXT and
    GEOREFERENCE.json) and ``report`` (the tool's report, one line a fact)."""

    def __init__(self, path, report):
        self.path = path
        self.report = report
        self.samples = read_samples(path)

    def __repr__(self):
        return f"Imported(path={str(self.path)!r}, shape={self.samples.shape})"


def import_raster(source, *, output="SAMPLES.TXT", legend=None, like=None, extent=None,
                  cell_size=None, crs=None, window=None, area=None, area_raster=None,
                  known_fraction=None, seed=None, known_mask=None, class_field=None,
                  x_field=None, y_field=None, layer=None, conflict=None, force=False):
    """Runs catfield-import on a GIS raster or point file: a sample raster with its legend
    and georeference.

    Every keyword is the tool's option of that name (``cell_size`` is
    ``--cell-size``; ``window`` and ``extent`` take four numbers): see
    docs/import.md. The files are written as the tool writes them, never over
    an existing one without ``force=True``. The tool's warnings are issued as
    ``CatfieldWarning``; ``Error`` is raised with its message where it stops.
    Returns an ``Imported``.
    """
    options = dict(output=output, legend=legend, like=like, extent=extent, cell_size=cell_size,
                   crs=crs, window=window, area=area, area_raster=area_raster,
                   known_fraction=known_fraction, seed=seed, known_mask=known_mask,
                   class_field=class_field, x_field=x_field, y_field=y_field, layer=layer,
                   conflict=conflict, force=force)
    report = _run_tool(_core.run_import, [str(source)] + _tool_arguments(options))
    return Imported(output, report)


def export_raster(source=".", *, origin=None, cell_size=None, crs=None, legend=None,
                  samples=None, kind=None, format=None, output_dir=None, force=False,
                  stack=False):
    """Runs catfield-export on a run directory (or one raster file of a run): GeoTIFFs
    and ASCII grids placed where the data lie.

    Every keyword is the tool's option of that name (``origin`` takes two
    numbers, ``format`` is "geotiff", "ascii" or "both"): see docs/export.md.
    Returns the tool's report, one line per file written.
    """
    options = dict(origin=origin, cell_size=cell_size, crs=crs, legend=legend, samples=samples,
                   kind=kind, format=format, output_dir=output_dir, force=force, stack=stack)
    return _run_tool(_core.run_export, [str(source)] + _tool_arguments(options))


def read_samples(path):
    """The raster of a SAMPLES.TXT file as a (rows, columns) int32 array.

    Only its form is checked here (a size line, the second line, integer
    codes); ``simulate`` checks the codes against the model's classes.
    Raises ``Error`` with the reader's message.
    """
    return _core.read_samples(str(path))


def write_samples(path, samples, *, nodata=None, overwrite=False):
    """Writes a sample array as a SAMPLES.TXT file: its size, "0 0", then a line per row.

    Codes in ``nodata`` (and 255 of a uint8 array) are written as -9999; any
    other code is written as it is. An existing file is replaced only with
    ``overwrite=True``; the file is written whole before it takes its name.
    """
    array = _np.asarray(samples)
    if array.dtype.kind not in "iu":
        raise TypeError(f"samples must be an array of integers, not {array.dtype}")
    if array.ndim != 2 or array.size == 0:
        raise ValueError(f"samples must be a non-empty 2-D array, not of shape {array.shape}")
    if array.min() < _INT32.min or array.max() > _INT32.max:
        raise ValueError("samples holds a code beyond the 4-byte integers")
    outside = _np.zeros(array.shape, dtype=bool)
    if array.dtype == _np.uint8:
        outside |= array == OUTSIDE_CLASS
    if nodata is not None:
        outside |= _np.isin(array, _np.asarray(nodata).ravel())
    codes = _np.where(outside, OUTSIDE, array).astype(_np.int32, order="C")
    _core.write_samples(str(path), codes, bool(overwrite))


def read_raster(path, kind=None):
    """A raster text file of a run as an array.

    ``kind``: "classes" (REALIZnn.TXT, OPCON.TXT: a uint8 array, "**" as 255)
    or "probabilities" (PROBABnn.TXT, maxprob.TXT: float32); None takes it
    from the file name. Raises ``Error`` naming the file, line and text of a
    malformed raster.
    """
    if kind is None:
        kind = _core.raster_kind(str(path)) or None
        if kind is None:
            raise ValueError(f"{path}: not a name of a run's raster; give kind='classes' or "
                             f"kind='probabilities'")
    if kind == "classes":
        return _core.read_class_raster(str(path))
    if kind == "probabilities":
        return _core.read_probability_raster(str(path))
    raise ValueError(f"kind must be 'classes', 'probabilities' or None, not {kind!r}")


def write_raster(path, cells, *, overwrite=False):
    """Writes a 2-D array as a raster text file in the layout of the program's files.

    An integer array is a class raster (2-character fields; 255 of a uint8
    array and -9999 as "**"), a float array a probability raster (8-character
    fields with 4 decimals). An existing file is replaced only with
    ``overwrite=True``; the file is written whole before it takes its name.
    """
    array = _np.asarray(cells)
    if array.ndim != 2 or array.size == 0:
        raise ValueError(f"cells must be a non-empty 2-D array, not of shape {array.shape}")
    if array.dtype.kind in "iu":
        outside = array == OUTSIDE
        if array.dtype == _np.uint8:
            outside |= array == OUTSIDE_CLASS
        if _np.any(~outside & ((array < 0) | (array > 99))):
            raise ValueError("a class raster holds codes from 0 to 99, -9999 and 255 (outside)")
        codes = _np.where(outside, OUTSIDE_CLASS, array).astype(_np.uint8, order="C")
        _core.write_class_raster(str(path), codes, bool(overwrite))
    elif array.dtype.kind == "f":
        _core.write_probability_raster(str(path), array.astype(_np.float32, order="C"),
                                       bool(overwrite))
    else:
        raise TypeError(f"cells must be an array of integers or floats, not {array.dtype}")
