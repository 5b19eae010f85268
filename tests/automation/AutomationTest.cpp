/*
 * Exercises the automation host end to end. The tests cover registry persistence, variant copying,
 * a distinct error code for each way creation fails, apartment and thread checks, member calls on
 * the echo test module, and lent text results. Each AutomationTest gets its own ApartmentScope and
 * ScopedRegistry. Its helpers turn an expected throw into the error code and keep the message for
 * the check that follows. EchoTest builds on that and creates an Echo object in SetUp.
 */
#include "platform/automation-host/Apartment.h"
#include "platform/automation-host/AutomationError.h"
#include "platform/automation-host/ClassRegistry.h"
#include "platform/automation-host/DispatchObject.h"
#include "support/ScopedRegistry.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"

#include <fstream>
#include <gtest/gtest.h>
#include <thread>

using namespace automation;
using Code = AutomationError::Code;

namespace {

class AutomationTest : public ::testing::Test {
protected:
    // When creation does not throw, the test is marked failed and CallFailed is returned only so
    // the caller has a value.
    Code creationError(const std::string &progId)
    {
        try {
            createObject(progId);
        } catch (const AutomationError &e) {
            lastMessage = e.what();
            return e.code();
        }
        ADD_FAILURE() << "creation of " << progId << " succeeded";
        return Code::CallFailed;
    }
    // A call that unexpectedly succeeds returns CallFailed. Tests expecting CallFailed still fail,
    // because ADD_FAILURE has already been recorded.
    Code callError(DispatchObject &object, const std::string &member, CallKind kind, std::vector<Variant> args = {})
    {
        try {
            object.invoke(member, kind, args);
        } catch (const AutomationError &e) {
            lastMessage = e.what();
            return e.code();
        }
        ADD_FAILURE() << member << " succeeded";
        return Code::CallFailed;
    }

    // The apartment is declared before the registry, so it is constructed first and destroyed
    // last.
    ApartmentScope apartment;
    ScopedRegistry registry;
    std::string lastMessage;
};

TEST_F(AutomationTest, RegistryRoundTripIgnoresCaseAndReplaces)
{
    ClassRegistry reg(registry.file());
    EXPECT_FALSE(reg.modulePath("A.B"));
    reg.registerClass("A.B", "/x/one.so");
    reg.registerClass("C.D", "/x/two.so");
    // a.b replaces A.B because names ignore case, which leaves two entries, not three.
    reg.registerClass("a.b", "/x/three.so");
    EXPECT_EQ(reg.modulePath("A.B").value_or(""), "/x/three.so");
    EXPECT_EQ(reg.entries().size(), 2u);
    // A second removal finds nothing. A fresh ClassRegistry on the same file shows the removal was
    // written out.
    EXPECT_TRUE(reg.unregisterClass("c.D"));
    EXPECT_FALSE(reg.unregisterClass("C.D"));
    EXPECT_FALSE(ClassRegistry(registry.file()).modulePath("C.D"));
}

TEST(VariantTest, NullStringOfLengthZeroIsAnEmptyTextNotEmpty)
{
    // A null pointer with length zero still counts as a string, equal to an empty text and not to
    // the empty variant.
    const auto value = Variant::copyOf(qb_variant{QB_VT_STRING, 0, nullptr, 0});
    EXPECT_TRUE(value.isString());
    EXPECT_FALSE(value.isEmpty());
    EXPECT_EQ(value, Variant(std::u16string()));
    EXPECT_NE(value, Variant());
}

TEST_F(AutomationTest, EachCreationFailureHasItsOwnError)
{
    TempDir dir;
    // The file has a .so name, but its content is text, so loading it fails.
    std::ofstream(dir.file("text.so")) << "not a module";
    // The module path points to a file that is never created.
    registry.add("T.Unknown.Missing", (dir.file("absent.so")).string());
    registry.add("T.NotElf", dir.file("text.so").string());
    registry.add("T.NoEntry", testpaths::bin("qbtest_noentry.so"));
    registry.add("Test.Refuse", testpaths::bin("qbtest_echo.so"));

    EXPECT_EQ(creationError("Nobody.Registered"), Code::ClassNotRegistered);
    EXPECT_NE(lastMessage.find("Nobody.Registered"), std::string::npos);
    EXPECT_EQ(creationError("T.Unknown.Missing"), Code::ModuleNotFound);
    EXPECT_NE(lastMessage.find("absent.so"), std::string::npos);
    EXPECT_EQ(creationError("T.NotElf"), Code::ModuleLoadFailed);
    EXPECT_NE(lastMessage.find("text.so"), std::string::npos);
    EXPECT_EQ(creationError("T.NoEntry"), Code::EntryPointMissing);
    EXPECT_EQ(creationError("Test.Refuse"), Code::CreationFailed);
}

TEST_F(AutomationTest, CreationNeedsAnInitialisedApartment)
{
    registry.add("Test.Echo", testpaths::bin("qbtest_echo.so"));
    Code code = Code::CallFailed;
    // The new thread has no ApartmentScope, so the registered class fails with NotInitialized. If
    // nothing is thrown, code stays at CallFailed and the check fails.
    std::thread([&] {
        try {
            createObject("Test.Echo");
        } catch (const AutomationError &e) {
            code = e.code();
        }
    }).join();
    EXPECT_EQ(code, Code::NotInitialized);
}

class EchoTest : public AutomationTest {
protected:
    void SetUp() override
    {
        registry.add("Test.Echo", testpaths::bin("qbtest_echo.so"));
        // The object is created by the lower-case name of a class registered in mixed case.
        echo = createObject("test.echo");
    }
    std::unique_ptr<DispatchObject> echo;
};

TEST_F(EchoTest, VariantsCrossBothWays)
{
    // INT32_MIN is written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
    // The cases also include an embedded NUL (length 3) and an empty text, which must stay
    // distinct from the empty variant.
    const std::vector<Variant> values = {Variant(), Variant(-2147483647 - 1), Variant(2147483647),
                                         Variant(u"Привет, мир"), Variant(std::u16string(u"a\0b", 3)),
                                         Variant(std::u16string())};
    for (const auto &value : values)
        EXPECT_EQ(echo->call("Echo", {value}), value);
    EXPECT_EQ(echo->call("ADD", {Variant(40), Variant(2)}).toInt(), 42);
}

TEST_F(EchoTest, PropertiesAndMethodOrGet)
{
    echo->put("Value", Variant(u"сохранено"));
    EXPECT_EQ(echo->get("Value").toString(), u"сохранено");
    // callOrGet reaches the get-only ReadOnly property, which yields 7.
    EXPECT_EQ(echo->callOrGet("ReadOnly").toInt(), 7);
    EXPECT_EQ(callError(*echo, "ReadOnly", CallKind::PropertyPut, {Variant(1)}), Code::WrongKind);
    EXPECT_EQ(callError(*echo, "Echo", CallKind::PropertyGet), Code::WrongKind);
}

TEST_F(EchoTest, FailuresCarryTheObjectsDescriptionOrNameTheMember)
{
    EXPECT_EQ(callError(*echo, "Fail", CallKind::Method), Code::CallFailed);
    // This message is the object's own error description.
    EXPECT_EQ(lastMessage, "Отказ по просьбе теста");
    EXPECT_EQ(callError(*echo, "FailSilently", CallKind::Method), Code::CallFailed);
    // With no description from the object, the message names the member instead.
    EXPECT_NE(lastMessage.find("FailSilently"), std::string::npos);
    EXPECT_EQ(callError(*echo, "NoSuchMember", CallKind::Method), Code::UnknownMember);
    EXPECT_NE(lastMessage.find("NoSuchMember"), std::string::npos);
    EXPECT_EQ(callError(*echo, "Add", CallKind::Method, {Variant(u"x"), Variant(1)}), Code::BadArguments);
}

TEST_F(EchoTest, ANameHoldingANulIsNoMemberNotTheMemberBeforeIt)
{
    // The object would see "Echo" alone.
    EXPECT_EQ(callError(*echo, std::string("Echo\0Fail", 9), CallKind::Method, {Variant(1)}), Code::UnknownMember);
    // The six-byte name Value\0 is refused, and the next line confirms nothing was stored.
    EXPECT_EQ(callError(*echo, std::string("Value\0", 6), CallKind::PropertyPut, {Variant(1)}), Code::UnknownMember);
    EXPECT_TRUE(echo->get("Value").isEmpty());
    // The message names the name refused, whole, not the member before the NUL.
    try {
        echo->call(std::string("Echo\0Fail", 9), {Variant(1)});
        ADD_FAILURE() << "the call went through";
    } catch (const AutomationError &e) {
        // The refused name is quoted whole, with its NUL shown as ?.
        EXPECT_STREQ(e.what(), "Неизвестное имя: Echo?Fail");
    }
}

TEST_F(EchoTest, ObjectRefusesCallsFromAnotherThread)
{
    Code code = Code::CallFailed;
    // This thread did not create the object, so the call is refused.
    std::thread([&] {
        try {
            echo->call("Echo", {Variant(1)});
        } catch (const AutomationError &e) {
            code = e.code();
        }
    }).join();
    EXPECT_EQ(code, Code::WrongThread);
    // The refusal leaves the object usable on its own thread.
    EXPECT_EQ(echo->call("Echo", {Variant(1)}).toInt(), 1);
}

TEST_F(EchoTest, ALentTextIsTheResultAndNoCallMayEndTheLoan)
{
    const std::u16string text(100000, u'ж');
    echo->put("Value", Variant(text));
    std::u16string seen;
    // The callback copies the view while it is still valid. The text is 100000 characters long,
    // far more than a short-string buffer holds.
    echo->invokeLending("Value", CallKind::PropertyGet, [&](std::u16string_view lent) {
        seen = lent;
        // A call now could free what is lent: refused, and the object not reached.
        EXPECT_EQ(callError(*echo, "Value", CallKind::PropertyPut, {Variant(u"другое")}), Code::CallFailed);
    });
    EXPECT_EQ(seen, text);
    // The put attempted during the loan was refused, so the stored text is unchanged.
    EXPECT_EQ(echo->get("Value").toString(), text);
    // A result that is not text arrives as an empty view.
    echo->invokeLending("ReadOnly", CallKind::PropertyGet, [&](std::u16string_view lent) { EXPECT_TRUE(lent.empty()); });
    // An exception thrown by the callback propagates out of invokeLending.
    EXPECT_THROW(echo->invokeLending("Value", CallKind::PropertyGet, [](std::u16string_view) { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_EQ(echo->callOrGet("ReadOnly").toInt(), 7) << "calls go on after a loan, however it ended";
}

} // namespace
