# Type stubs of the quorvane package: the option keywords of quantize with
# the values they take.
from typing import Any, Callable, Literal, NamedTuple, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

__version__: str

class Error(Exception):
    message: str
    status: int
    def __init__(self, message: str, status: int = ...) -> None: ...

class SettingError(Error, ValueError): ...
class ImageError(Error, ValueError): ...
class SolverError(Error, RuntimeError): ...
class Cancelled(Error): ...
class OutOfMemoryError(Error, MemoryError): ...

class Line(NamedTuple):
    stream: Literal["out", "err"]
    text: str

class Result:
    palette: npt.NDArray[np.uint8]
    indices: Union[npt.NDArray[np.uint8], npt.NDArray[np.uint16]]
    @property
    def lines(self) -> list[Line]: ...
    @property
    def psnr(self) -> float: ...
    @property
    def ciede2000(self) -> float: ...
    @property
    def colors_used(self) -> int: ...
    @property
    def psnr_black(self) -> float: ...
    @property
    def ciede2000_black(self) -> float: ...
    @property
    def psnr_white(self) -> float: ...
    @property
    def ciede2000_white(self) -> float: ...
    @property
    def alpha_error(self) -> float: ...
    def to_rgb(self) -> npt.NDArray[np.uint8]: ...
    def to_pil(self) -> Any: ...
    def encode(self, format: Literal["png", "bmp"] = ...) -> bytes: ...
    def save(self, path: Any, format: Optional[Literal["png", "bmp"]] = ...) -> None: ...

Space = Literal["rgb", "lab", "luv", "yuv", "gcs", "yuv-scurve", "rgb-scurve", "rgb-knee",
                "yuv-knee", "yuv-mixed"]
Edges = Literal["diff", "diff-each", "diff-flags", "sobel", "likeness", "sobel-sum", "diff-sum",
                "none"]
Cut = Literal["otsu", "median", "mean", "otsu-real", "scatter"]
Select = Literal["distance-count", "distance-sum", "variance-count", "variance", "extent",
                 "extent-count"]
Diffusion = Literal["none", "rgb", "working"]
AlphaDiffusion = Literal["same", "none", "rgb", "working"]
Kernel = Literal["floyd-steinberg", "sierra-lite", "stucki", "jarvis"]
Preset = Literal["best", "best-flat", "fast"]
ImageLike = Union[npt.NDArray[np.uint8], Any]  # or a PIL.Image.Image
Background = Union[str, Sequence[int]]
PaletteLike = Union[npt.NDArray[np.uint8], Sequence[Sequence[int]]]
ProgressCallback = Callable[[Literal["prepare", "cut", "kmeans", "diffusion"], int, int], Any]

def read_image(path: Any, *, background: Optional[Background] = ...) -> npt.NDArray[np.uint8]: ...
def quantize(
    image: ImageLike,
    colors: Optional[int] = 256,
    *,
    preset: Optional[Preset] = ...,
    kmeans: bool = ...,
    exact_colors: Union[bool, int] = ...,
    keep_area: float = ...,
    alpha_weight: float = ...,
    space: Union[Space, int] = ...,
    weight_g: float = ...,
    weight_b: float = ...,
    weight_r: float = ...,
    rotate: float = ...,
    gamma_r: float = ...,
    gamma_g: float = ...,
    gamma_b: float = ...,
    gamma_y: float = ...,
    tone: float = ...,
    edges: Union[Edges, int] = ...,
    edge_threshold: int = ...,
    edge_gain: float = ...,
    edge_power: float = ...,
    cut: Union[Cut, int] = ...,
    select: Union[Select, int] = ...,
    distance_power: float = ...,
    diffusion: Union[Diffusion, int] = ...,
    kernel: Union[Kernel, int] = ...,
    strength: float = ...,
    alpha_diffusion: Union[AlphaDiffusion, int] = ...,
    smooth: Union[float, bool] = ...,
    dark_clamp: int = ...,
    threads: int = ...,
    background: Background = ...,
    progress: Optional[ProgressCallback] = ...,
    options: Optional[dict[str, Union[str, int, float, None]]] = ...,
    **more: Union[str, int, float, bool],
) -> Result: ...

def remap(
    image: ImageLike,
    palette: PaletteLike,
    *,
    preset: Optional[Preset] = ...,
    kmeans: bool = ...,
    alpha_weight: float = ...,
    space: Union[Space, int] = ...,
    weight_g: float = ...,
    weight_b: float = ...,
    weight_r: float = ...,
    rotate: float = ...,
    gamma_r: float = ...,
    gamma_g: float = ...,
    gamma_b: float = ...,
    gamma_y: float = ...,
    tone: float = ...,
    edges: Union[Edges, int] = ...,
    edge_threshold: int = ...,
    edge_gain: float = ...,
    edge_power: float = ...,
    cut: Union[Cut, int] = ...,
    select: Union[Select, int] = ...,
    distance_power: float = ...,
    diffusion: Union[Diffusion, int] = ...,
    kernel: Union[Kernel, int] = ...,
    strength: float = ...,
    alpha_diffusion: Union[AlphaDiffusion, int] = ...,
    smooth: Union[float, bool] = ...,
    dark_clamp: int = ...,
    threads: int = ...,
    background: Background = ...,
    progress: Optional[ProgressCallback] = ...,
    options: Optional[dict[str, Union[str, int, float, None]]] = ...,
    **more: Union[str, int, float, bool],
) -> Result: ...

def shared_palette(
    images: Sequence[ImageLike],
    colors: Optional[int] = 256,
    *,
    preset: Optional[Preset] = ...,
    kmeans: bool = ...,
    alpha_weight: float = ...,
    space: Union[Space, int] = ...,
    weight_g: float = ...,
    weight_b: float = ...,
    weight_r: float = ...,
    rotate: float = ...,
    gamma_r: float = ...,
    gamma_g: float = ...,
    gamma_b: float = ...,
    gamma_y: float = ...,
    tone: float = ...,
    edges: Union[Edges, int] = ...,
    edge_threshold: int = ...,
    edge_gain: float = ...,
    edge_power: float = ...,
    cut: Union[Cut, int] = ...,
    select: Union[Select, int] = ...,
    distance_power: float = ...,
    diffusion: Union[Diffusion, int] = ...,
    kernel: Union[Kernel, int] = ...,
    strength: float = ...,
    alpha_diffusion: Union[AlphaDiffusion, int] = ...,
    smooth: Union[float, bool] = ...,
    dark_clamp: int = ...,
    threads: int = ...,
    background: Background = ...,
    progress: Optional[ProgressCallback] = ...,
    options: Optional[dict[str, Union[str, int, float, None]]] = ...,
    **more: Union[str, int, float, bool],
) -> list[Result]: ...
