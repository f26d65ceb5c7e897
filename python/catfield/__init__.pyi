from os import PathLike
from typing import Callable, Final, Literal, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

_Path = Union[str, PathLike[str]]

OUTSIDE: Final[int]
UNKNOWN: Final[int]
OUTSIDE_CLASS: Final[int]
MAX_CLASSES: Final[int]
MAX_LAG: Final[int]
MAX_REALIZATIONS: Final[int]
GENERATORS: Final[tuple[str, str]]

class Error(RuntimeError): ...
class CatfieldWarning(UserWarning): ...

class Model:
    proportions: npt.NDArray[np.float64]
    transitions: npt.NDArray[np.float64]
    radius: int
    seed: Optional[int]
    realizations: Optional[int]
    columns: Optional[int]
    rows: Optional[int]
    def __init__(
        self,
        proportions: npt.ArrayLike,
        transitions: npt.ArrayLike,
        radius: Optional[int] = ...,
        *,
        seed: Optional[int] = ...,
        realizations: Optional[int] = ...,
        columns: Optional[int] = ...,
        rows: Optional[int] = ...,
    ) -> None: ...
    @property
    def classes(self) -> int: ...
    @property
    def lags(self) -> int: ...
    @classmethod
    def read(cls, path: _Path) -> Model: ...
    def write(
        self,
        path: _Path,
        *,
        seed: Optional[int] = ...,
        realizations: Optional[int] = ...,
        columns: Optional[int] = ...,
        rows: Optional[int] = ...,
        overwrite: bool = ...,
    ) -> None: ...

class Simulation:
    realizations: Optional[npt.NDArray[np.uint8]]
    probabilities: npt.NDArray[np.float32]
    most_probable: npt.NDArray[np.uint8]
    max_probability: npt.NDArray[np.float32]
    proportions: npt.NDArray[np.float32]
    mean_proportions: npt.NDArray[np.float32]
    valid_realizations: int
    generator: str
    seed: int
    warnings: list[str]
    notes: list[str]
    def write(self, directory: _Path = ...) -> None: ...

def simulate(
    samples: npt.ArrayLike,
    model: Model,
    *,
    realizations: Optional[int] = ...,
    seed: Optional[int] = ...,
    generator: Optional[Literal["congruential", "pcg64"]] = ...,
    threads: int = ...,
    nodata: Union[int, Sequence[int], None] = ...,
    columns: Optional[int] = ...,
    rows: Optional[int] = ...,
    keep_realizations: bool = ...,
    progress: Optional[Callable[[int, int], object]] = ...,
    proportion_control: Union[int, str, None] = ...,
    target_proportions: Optional[npt.ArrayLike] = ...,
    soft: Optional[npt.ArrayLike] = ...,
    soft_weight: float = ...,
    anisotropy: Optional[Tuple[float, float]] = ...,
    soft_likelihood: bool = ...,
) -> Simulation: ...
class Estimate:
    model: Model
    chosen: str
    requested: str
    fallback: bool
    scores: list[dict[str, object]]
    reason: str
    warnings: list[str]
    report: str

def estimate(
    samples: npt.ArrayLike,
    *,
    classes: Optional[int] = ...,
    model: Literal["auto", "markov", "nugget", "empirical"] = ...,
    radius: Optional[int] = ...,
    direction: Literal["all", "rows", "columns"] = ...,
    cross_validate: bool = ...,
    nodata: Union[int, Sequence[int], None] = ...,
    seed: int = ...,
    realizations: int = ...,
) -> Estimate: ...
class Imported:
    path: _Path
    report: list[str]
    samples: npt.NDArray[np.int32]

def import_raster(
    source: _Path,
    *,
    output: _Path = ...,
    legend: Optional[_Path] = ...,
    like: Optional[_Path] = ...,
    extent: Optional[Sequence[float]] = ...,
    cell_size: Optional[float] = ...,
    crs: Optional[str] = ...,
    window: Optional[Sequence[float]] = ...,
    area: Optional[_Path] = ...,
    area_raster: Optional[_Path] = ...,
    known_fraction: Optional[float] = ...,
    seed: Optional[int] = ...,
    known_mask: Optional[_Path] = ...,
    class_field: Optional[str] = ...,
    x_field: Optional[str] = ...,
    y_field: Optional[str] = ...,
    layer: Optional[str] = ...,
    conflict: Optional[str] = ...,
    force: bool = ...,
) -> Imported: ...
def export_raster(
    source: _Path = ...,
    *,
    origin: Optional[Sequence[float]] = ...,
    cell_size: Optional[float] = ...,
    crs: Optional[str] = ...,
    legend: Optional[_Path] = ...,
    samples: Optional[_Path] = ...,
    kind: Optional[str] = ...,
    format: Optional[Literal["geotiff", "ascii", "both"]] = ...,
    output_dir: Optional[_Path] = ...,
    force: bool = ...,
) -> list[str]: ...
def read_samples(path: _Path) -> npt.NDArray[np.int32]: ...
def write_samples(
    path: _Path,
    samples: npt.ArrayLike,
    *,
    nodata: Union[int, Sequence[int], None] = ...,
    overwrite: bool = ...,
) -> None: ...
def read_raster(
    path: _Path, kind: Optional[Literal["classes", "probabilities"]] = ...
) -> Union[npt.NDArray[np.uint8], npt.NDArray[np.float32]]: ...
def write_raster(path: _Path, cells: npt.ArrayLike, *, overwrite: bool = ...) -> None: ...
