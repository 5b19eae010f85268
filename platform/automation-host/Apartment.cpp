/*
 * Keeps a per-thread counter: initialize adds one, uninitialize takes one away but never goes
 * below zero, and any count above zero means the thread is initialised.
 */
#include "Apartment.h"

namespace automation {

namespace {
thread_local int initCount = 0;
}

void Apartment::initialize() { ++initCount; }

void Apartment::uninitialize()
{
    if (initCount > 0)
        --initCount;
}

bool Apartment::isInitialized() { return initCount > 0; }

} // namespace automation
