# The native module's interface; the package's own functions (ruzur.convert, ...) wrap it.
# Paths go in as bytes; names and reasons that may hold them come back as os.fsdecode's str.
from typing import List, Optional, Sequence, Tuple, Union

from ._model import Note, Paragraph

__version__: str

def load_filter(path: Optional[bytes] = None) -> str: ...
def filter_path() -> Optional[str]: ...
def convert(
    path: Optional[bytes],
    data: Optional[bytes],
    to: str,
    codepage: str,
    file_type: Optional[str],
    chunked: bool,
    paper: str,
    page_numbers: bool,
    keep_default_font: bool,
) -> Union[str, bytes]: ...
def identify(path: Optional[bytes], data: Optional[bytes], file_type: Optional[str]) -> str: ...
def formats() -> List[Tuple[str, str, str, bool]]: ...
def plan_tree(root: bytes, destination: bytes, to: str) -> List[Tuple[bytes, Optional[bytes], str]]: ...
def check_batch(
    jobs: Sequence[Tuple[bytes, Optional[bytes], bool]], replace: bool, keep_existing: bool
) -> Tuple[List[Tuple[int, str]], List[int]]: ...
def run_jobs(
    jobs: Sequence[Tuple[bytes, bytes]],
    to: str,
    codepage: str,
    file_type: Optional[str],
    chunked: bool,
    replace: bool,
    threads: int,
    paper: str,
    page_numbers: bool,
    keep_default_font: bool,
) -> List[Tuple[bool, str, int, int]]: ...

class Reader:
    def __init__(
        self,
        path: Optional[bytes],
        data: Optional[bytes],
        codepage: str,
        file_type: Optional[str],
        chunked: bool,
    ) -> None: ...
    def info(self) -> Tuple[str, int, str, str]: ...
    def next(self) -> Optional[Paragraph]: ...
    def notes(self) -> List[Note]: ...
    def end(self) -> Optional[str]: ...
    def close(self) -> None: ...
