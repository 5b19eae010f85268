#pragma once

// Leak-checked builds look for lost memory once exit() has run everything
// else. The toolkit joins its worker threads well before then, yet each
// joined thread frees its last bookkeeping a moment later, on its own way
// out; a check that lands in that moment takes the bookkeeping for a leak.
// Called first thing in main, this makes exit wait (bounded) until the
// calling thread is the only one left, after the toolkit's own clean-up.
// Other builds: does nothing.
void settleThreadsAtExit();
