#pragma once

#include "platform/automation-host/Apartment.h"
#include "platform/automation-host/DispatchObject.h"
#include "support/ScopedRegistry.h"
#include "support/TestPaths.h"

#include <chrono>
#include <gtest/gtest.h>

// The real component, registered in a registry of the test's own and
// created by its identifier, as the bench does it.
class ComponentFixture : public ::testing::Test {
protected:
    using Variant = automation::Variant;

    void SetUp() override
    {
        registry.add("Quorbelin.Client", testpaths::bin("Quorbelin.so"));
        client = automation::createObject("Quorbelin.Client");
    }

    int connect(const std::u16string &host, int port)
    {
        return client->call("Connect", {Variant(host), Variant(port)}).toInt();
    }
    int write(const std::u16string &text) { return client->call("WriteString", {Variant(text)}).toInt(); }
    int read() { return client->callOrGet("ReadString").toInt(); }
    std::u16string received() { return client->callOrGet("ReceivedString").toString(); }
    std::u16string error() { return client->callOrGet("ErrorMessage").toString(); }
    void set(const std::string &property, int value)
    {
        std::vector<Variant> args; // made in place: gcc takes a copy of an int Variant for uninitialised
        args.emplace_back(value);
        client->invoke(property, automation::CallKind::PropertyPut, args);
    }

    // Milliseconds that fn took.
    template <typename Fn> long long timed(Fn fn)
    {
        const auto start = std::chrono::steady_clock::now();
        fn();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    }

    automation::ApartmentScope apartment;
    ScopedRegistry registry;
    std::unique_ptr<automation::DispatchObject> client;
};
