#pragma once

namespace automation {

// Per-thread initialisation of the automation layer. Objects can be created
// only on a thread whose apartment is initialised; calls balance like a
// counter, as initialise/uninitialise pairs.
class Apartment {
public:
    static void initialize();
    static void uninitialize();
    static bool isInitialized();
};

// Initialises the calling thread's apartment for the scope's lifetime.
class ApartmentScope {
public:
    ApartmentScope() { Apartment::initialize(); }
    ~ApartmentScope() { Apartment::uninitialize(); }
    ApartmentScope(const ApartmentScope &) = delete;
    ApartmentScope &operator=(const ApartmentScope &) = delete;
};

} // namespace automation
