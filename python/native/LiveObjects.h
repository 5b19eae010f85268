#pragma once

class DispatchHandle;

// The objects created through the package that are not yet released, so that
// the interpreter's exit releases each of them (the atexit handler calls
// releaseAll()) instead of leaving them to the process's end, where their
// modules' clean-up would run with no release before it. Used with the
// interpreter lock held.
class LiveObjects {
public:
    static void add(DispatchHandle *handle);
    static void remove(DispatchHandle *handle);
    // Releases every object, the newest first, except one that a call is
    // still running on (a daemon thread's): that one is left as it is. From
    // then on isExiting() is true.
    static void releaseAll();
    // Whether the interpreter's exit has begun: its atexit handlers run
    // before it finalizes, and releaseAll() is one of them.
    static bool isExiting();

    // Whether this is the interpreter's main thread, which its exit never
    // ends early. rememberMainThread() is called once, at import.
    static void rememberMainThread(unsigned long threadIdent);
    static bool isMainThread();
};
