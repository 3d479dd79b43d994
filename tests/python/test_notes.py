"""How a note goes on an exception the caller's own code raised, the same for
a conversion note and a load note: through the exception's own add_note,
once, and with the exception otherwise reaching the caller as it was raised."""

import traceback

import pytest

ROLES_TEXT = "{viewer: ['r:jobs/x']}"


class Raises:
    """Raises the very same exception object on every item look-up and on
    every index conversion."""

    def __init__(self, exception):
        self.exception = exception

    def __getitem__(self, key):
        raise self.exception

    def __index__(self):
        raise self.exception


# Each way the module notes a caller's exception: a load of roles against the
# caller's resources mapping, and the conversion of a caller's argument (a
# refused budget leaves the caches as they were).
PATHS = {
    "load": (
        lambda core, exc: core.load_roles(ROLES_TEXT, Raises(exc)),
        "while loading role 'viewer' (line 1, column 2)",
    ),
    "conversion": (
        lambda core, exc: core.configure_caches(Raises(exc), 1),
        "while processing 'role_bytes'",
    ),
}


@pytest.fixture(params=sorted(PATHS))
def path(request, core):
    """(raise_through, note): raise_through(exception) makes the module raise
    it on its way, inside an `except` block; it returns what reached the
    caller and the exception that was being handled."""
    call, note = PATHS[request.param]

    def raise_through(exception):
        try:
            raise KeyError("handled")
        except KeyError as handled:
            try:
                call(core, exception)
            except BaseException as exc:  # noqa: BLE001 - any exception is the subject here
                return exc, handled
        raise AssertionError("nothing raised")

    return raise_through, note


class Recorded(LookupError):
    def add_note(self, note):
        self.calls = getattr(self, "calls", []) + [note]
        super().add_note(note)


class Watched(LookupError):
    """Records every attribute read through Python code."""

    def __getattribute__(self, name):
        object.__getattribute__(self, "touched").append(name)
        return super().__getattribute__(name)


class TupleNotes(LookupError):
    def add_note(self, note):
        self.__notes__ = getattr(self, "__notes__", ()) + (note,)


class QuietList(list):
    """A list of notes whose own methods must not be called to search it."""

    def __contains__(self, item):
        raise AssertionError("__contains__ called")

    def __iter__(self):
        raise AssertionError("__iter__ called")


def watched():
    exception = Watched("jobs")
    object.__setattr__(exception, "touched", [])
    return exception


def test_add_note_is_called_once_with_the_note_however_often_the_object_is_raised(path):
    raise_through, note = path
    exception = Recorded("jobs")
    for _ in range(3):
        raised, _handled = raise_through(exception)
        assert raised is exception and raised.args == ("jobs",)
    assert exception.calls == [note]
    assert exception.__notes__ == [note]


def test_the_look_ups_go_through_the_class_hooks(path):
    raise_through, note = path
    exception = watched()
    raised, _handled = raise_through(exception)
    touched = list(object.__getattribute__(exception, "touched"))
    assert touched[:2] == ["__notes__", "add_note"]  # the module's own reads, before add_note runs
    assert raised is exception and raised.__notes__ == [note]


class RaisesInAddNote(LookupError):
    def __init__(self, *args, failure=None):
        super().__init__(*args)
        self.failure = failure

    def add_note(self, note):
        raise self.failure


class RaisesItself(LookupError):
    """Raises the very exception it is asked to note: the interpreter then
    writes a traceback entry and a __context__ of its own on it."""

    def add_note(self, note):
        try:
            raise RuntimeError("inside add_note")
        except RuntimeError:
            raise self


class RaisesItselfFrom(LookupError):
    def add_note(self, note):
        raise self from RuntimeError("a cause")


class OddAddNote(LookupError):
    def add_note(self, note):
        return 5


class NotCallable(LookupError):
    add_note = 5


class HiddenAddNote(LookupError):
    def __getattribute__(self, name):
        if name == "add_note":
            raise RuntimeError("no add_note for you")
        return super().__getattribute__(name)


# The note path fails or misbehaves in each of these; its failure is dropped,
# KeyboardInterrupt and MemoryError included, and the caller gets its own
# exception: same object, type, args, traceback and chaining, and no note.
@pytest.mark.parametrize(
    "make",
    [
        pytest.param(lambda: RaisesInAddNote("jobs", failure=RuntimeError("no notes here")), id="add_note raises"),
        pytest.param(lambda: RaisesInAddNote("jobs", failure=KeyboardInterrupt()), id="KeyboardInterrupt"),
        pytest.param(lambda: RaisesInAddNote("jobs", failure=MemoryError()), id="MemoryError"),
        pytest.param(lambda: RaisesItself("jobs"), id="add_note raises the exception itself"),
        pytest.param(lambda: RaisesItselfFrom("jobs"), id="add_note raises it from a cause"),
        pytest.param(lambda: OddAddNote("jobs"), id="add_note returns a value"),
        pytest.param(lambda: NotCallable("jobs"), id="add_note not callable"),
        pytest.param(lambda: HiddenAddNote("jobs"), id="add_note look-up fails"),
    ],
)
def test_a_failing_note_leaves_the_exception_as_it_was_raised(path, make):
    raise_through, _note = path
    plain, exception = LookupError("jobs"), make()
    for _ in range(2):
        raise_through(plain)  # each raise of the same object lengthens its traceback
        raised, handled = raise_through(exception)
        assert raised is exception and type(raised) is type(exception) and raised.args == ("jobs",)
        assert raised.__context__ is handled
        assert raised.__cause__ is None and not raised.__suppress_context__
        assert not hasattr(raised, "__notes__")
        frames = [frame.name for frame in traceback.extract_tb(raised.__traceback__)]
        assert frames == [frame.name for frame in traceback.extract_tb(plain.__traceback__)]


def with_notes(exception, notes):
    exception.__notes__ = notes
    return exception


class NotesProperty(LookupError):
    @property
    def __notes__(self):
        raise RuntimeError("read")


class NotesMixin:
    @property
    def __notes__(self):
        raise RuntimeError("read")


class MixedNotes(LookupError, NotesMixin):
    """Its __notes__ comes after BaseException in the MRO, yet a read finds
    it before the instance's own."""


class KeptNotes(LookupError):
    """Notes kept in an attribute of its own, shown by a property."""

    def __init__(self, *args):
        super().__init__(*args)
        self.kept = ["mine"]

    @property
    def __notes__(self):
        return self.kept


NOTE = object()  # stands for the note of the path under test


def other_attributes(exception):
    return {name: value for name, value in vars(exception).items() if name != "__notes__"}


# `__notes__` of every shape, each exception raised three times through the
# module: BaseException.add_note refuses notes that are not a list, and a
# refusal leaves them as they were; a list subclass is searched without
# calling its methods.
@pytest.mark.parametrize(
    "make, expected",
    [
        pytest.param(lambda: with_notes(LookupError("jobs"), ("mine",)), ("mine",), id="a tuple"),
        pytest.param(lambda: with_notes(LookupError("jobs"), "mine"), "mine", id="a str"),
        pytest.param(lambda: NotesProperty("jobs"), None, id="a property that raises"),
        pytest.param(lambda: MixedNotes("jobs"), None, id="a property of a mixin"),
        pytest.param(lambda: KeptNotes("jobs"), ["mine", NOTE], id="a property over a list"),
        pytest.param(
            lambda: with_notes(LookupError("jobs"), QuietList(["mine"])), ["mine", NOTE], id="a list subclass"
        ),
        pytest.param(lambda: TupleNotes("jobs"), (NOTE,), id="a tuple kept by the class's add_note"),
        pytest.param(lambda: with_notes(LookupError("jobs"), ["mine"]), ["mine", NOTE], id="a list"),
    ],
)
def test_notes_of_every_shape(path, make, expected):
    raise_through, note = path
    exception = make()
    before = other_attributes(exception)
    for _ in range(3):
        raised, _handled = raise_through(exception)
        assert raised is exception and type(raised) is type(exception) and raised.args == ("jobs",)
    assert other_attributes(exception) == before
    if expected is None:
        with pytest.raises(RuntimeError, match="read"):
            exception.__notes__  # noqa: B018 - the read itself is the check
    else:
        filled = expected if isinstance(expected, str) else type(expected)(note if x is NOTE else x for x in expected)
        assert exception.__notes__ == filled and isinstance(exception.__notes__, type(filled))


def test_a_str_notes_is_not_searched_for_the_note(path):
    raise_through, note = path
    exception = with_notes(Recorded("jobs"), f"[{note}]")
    raise_through(exception)
    assert exception.calls == [note]
    assert exception.__notes__ == f"[{note}]"
