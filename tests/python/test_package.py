"""The package as a tester meets it: help(), the type stubs, the plugin's entry point."""

import ast
import importlib.metadata
import inspect
import pydoc
from pathlib import Path

import quorbelin

FRAMING = ("ReadTerminator", "ReadPattern", "ReadLength", "ReadUntilClose", "QuietGap", "EndAtLineFeed", "ReadEnd")


def test_help_shows_how_to_use_it():
    text = pydoc.render_doc(quorbelin, renderer=pydoc.plaintext)
    for expected in ("Dispatch(prog_id)", "AutomationError", "quorbelin_host", "quorbelin_client",
                     "WRONG_THREAD", "release(obj)", "a with block", "read_reply(client, terminator=",
                     "ReplyError", *FRAMING):
        assert expected in text
    for documented in (quorbelin.Dispatch, quorbelin.Method, quorbelin.AutomationError, quorbelin.ErrorCode,
                       quorbelin.UnknownMemberError, quorbelin.release, quorbelin.ReplyError, quorbelin.read_reply):
        assert inspect.getdoc(documented)
        assert documented.__module__ == "quorbelin"


def stub():
    return ast.parse((Path(quorbelin.__file__).parent / "__init__.pyi").read_text(encoding="utf-8"))


def test_the_stubs_name_what_the_package_has():
    tree = stub()
    classes = {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}
    functions = {node.name for node in tree.body if isinstance(node, ast.FunctionDef)}
    public = {name for name in (*classes, *functions) if not name.startswith("_")}
    assert public == set(quorbelin.__all__)
    stubbed = {name: ast.literal_eval(node.value) for node in classes["ErrorCode"].body
               if isinstance(node, ast.Assign) for name in [node.targets[0].id]}
    assert stubbed == {code.name: code.value for code in quorbelin.ErrorCode}
    assert (Path(quorbelin.__file__).parent / "py.typed").exists()


def test_the_stubs_know_the_components_members():
    client = next(node for node in stub().body if isinstance(node, ast.ClassDef) and node.name == "_QuorbelinClient")
    names = {node.name for node in client.body if isinstance(node, ast.FunctionDef)}
    names |= {node.target.id for node in client.body if isinstance(node, ast.AnnAssign)}
    assert {"Connect", "Disconnect", "WriteString", "ReadString", "ReceivedString", "ErrorMessage",
            "ReadTimeout", "ConvertUtf8", "DisableFormatting", *FRAMING} <= names


def test_the_distribution_declares_the_plugin():
    distribution = importlib.metadata.distribution("quorbelin")
    assert distribution.version == quorbelin.__version__
    plugins = {entry.name: entry.value for entry in distribution.entry_points if entry.group == "pytest11"}
    assert plugins == {"quorbelin": "quorbelin.pytest_plugin"}
    assert Path(distribution.locate_file("quorbelin")).resolve() == Path(quorbelin.__file__).parent.resolve()
