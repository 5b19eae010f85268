#pragma once

// Every program we ship calls this first thing in main, before it opens
// anything: each of the standard descriptors 0, 1 and 2 that is closed is
// opened on /dev/null, as the C library does for set-user-ID programs. A
// program started with one of them closed would otherwise give that number
// to the first file or socket it opens, and its standard input, output or
// error would be that file or connection: its results sent to a host, the
// "listening on" line written into a capture.
//
// Each is opened the other way round (0 for writing only, 1 and 2 for
// reading only), so the program meets what a closed descriptor gives it: a
// read of standard input or a write to standard output or error fails
// (EBADF), and a program that says so when its results cannot be written
// (quorbelin-call) still does. The others are left as they are. When
// /dev/null cannot be opened the program ends at once with exit status 127,
// without a word (it has nowhere to say it).
void openStandardDescriptors();
