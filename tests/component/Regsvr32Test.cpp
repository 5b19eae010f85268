/*
 * Drives the regsvr32 tool end to end against a scoped registry: registering the built module must
 * print the class name and store an absolute module path, an object created from that class must
 * echo a line through a host process, and unregistering must make creation fail with
 * ClassNotRegistered. A second test gives it a text file, qbtest_noentry.so, a missing file and no
 * argument; each must fail and leave the registry empty.
 */
#include "platform/automation/Apartment.h"
#include "platform/automation/AutomationError.h"
#include "platform/automation/ClassRegistry.h"
#include "platform/automation/DispatchObject.h"
#include "support/HostProcess.h"
#include "support/ScopedRegistry.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

class Regsvr32Test : public ::testing::Test {
protected:
    // The tool's path is put first, so args becomes the whole command line; output is cleared so
    // it holds only this run's text.
    int regsvr32(std::vector<std::string> args)
    {
        args.insert(args.begin(), testpaths::bin("regsvr32"));
        output.clear();
        return runProgram(args, output);
    }
    automation::ApartmentScope apartment;
    ScopedRegistry registry;
    std::string output;
};

TEST_F(Regsvr32Test, RegisterCreateUnregister)
{
    ASSERT_EQ(regsvr32({testpaths::bin("Quorbelin.so")}), 0) << output;
    EXPECT_NE(output.find("Quorbelin.Client"), std::string::npos) << output;
    const auto stored = automation::ClassRegistry(registry.file()).modulePath("Quorbelin.Client");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->front(), '/') << "the absolute path is stored";

    HostProcess host;
    auto client = automation::createObject("Quorbelin.Client");
    using automation::Variant;
    ASSERT_EQ(client->call("Connect", {Variant(u"127.0.0.1"), Variant(host.port())}).toInt(), 1);
    ASSERT_EQ(client->call("WriteString", {Variant(u"Ёлка")}).toInt(), 1);
    ASSERT_EQ(client->callOrGet("ReadString").toInt(), 1);
    EXPECT_EQ(client->callOrGet("ReceivedString").toString(), u"Ёлка\n");
    // The object is released before unregistering, so nothing made from the class is still held
    // when its registration goes.
    client.reset();

    ASSERT_EQ(regsvr32({"/u", testpaths::bin("Quorbelin.so")}), 0) << output;
    // createObject must throw here; reaching FAIL means the class still resolves.
    try {
        automation::createObject("Quorbelin.Client");
        FAIL() << "still registered";
    } catch (const automation::AutomationError &e) {
        EXPECT_EQ(e.code(), automation::AutomationError::Code::ClassNotRegistered);
    }
}

TEST_F(Regsvr32Test, RefusesWhatIsNotAModule)
{
    TempDir dir;
    std::ofstream(dir.file("fake.so")) << "text";
    EXPECT_NE(regsvr32({dir.file("fake.so").string()}), 0);
    EXPECT_NE(regsvr32({testpaths::bin("qbtest_noentry.so")}), 0);
    EXPECT_NE(regsvr32({dir.file("absent.so").string()}), 0);
    EXPECT_NE(regsvr32({}), 0);
    // None of the refused runs may leave an entry behind.
    EXPECT_TRUE(automation::ClassRegistry(registry.file()).entries().empty());
}

} // namespace
