// Version 2 of the boundary as a caller sees it: member lists, interrupts,
// and version-1 modules working as they always did.
#include "platform/automation-host/Apartment.h"
#include "platform/automation-host/AutomationError.h"
#include "platform/automation-host/DispatchObject.h"
#include "platform/automation-host/MemberList.h"
#include "support/ScopedRegistry.h"
#include "support/TestPaths.h"

#include <chrono>
#include <cstdlib>
#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace automation {

std::ostream &operator<<(std::ostream &out, const MemberInfo &m)
{
    return out << "{" << m.name << ", " << m.kinds << ", " << m.argumentCount << ", \"" << m.description << "\"}";
}

} // namespace automation

using namespace automation;
using Code = AutomationError::Code;

namespace {

constexpr int32_t method = QB_CALL_METHOD;
constexpr int32_t get = QB_CALL_PROPERTY_GET;
constexpr int32_t put = QB_CALL_PROPERTY_PUT;

class MembersTest : public ::testing::Test {
protected:
    ApartmentScope apartment;
    ScopedRegistry registry;
};

// A module of version 1 is created, called, and released as before; it
// lists nothing and cannot be interrupted. Its table is followed in memory
// by pointers that are not code: reading the entries of version 2 from it
// would call them.
TEST_F(MembersTest, AVersionOneModuleWorksUnchanged)
{
    registry.add("Test.VersionOne", testpaths::bin("qbtest_versionone.so"));
    auto object = createObject("test.versionone");
    EXPECT_EQ(object->call("Echo", {Variant(u"первый")}), Variant(u"первый"));
    object->put("Value", Variant(41));
    EXPECT_EQ(object->get("Value").toInt(), 41);
    EXPECT_EQ(object->callOrGet("Value").toInt(), 41);
    try {
        object->call("Fail");
        ADD_FAILURE() << "Fail succeeded";
    } catch (const AutomationError &e) {
        EXPECT_EQ(e.code(), Code::CallFailed);
        EXPECT_STREQ(e.what(), "Отказ объекта версии 1");
    }
    EXPECT_EQ(object->members(), nullptr);
    EXPECT_FALSE(object->canInterrupt());
    object->interrupt();
    EXPECT_EQ(object->call("Echo", {Variant(7)}).toInt(), 7);
}

TEST_F(MembersTest, AServedObjectListsEveryMemberAsRegistered)
{
    registry.add("Test.Echo", testpaths::bin("qbtest_echo.so"));
    const auto echo = createObject("Test.Echo");
    const auto *members = echo->members();
    ASSERT_NE(members, nullptr);
    const std::vector<MemberInfo> expected = {
        {"Add", method, 2, "Сумма двух целых"},
        {"AZaz", method, 0, ""},
        {"Echo", method, -1, "Возвращает свой аргумент"},
        {"Fail", method, -1, ""},
        {"FailSilently", method, -1, ""},
        {"Length", method, -1, ""},
        {"ReadOnly", get, 0, "Всегда 7"},
        {"Units", method, -1, ""},
        {"Value", get | put, 0, ""},
        {"WaitForInterrupt", method, 1, "Ждет прерывания не дольше заданного числа миллисекунд"},
    };
    EXPECT_EQ(*members, expected);
    echo->put("Value", Variant(1));
    EXPECT_EQ(echo->members(), members) << "read once and kept";
}

TEST_F(MembersTest, TheListIsReadOnTheObjectsThreadOnly)
{
    registry.add("Test.Echo", testpaths::bin("qbtest_echo.so"));
    const auto echo = createObject("Test.Echo");
    Code code = Code::CallFailed;
    std::thread([&] {
        try {
            echo->members();
        } catch (const AutomationError &e) {
            code = e.code();
        }
    }).join();
    EXPECT_EQ(code, Code::WrongThread);
    EXPECT_NE(echo->members(), nullptr);
}

// A module in plain C: the list it gives, or none when its entry is NULL,
// fails, or gives a list that does not pass.
TEST_F(MembersTest, AModulesOwnListOrNone)
{
    registry.add("Test.Listing", testpaths::bin("qbtest_listing.so"));
    ::unsetenv("QB_TEST_LISTING");
    const auto good = createObject("Test.Listing");
    ASSERT_NE(good->members(), nullptr);
    EXPECT_EQ(*good->members(), (std::vector<MemberInfo>{{"Ping", method, 0, "Отвечает 1"},
                                                         {"Level", get | put, 0, "Целое число, которое объект хранит"}}));
    EXPECT_FALSE(good->canInterrupt());
    good->interrupt();
    EXPECT_EQ(good->call("Ping").toInt(), 1);
    for (const char *mode : {"fail", "null-name", "absent"}) {
        SCOPED_TRACE(mode);
        ::setenv("QB_TEST_LISTING", mode, 1);
        const auto object = createObject("Test.Listing");
        EXPECT_EQ(object->members(), nullptr);
        EXPECT_EQ(object->call("Ping").toInt(), 1) << "the object works on";
    }
    ::unsetenv("QB_TEST_LISTING");
}

// Each way a list can break, alone in an otherwise good list.
TEST(MemberListTest, AListThatBreaksARuleIsRefusedWhole)
{
    const std::string longName(maxNameBytes + 1, 'N');
    const std::string longestName(maxNameBytes, 'N');
    struct Case {
        const char *what;
        qb_member_info member;
        bool passes;
    };
    const Case cases[] = {
        {"a good member", {"Other", method, 1, "ok"}, true},
        {"the longest name", {longestName.c_str(), method, 0, ""}, true},
        {"a NULL description", {"Other", get, 0, nullptr}, true},
        {"any number of arguments", {"Other", method, -1, ""}, true},
        {"the most arguments", {"Other", method, 65535, ""}, true},
        {"all three kinds", {"Other", method | get | put, 0, ""}, true},
        {"a NULL name", {nullptr, method, 0, ""}, false},
        {"an empty name", {"", method, 0, ""}, false},
        {"a name too long", {longName.c_str(), method, 0, ""}, false},
        {"a space in the name", {"Two Words", method, 0, ""}, false},
        {"a control character in the name", {"Bad\tName", method, 0, ""}, false},
        {"a byte above ASCII in the name", {"Имя", method, 0, ""}, false},
        {"the same name in another case", {"PING", get, 0, ""}, false},
        {"no kind", {"Other", 0, 0, ""}, false},
        {"an unknown kind", {"Other", 8, 0, ""}, false},
        {"fewer than -1 arguments", {"Other", method, -2, ""}, false},
        {"too many arguments", {"Other", method, 65536, ""}, false},
        {"a description that is not UTF-8", {"Other", method, 0, "\xC0\xAF"}, false},
        {"a lone surrogate in the description", {"Other", method, 0, "\xED\xA0\x80"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const qb_member_info list[] = {{"Ping", method, 0, "Отвечает 1"}, c.member};
        const auto checked = checkedMemberList(list, 2, 4096, 65535);
        EXPECT_EQ(checked != nullptr, c.passes);
    }
    const qb_member_info one[] = {{"Ping", method, 0, ""}};
    EXPECT_EQ(checkedMemberList(nullptr, 1, 4096, 65535), nullptr);
    EXPECT_NE(checkedMemberList(nullptr, 0, 4096, 65535), nullptr);
    EXPECT_EQ(checkedMemberList(one, 4097, 4096, 65535), nullptr) << "the count is checked before any member is read";
}

TEST(MemberListTest, ADescriptionIsCutToOneLineOfUtf8)
{
    const std::string atCap = std::string(maxDescriptionBytes - 1, 'x') + "\xD0\x96" + "after";
    struct Case {
        const char *what;
        std::string given;
        std::string listed;
    };
    const Case cases[] = {
        {"LF", "первая\nвторая", "первая"},
        {"CR", "первая\rвторая", "первая"},
        {"NEL", "первая\xC2\x85вторая", "первая"},
        {"line separator", "первая\xE2\x80\xA8вторая", "первая"},
        {"paragraph separator", "первая\xE2\x80\xA9вторая", "первая"},
        {"other controls become spaces", "a\tb\x7F" "c\x01", "a b c "},
        {"an invalid byte after the line break is not looked at", "ok\n\xFF", "ok"},
        {"a character cut by the cap is left out", atCap, std::string(maxDescriptionBytes - 1, 'x')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const qb_member_info list[] = {{"Ping", method, 0, c.given.c_str()}};
        const auto checked = checkedMemberList(list, 1, 4096, 65535);
        ASSERT_NE(checked, nullptr);
        EXPECT_EQ(checked->at(0).description, c.listed);
    }
}

// A call waiting in a member ends when interrupted from another thread; a
// request made while no call runs is forgotten by the next call, and the
// wake-up it left does not end that call.
TEST_F(MembersTest, AnInterruptEndsTheRunningCallAndOnlyThatOne)
{
    registry.add("Test.Echo", testpaths::bin("qbtest_echo.so"));
    const auto echo = createObject("Test.Echo");
    ASSERT_TRUE(echo->canInterrupt());

    echo->interrupt();
    echo->interrupt();
    EXPECT_EQ(echo->call("WaitForInterrupt", {Variant(50)}).toInt(), 0) << "a stale request ended a later call";

    for (int round = 0; round < 3; ++round) {
        // The call runs on this thread; the interrupts come from another,
        // repeated until the call has returned, as the boundary asks of a
        // caller (a request before the call begins is forgotten).
        std::atomic<bool> returned = false;
        std::thread interrupter([&] {
            for (int i = 0; i < 60000 && !returned; ++i) {
                echo->interrupt();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const auto result = echo->call("WaitForInterrupt", {Variant(60000)}).toInt();
        returned = true;
        interrupter.join();
        EXPECT_EQ(result, 1) << "round " << round;
    }
    EXPECT_EQ(echo->call("Echo", {Variant(3)}).toInt(), 3);
}

// Names that differ in case at either end of the alphabet match: a fold
// off by one at 'A' or at 'Z' would miss them.
TEST_F(MembersTest, NamesDifferingInCaseAtBothEndsOfTheAlphabetMatch)
{
    registry.add("Test.Echo", testpaths::bin("qbtest_echo.so"));
    registry.add("Zz.AZaz", testpaths::bin("qbtest_recorder.so"));
    const auto echo = createObject("Test.Echo");
    for (const char *name : {"AZaz", "azAZ", "aZAz", "AzaZ", "azaz", "AZAZ"})
        EXPECT_EQ(echo->call(name).toInt(), 26) << name;
    for (const char *id : {"Zz.AZaz", "zZ.azAZ", "ZZ.AZAZ", "zz.azaz"})
        EXPECT_NO_THROW(createObject(id)) << id;
}

} // namespace
