"""Types of the vudu extension module: the decoder, the walk and PE images."""

import os
from enum import IntEnum
from typing import Any, Iterator, Literal, Optional, Union

from _typeshed import ReadableBuffer as Buffer

Address = Union[int, str]
"""An address: an int, or hexadecimal text as the command line takes it ("401000", "0x401000")."""

Isa = Literal["modern", "classic"]
"""The instruction set: today's ("modern") or the viewer's texts ("classic")."""

MAX_LIST_ROWS: int
"""The most rows Image.walk() lists; iter_walk() streams any number."""

LINE_COUNT: int
"""The rows of the viewer's listing, and of a walk unless asked for another count."""

class BranchKind(IntEnum):
    """What kind of transfer of control an instruction is."""

    NONE = 0
    JUMP = 1
    CONDITIONAL = 2
    CALL = 3
    RETURN = 4
    UNDEFINED = 5
    LONE_REPEAT = 6
    INVALID_IN_64 = 7

class Condition(IntEnum):
    """The condition of a conditional transfer; NOT_ is its negation, the negative value."""

    NONE = 0
    OVERFLOW = 1
    CARRY = 2
    EQUAL = 3
    ABOVE = 4
    SIGN = 5
    PARITY = 6
    LESS = 7
    GREATER = 8
    CX_ZERO = 10
    NOT_OVERFLOW = -1
    NOT_CARRY = -2
    NOT_EQUAL = -3
    NOT_ABOVE = -4
    NOT_SIGN = -5
    NOT_PARITY = -6
    NOT_LESS = -7
    NOT_GREATER = -8
    NOT_CX_ZERO = -10

class Result(IntEnum):
    """What the engine returns besides a length."""

    OUT_OF_BLOCK = 0
    NOT_DECODED = -1

class ImageError(Exception):
    """A file or data that cannot be loaded as a PE32 or PE32+ image."""

    reason: str
    """The message without the input's name."""

class Instruction:
    """One decoded instruction, as `vudu decode --json` reports it."""

    @property
    def address(self) -> int:
        """Its address."""
    @property
    def bytes(self) -> bytes:
        """Its bytes; one byte for bytes that are no instruction."""
    @property
    def length(self) -> int:
        """How many bytes it covers."""
    @property
    def result(self) -> int:
        """The length, or Result.NOT_DECODED for bytes that are no instruction."""
    @property
    def text(self) -> str:
        """Its text in Intel syntax."""
    @property
    def branch_kind(self) -> BranchKind:
        """Its BranchKind."""
    @property
    def branch_condition(self) -> Condition:
        """The Condition of a conditional transfer; Condition.NONE for others."""
    @property
    def branch_target(self) -> Optional[int]:
        """The address a direct branch goes to, or None."""
    @property
    def mode(self) -> int:
        """32 or 64."""
    @property
    def isa(self) -> str:
        """'modern' or 'classic'."""
    def as_dict(self) -> dict[str, Any]:
        """The object `vudu decode --json` prints for it."""

class DecodeIterator(Iterator[Instruction]):
    """decode_all's instructions, one at a time."""

    def __iter__(self) -> "DecodeIterator": ...
    def __next__(self) -> Instruction: ...

def decode(
    data: Buffer, address: Optional[Address] = None, mode: int = 32, *, isa: Isa = "modern"
) -> Optional[Instruction]:
    """Decodes the instruction at the start of data; None when the bytes end inside it."""

def decode_all(
    data: Buffer, address: Optional[Address] = None, mode: int = 32, *, isa: Isa = "modern"
) -> DecodeIterator:
    """Decodes one instruction after another, as `vudu decode` does."""

class Colours:
    """The colours the viewer paints a row in, as #RRGGBB texts."""

    @property
    def text(self) -> str:
        """The text's colour."""
    @property
    def back(self) -> str:
        """The colour behind the text."""

class Row:
    """One row of a walk."""

    @property
    def address(self) -> int:
        """Its address."""
    @property
    def bytes(self) -> bytes:
        """Its bytes."""
    @property
    def length(self) -> int:
        """How many bytes it covers."""
    @property
    def text(self) -> str:
        """Its text in Intel syntax."""
    @property
    def branch_kind(self) -> BranchKind:
        """Its BranchKind."""
    @property
    def branch_condition(self) -> Condition:
        """The Condition of a conditional transfer."""
    @property
    def branch_target(self) -> Optional[int]:
        """The address a direct branch goes to, or None."""
    @property
    def followed(self) -> list[int]:
        """The jumps followed, and hidden, just before this row."""
    @property
    def label(self) -> Optional[str]:
        """The export or COFF symbol at its address, or None."""
    @property
    def ref(self) -> Optional[str]:
        """What it refers to (DLL!Name, an export or symbol), or None."""
    @property
    def colours(self) -> Colours:
        """The colours the viewer paints it in."""
    def as_dict(self) -> dict[str, Any]:
        """The object `vudu walk --json` prints for it."""

class Walk:
    """One walk: its rows, and how it ended."""

    @property
    def start(self) -> int:
        """The address it started from."""
    @property
    def status(self) -> str:
        """The status text."""
    @property
    def end(self) -> str:
        """'completed', 'out_of_range', 'unreadable', 'jump_cycle' or 'loop'."""
    @property
    def isa(self) -> str:
        """'modern' or 'classic'."""
    @property
    def rows(self) -> list[Row]:
        """Its rows."""
    @property
    def rows_json(self) -> str:
        """The rows as one JSON array, as `vudu walk --json` prints them."""
    def as_dict(self, rows: bool = True) -> dict[str, Any]:
        """The object that ends `vudu walk --json`, with the rows' objects under 'rows'."""
    def __len__(self) -> int: ...

class WalkIterator(Iterator[Row]):
    """A walk's rows one at a time, in constant memory."""

    def __iter__(self) -> "WalkIterator": ...
    def __next__(self) -> Row: ...
    @property
    def start(self) -> int:
        """The address it starts from."""
    @property
    def isa(self) -> str:
        """'modern' or 'classic'."""
    @property
    def rows_done(self) -> int:
        """How many rows it has given so far."""
    @property
    def status(self) -> Optional[str]:
        """The status text once it has ended, else None."""
    @property
    def end(self) -> Optional[str]:
        """How it ended once it has, else None."""
    def as_dict(self) -> Optional[dict[str, Any]]:
        """Once ended, the object that ends `vudu walk --json`; else None."""

class Section:
    """A section header."""

    @property
    def name(self) -> str:
        """Its name (long names from the COFF string table)."""
    @property
    def rva(self) -> int:
        """Where it lies, relative to the image base."""
    @property
    def virtual_size(self) -> int:
        """Its size in memory."""
    @property
    def raw_offset(self) -> int:
        """Where its bytes lie in the file."""
    @property
    def raw_size(self) -> int:
        """How many bytes the file holds of it."""
    @property
    def flags(self) -> int:
        """Its Characteristics."""
    @property
    def flag_names(self) -> list[str]:
        """The flags by name."""
    def as_dict(self) -> dict[str, Any]:
        """The object `vudu info --json` prints for it."""

class Export:
    """An entry of the export table."""

    @property
    def name(self) -> Optional[str]:
        """Its name; None when exported by ordinal only."""
    @property
    def ordinal(self) -> int:
        """Its ordinal."""
    @property
    def address(self) -> int:
        """The exported address."""
    @property
    def forwarder(self) -> Optional[str]:
        """The DLL.Name it forwards to, or None."""
    def as_dict(self) -> dict[str, Any]:
        """The object `vudu info --json` prints for it."""

class Import:
    """An entry of the import table."""

    @property
    def dll(self) -> str:
        """The DLL it comes from."""
    @property
    def name(self) -> Optional[str]:
        """Its name; None when imported by ordinal."""
    @property
    def ordinal(self) -> Optional[int]:
        """Its ordinal when imported by ordinal, else None."""
    @property
    def slot(self) -> int:
        """The address of its import address table slot."""
    def as_dict(self) -> dict[str, Any]:
        """The object `vudu info --json` prints for it."""

class Symbol:
    """A COFF symbol an unstripped image kept."""

    @property
    def name(self) -> str:
        """Its name."""
    @property
    def address(self) -> int:
        """Its address."""
    def as_dict(self) -> dict[str, Any]:
        """The object `vudu info --json` prints for it."""

class Image:
    """A PE32 or PE32+ file, loaded and checked."""

    def __init__(
        self, path: Union[str, "os.PathLike[str]", None] = None, *, data: Optional[Buffer] = None
    ) -> None:
        """Loads the file at path, or the bytes-like data; raises ImageError for what is no PE image."""
    @property
    def path(self) -> Optional[str]:
        """The path it was loaded from, or None for data=."""
    @property
    def format(self) -> str:
        """'PE32+' or 'PE32'."""
    @property
    def mode(self) -> int:
        """64 for PE32+, 32 for PE32."""
    @property
    def machine(self) -> int:
        """The file header's Machine."""
    @property
    def machine_name(self) -> str:
        """The Machine by name."""
    @property
    def image_base(self) -> int:
        """Its ImageBase."""
    @property
    def entry_point(self) -> Optional[int]:
        """Its entry point's address, or None."""
    @property
    def size_of_image(self) -> int:
        """Its SizeOfImage."""
    @property
    def sections(self) -> list[Section]:
        """Its section headers."""
    @property
    def dll_name(self) -> Optional[str]:
        """The name its export table gives it, or None."""
    @property
    def exports(self) -> list[Export]:
        """Its export table."""
    @property
    def imports(self) -> list[Import]:
        """Its import table."""
    @property
    def symbols(self) -> list[Symbol]:
        """The COFF symbols it kept."""
    @property
    def symbol_fault(self) -> Optional[str]:
        """The first damage met in its symbol tables, or None."""
    def walk(self, at: Optional[Address] = None, count: int = 200, *, isa: Isa = "modern") -> Walk:
        """Walks as the viewer does, for 1 to MAX_LIST_ROWS rows."""
    def iter_walk(
        self, at: Optional[Address] = None, count: Optional[int] = None, *, isa: Isa = "modern"
    ) -> WalkIterator:
        """The same walk, a row at a time, in constant memory."""
    def as_dict(self) -> dict[str, Any]:
        """The object `vudu info --json` prints for it."""
    def functions(self, *, no_pdata: bool = False, fold: bool = False, isa: Isa = "modern") -> list[dict[str, Any]]:
        """The functions recursive traversal finds, as `vudu functions --json` lists them."""
    def cfg(
        self, at: Optional[int] = None, name: Optional[str] = None, *, fold: bool = False, isa: Isa = "modern"
    ) -> Cfg:
        """The control-flow graph of the function at at= or name= (the entry point by default)."""
    def xrefs_to(self, address: int, *, no_pdata: bool = False, isa: Isa = "modern") -> list[dict[str, Any]]:
        """Every instruction of the image's functions that refers to address."""

class Cfg:
    """The control-flow graph of one function."""

    @property
    def start(self) -> int:
        """The address the graph was asked for."""
    @property
    def status(self) -> str:
        """'complete', or why the graph is partial or empty."""
    @property
    def blocks(self) -> list[dict[str, Any]]:
        """Blocks as `vudu cfg --format json` prints them: address, rows, successors."""
    @property
    def edges(self) -> list[tuple[str, str, str]]:
        """(from, to, kind) for every successor."""
    @property
    def folded(self) -> list[dict[str, Any]]:
        """The folded branches: address and reason."""
    @property
    def json(self) -> str:
        """The graph as `vudu cfg --format json` prints it."""
    def to_dot(self) -> str:
        """The graph in Graphviz's language."""
    def render(self, path: str, format: Optional[str] = None) -> None:
        """Writes the graph as svg or png (laid out by Graphviz) or dot text."""
    def to_networkx(self) -> Any:
        """A networkx.DiGraph of the blocks and their edges."""
