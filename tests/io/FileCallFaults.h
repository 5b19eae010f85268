#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Faults injected into the file calls that the code linked into this test
// program makes on files under one watched folder, and a log of those calls.
// The program defines read, write, fsync, renameat, fallocate, fdopendir and
// getrandom itself, so
// the linked code calls these wrappers; calls on anything outside the
// folder, and every call while nothing is watched, go straight to the
// kernel. Used from one test at a time.
namespace filecallfaults {

// Watches the files in folder (and the folder itself): their calls are
// logged, and the faults armed below apply to them. Clears earlier faults.
void watch(const std::string &folder);
void disarm();

// Every other write is interrupted (EINTR) before it writes anything; the
// others write at most `bytes` bytes.
void shortenWrites(std::size_t bytes);
// The same for reads.
void shortenReads(std::size_t bytes);
// Once `bytes` bytes have been written to watched files, the next write
// fails with error (once).
void failWriteAfter(std::size_t bytes, int error);
// fallocate, renameat and fdopendir fail with error.
void failFallocate(int error);
void failRename(int error);
void failListing(int error);
// Before each read of a watched file, `bytes` more bytes are added at its
// end, until it holds upTo: a file that grows while it is read.
void growOnRead(std::size_t bytes, std::size_t upTo);
// The next getrandom() call (whatever is watched) gives these bytes, as
// many as it asks for and they hold; the ones after are the kernel's again.
// The seam for the names random bytes choose (the replacement's temporary
// file).
void plantRandom(const std::string &bytes);

// The watched calls made, in order, each as "read NAME", "write NAME",
// "fsync NAME", "rename FROM TO", "fallocate NAME": NAME the file's name
// within the watched folder ("." for the folder).
std::vector<std::string> log();

} // namespace filecallfaults
