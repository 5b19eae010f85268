#include "LiveObjects.h"

#include "DispatchHandle.h"

#include <Python.h>

#include <algorithm>
#include <vector>

namespace {

// Never destroyed: a handle may end after static destructors have run.
std::vector<DispatchHandle *> &handles()
{
    static auto *all = new std::vector<DispatchHandle *>();
    return *all;
}

unsigned long mainThread = 0;
bool exiting = false;

} // namespace

void LiveObjects::add(DispatchHandle *handle) { handles().push_back(handle); }

void LiveObjects::remove(DispatchHandle *handle)
{
    auto &all = handles();
    all.erase(std::remove(all.begin(), all.end(), handle), all.end());
}

void LiveObjects::releaseAll()
{
    exiting = true;
    // Each release lets go of the interpreter lock, and other threads may
    // then create or end objects: the list is looked at afresh each time.
    for (;;) {
        auto &all = handles();
        const auto idle = std::find_if(all.rbegin(), all.rend(), [](DispatchHandle *h) { return !h->isBusy(); });
        if (idle == all.rend())
            return;
        (*idle)->releaseUnlessBusy();
    }
}

bool LiveObjects::isExiting() { return exiting; }

void LiveObjects::rememberMainThread(unsigned long threadIdent) { mainThread = threadIdent; }

bool LiveObjects::isMainThread() { return PyThread_get_thread_ident() == mainThread; }
