#pragma once

// Faults injected into the system calls that the client code linked into
// this test program makes on one descriptor. The program defines recv,
// send, poll and ppoll itself, so the linked code calls these wrappers;
// every other descriptor, and every call while nothing is armed, goes
// straight to the kernel. Used from one test at a time.
namespace syscallfaults {

// Every other recv, send, poll and ppoll on fd fails with EINTR before it
// is made.
void interruptCalls(int fd);
// The next `count` waits on fd end at once as if their time had run out:
// poll and ppoll return 0, a recv that may block fails with EAGAIN.
void endWaitsEarly(int fd, int count);
void disarm();
// How many faults were injected since arming.
int injected();

} // namespace syscallfaults
