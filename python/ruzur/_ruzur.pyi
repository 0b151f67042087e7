# The native module's interface; the package's own functions (ruzur.convert, ...) wrap it.
from typing import List, Optional, Sequence, Tuple, Union

from ._model import Note, Paragraph

__version__: str

def load_filter(path: Optional[str] = None) -> str: ...
def filter_path() -> Optional[str]: ...
def convert(
    path: Optional[str],
    data: Optional[bytes],
    to: str,
    codepage: str,
    file_type: Optional[str],
    chunked: bool,
) -> Union[str, bytes]: ...
def identify(path: Optional[str], data: Optional[bytes], file_type: Optional[str]) -> str: ...
def formats() -> List[Tuple[str, str, str, bool]]: ...
def plan_tree(root: str, destination: str, to: str) -> List[Tuple[str, Optional[str], str]]: ...
def run_jobs(
    jobs: Sequence[Tuple[str, str]],
    to: str,
    codepage: str,
    file_type: Optional[str],
    chunked: bool,
    replace: bool,
    threads: int,
) -> List[Tuple[bool, str, int, int]]: ...

class Reader:
    def __init__(
        self,
        path: Optional[str],
        data: Optional[bytes],
        codepage: str,
        file_type: Optional[str],
        chunked: bool,
    ) -> None: ...
    def info(self) -> Tuple[str, int, str, str]: ...
    def next(self) -> Optional[Paragraph]: ...
    def notes(self) -> List[Note]: ...
    def end(self) -> Optional[str]: ...
def refusals(jobs: Sequence[Tuple[str, str]], replace: bool) -> List[Tuple[int, str]]: ...
