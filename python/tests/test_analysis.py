"""The whole-image analysis from Python against `vudu functions`, `vudu cfg` and `vudu xrefs`."""

import json
import os
import subprocess
import sys

import pytest

import vudu
from conftest import SOURCE_DIR, cli, cli_json_lines, wine_dlls

CFG_FIXTURES = [os.path.join(SOURCE_DIR, "tests/fixtures", name + ".exe")
                for name in ("cfg32", "cfg64", "cfg32_opaque", "cfg64_opaque")]
SYMBOLS32 = os.path.join(SOURCE_DIR, "tests/fixtures/symbols32.exe")


@pytest.mark.parametrize("path", CFG_FIXTURES + [SYMBOLS32])
def test_functions_are_the_command_lines(path):
    fold = "opaque" in path
    objects, _ = cli_json_lines("functions", path, *(["--fold"] if fold else []))
    expected = objects[:-1]
    digits = 16 if vudu.Image(path).mode == 64 else 8
    found = [{"address": f"{f['address']:0{digits}X}", "name": f["name"], "blocks": f["blocks"],
              "instructions": f["instructions"], "calls": [f"{a:0{digits}X}" for a in f["calls"]],
              "callers": [f"{a:0{digits}X}" for a in f["callers"]]}
             for f in vudu.Image(path).functions(fold=fold)]
    assert found == expected


@pytest.mark.parametrize("path", CFG_FIXTURES)
def test_a_graph_is_the_command_lines(path):
    fold = "opaque" in path
    img = vudu.Image(path)
    graph = img.cfg(fold=fold)
    args = ["cfg", path] + (["--fold"] if fold else [])
    assert json.loads(graph.json) == json.loads(cli(*args, "--format", "json").stdout)
    assert graph.to_dot() == cli(*args, "--format", "dot").stdout
    assert graph.start == img.entry_point and graph.status == "complete"
    edges = [(b["address"], s["address"], s["kind"]) for b in graph.blocks for s in b["successors"]]
    assert graph.edges == edges
    assert bool(graph.folded) == fold
    assert img.cfg(at=img.entry_point, fold=fold).json == graph.json


def test_pictures_and_networkx(tmp_path):
    graph = vudu.Image(CFG_FIXTURES[1]).cfg()
    graph.render(str(tmp_path / "g.svg"))
    graph.render(str(tmp_path / "g.png"))
    graph.render(str(tmp_path / "g.txt"), format="dot")
    assert b"<svg" in (tmp_path / "g.svg").read_bytes()
    assert (tmp_path / "g.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert (tmp_path / "g.txt").read_text() == graph.to_dot()
    with pytest.raises(ValueError):
        graph.render(str(tmp_path / "g.gif"))
    pytest.importorskip("networkx")
    g = graph.to_networkx()
    assert sorted(g.nodes) == sorted(b["address"] for b in graph.blocks)
    assert sorted((a, b, d["kind"]) for a, b, d in g.edges(data=True)) == sorted(graph.edges)
    assert g.nodes[graph.blocks[0]["address"]]["rows"] == graph.blocks[0]["rows"]


def test_networkx_is_imported_only_when_asked():
    code = ("import sys, vudu; g = vudu.Image(sys.argv[1]).cfg(); g.blocks; g.edges; g.render('/dev/null', "
            "format='dot'); print('networkx' in sys.modules)")
    run = subprocess.run([sys.executable, "-c", code, CFG_FIXTURES[0]], capture_output=True, text=True, check=False)
    assert run.stdout.strip() == "False", run.stderr


def test_names_and_bad_arguments():
    img = vudu.Image(SYMBOLS32)
    assert img.cfg(name="helper").start == 0x401010
    with pytest.raises(KeyError):
        img.cfg(name="nope")
    with pytest.raises(ValueError):
        img.cfg(at=0x401000, name="helper")
    with pytest.raises(ValueError):
        img.functions(isa="vex")
    assert img.cfg(at=0x901000).status == "out of range: the start address is not mapped"


@pytest.mark.parametrize("path,address", [(SYMBOLS32, 0x402180), (CFG_FIXTURES[0], None)])
def test_xrefs_are_the_command_lines(path, address):
    img = vudu.Image(path)
    if address is None:
        address = [f for f in img.functions() if f["callers"]][0]["address"]
    objects, _ = cli_json_lines("xrefs", path, f"{address:X}")
    expected = objects[:-1]
    digits = 16 if img.mode == 64 else 8
    found = [{"address": f"{x['address']:0{digits}X}", "kind": x["kind"],
              "function": f"{x['function']:0{digits}X}", "row": x["row"]} for x in img.xrefs_to(address)]
    assert found == expected and found


def test_wine_functions_match_the_command_line():
    path, = wine_dlls(["kernel32.dll"])
    objects, _ = cli_json_lines("functions", path, "--no-pdata")
    found = vudu.Image(path).functions(no_pdata=True)
    assert len(found) == len(objects) - 1
    assert [f["address"] for f in found] == [int(o["address"], 16) for o in objects[:-1]]
