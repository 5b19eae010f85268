/*
 * Holds the compiled module's docstrings as raw string constants: one for the module, one for the
 * Dispatch type, one for its bound method type and one for the release function. The Dispatch and
 * release texts begin with a signature line, a "--" line and a blank line, the layout CPython
 * reads as a text signature when a docstring is set at the C level; the other two have none.
 */
#pragma once

// The docstrings of the compiled module: what help(quorbelin) shows.
namespace nativedocs {

inline constexpr const char *module = R"(The compiled half of the quorbelin package; use the package itself.)";

// What this text says about values, threads, time-outs and lifetime is what users go by, so any
// change in that behaviour needs a change here too; the raw string keeps its indentation and line
// breaks as help() shows them.
inline constexpr const char *dispatch = R"(Dispatch(prog_id)
--

An automation object of the class registered under prog_id, created through
the same class registry, trust rules and module loading as the bench and
quorbelin-call use, and called late-bound by member name:

    client = quorbelin.Dispatch("Quorbelin.Client")
    client.ReadTimeout = 3000                   # a property put
    client.Connect("127.0.0.1", 49152)          # a method call -> 1 or 0
    client.ReadString()                         # a method call
    client.ReceivedString                       # a property get
    client.ErrorMessage                         # a property get

Reading an attribute reads the property of that name. When the class offers
the name only as a method, the read gives the bound method (a
quorbelin.Method) and calling it calls the method; nothing is called before
the call. Writing an attribute writes the property. Names are matched by the
object, ignoring ASCII case; names of the form __name__ belong to Python.

Values: an int is a signed 32-bit integer (OverflowError outside), a str is
text (any Unicode; a str holding a surrogate code point is refused with
UnicodeEncodeError), None is empty; results come back the same way. Errors of
the automation layer raise quorbelin.AutomationError.

An argument is converted whole before the call begins: a str becomes UTF-16
text in one piece, which takes as long as str.encode("utf-16-le") would and
two bytes of memory per character (for a str of 200 million characters, 0.5
to 1.7 seconds on the machines measured). The component's own clock,
ReadTimeout included, starts only with the call, after that: a huge
WriteString takes that much longer than its time-out from Python's side. Send
a huge text in pieces to bound it.

Every call releases the interpreter lock while it runs, so other threads go
on while ReadString waits. The object belongs to the thread that created it:
a call or release() from another thread raises AutomationError with code
WRONG_THREAD, as the layer refuses it.

The object ends at the end of a with block, at quorbelin.release(obj), when
the last reference goes (del), or at the interpreter's exit; after that its
members raise ValueError.)";

// No signature line: the call takes whatever arguments the object's method takes.
inline constexpr const char *method = R"(A member that the object's class offers only as a method, bound to the
object: calling it calls the method with the arguments given and returns
its result (int, str or None). It keeps its object alive.)";

// States the same thread rule as the Dispatch text; the two must stay in agreement.
inline constexpr const char *release = R"(release(obj)
--

Ends the automation object now, on the thread that created it (from any other
thread: AutomationError with code WRONG_THREAD). Later calls on it raise
ValueError; releasing it again does nothing. A with block does the same at
its end.)";

} // namespace nativedocs
