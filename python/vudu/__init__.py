"""The vudu x86 / x86-64 decoder, and the flow-following walk of PE32 and PE32+ files.

    ins = vudu.decode(b"\\xE8\\x00\\x00\\x00\\x00", address=0x401000, mode=32)
    for ins in vudu.decode_all(data, address=0x140001000, mode=64): ...
    vudu.decode(b"\\xC3", isa="modern")   # today's instruction set and texts; "classic" is the default
    img = vudu.Image("file.exe")          # or vudu.Image(data=b"..."); bad files raise vudu.ImageError
    walk = img.walk(at=None, count=200)   # at=None: the entry point; isa="modern" as for decode
    walk.status, walk.rows                # rows as `vudu walk --json` prints them
    img.functions()                       # every function recursive traversal finds
    g = img.cfg(at=None, name=None, fold=False)   # a function's graph: g.blocks, g.edges, g.folded
    g.to_dot(); g.render("f.svg"); g.to_networkx()
    img.xrefs_to(address)                 # every instruction that refers to an address

Each thread decodes in a context of its own, and walks release the GIL, so threads run at once.
`python3 -m vudu.corpus` walks a whole corpus on all cores or on a Dask cluster.
"""

from ._vudu import Cfg, DecodeIterator, Image, ImageError, Instruction, Walk, decode, decode_all

__all__ = ["Cfg", "DecodeIterator", "Image", "ImageError", "Instruction", "Walk", "decode", "decode_all"]
