#pragma once

// Leak-checked builds look for lost memory once exit() has run everything
// else. The toolkit joins its worker threads well before then, yet each
// joined thread frees its per-thread data a moment later, on its own way
// out; when exit() has already dropped the toolkit's thread-data key by
// then, that data is never freed and the check reports it. Called first
// thing in main, this makes exit wait (bounded) until the calling thread is
// the only one left, before the toolkit's own clean-up. Other builds: does
// nothing.
void settleThreadsAtExit();
