// Modules kept loaded between objects, and let go of: created and released
// one after another, objects share one load of their module; a module is
// unloaded once its second is past and none of its objects lives; a module
// replaced on disk is loaded afresh.
#include "platform/automation-host/Apartment.h"
#include "platform/automation-host/DispatchObject.h"
#include "platform/automation-host/ModuleCache.h"
#include "platform/automation-host/PathSnapshot.h"
#include "support/ScopedRegistry.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"
#include "support/TestPaths.h"

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace automation;
namespace fs = std::filesystem;

namespace {

class ModuleCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's files are all new: kept snapshots are used at once.
        PathSnapshot::setSettleTime(std::chrono::nanoseconds(0));
        fs::copy_file(testpaths::bin("qbtest_marker_plain.so"), module);
        ::setenv("QB_TEST_MARKER", marker.c_str(), 1);
        registry.add("Test.Marker", module.string());
    }
    void TearDown() override
    {
        ::unsetenv("QB_TEST_MARKER");
        PathSnapshot::setSettleTime(PathSnapshot::defaultSettleTime);
    }
    bool loaded() const
    {
        void *handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle)
            ::dlclose(handle);
        return handle != nullptr;
    }
    int loads() const
    {
        if (!fs::exists(marker))
            return 0;
        const auto text = testfiles::read(marker);
        return static_cast<int>(text.size() / std::string("loaded\n").size());
    }

    ApartmentScope apartment;
    ScopedRegistry registry;
    TempDir dir;
    const fs::path module = dir.file("marker.so");
    const fs::path marker = dir.file("marker");
};

TEST_F(ModuleCacheTest, ObjectsCreatedOneAfterAnotherShareOneLoad)
{
    for (int i = 0; i < 5; ++i)
        createObject("Test.Marker");
    EXPECT_EQ(loads(), 1);
    EXPECT_TRUE(loaded()) << "a module whose object was created within the second stays loaded";
}

TEST_F(ModuleCacheTest, AModuleIsLetGoOfOnceItsSecondIsPastAndNoObjectLives)
{
    auto object = createObject("Test.Marker");
    const auto start = std::chrono::steady_clock::now();
    // Polled until its second has passed; an object still alive holds it.
    while (std::chrono::steady_clock::now() - start < ModuleCache::keepFor)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ModuleCache::letGoOfIdle();
    EXPECT_TRUE(loaded()) << "unloaded under a living object";
    object.reset(); // its release lets go of the module
    EXPECT_FALSE(loaded());
    createObject("Test.Marker");
    EXPECT_EQ(loads(), 2) << "loaded again for the next object";
}

// The module replaced (renamed over) between two objects: the second is
// made by the new file, not by the module still kept.
TEST_F(ModuleCacheTest, AModuleReplacedBetweenObjectsIsLoadedAfresh)
{
    registry.add("Test.Echo", module.string());
    createObject("Test.Marker");
    fs::copy_file(testpaths::bin("qbtest_echo.so"), dir.file("new.so"));
    fs::rename(dir.file("new.so"), module);
    const auto echo = createObject("Test.Echo");
    EXPECT_EQ(echo->call("Echo", {Variant(u"новый")}), Variant(u"новый"));
}

} // namespace
