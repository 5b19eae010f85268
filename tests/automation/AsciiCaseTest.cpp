// Identifiers and member names match ignoring ASCII case only, whatever the
// locale the toolkit has set.
#include "platform/automation-host/Apartment.h"
#include "platform/module-kit/AsciiCase.h"
#include "platform/automation-host/DispatchObject.h"
#include "support/HostProcess.h"
#include "support/ScopedRegistry.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"

#include <cctype>
#include <clocale>
#include <gtest/gtest.h>

using namespace automation;

namespace {

TEST(AsciiCase, FoldsAsciiLettersAndNothingElse)
{
    struct Case {
        const char *a, *b;
        bool equal;
    };
    const Case cases[] = {
        {"ReadString", "READSTRING", true}, {"i", "I", true},       {"", "", true},
        {"ab", "abc", false},                {"@", "`", false},      {"[", "{", false},
        {"\xC0", "\xE0", false},             {"\xC4\xB1", "I", false}, // dotless i is not I
    };
    const AsciiCaseLess less;
    for (const auto &c : cases) {
        EXPECT_EQ(equalsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " " << c.b;
        EXPECT_EQ(!less(c.a, c.b) && !less(c.b, c.a), c.equal) << c.a << " " << c.b;
    }
}

// Under tr_TR.UTF-8 the C library's tolower leaves 'I' as it is, so a
// locale-following comparison no longer matches "QUORBELIN.CLIENT" or
// "DISABLEFORMATTING" with their registered spellings.
TEST(AsciiCase, NamesMatchUnderATurkishLocale)
{
    TempDir locales;
    std::string output;
    ASSERT_EQ(runProgram({"/usr/bin/localedef", "-i", "tr_TR", "-f", "UTF-8", locales.file("tr_TR.UTF-8").string()},
                         output, 120),
              0)
        << "localedef needs the locales package: " << output;
    ::setenv("LOCPATH", locales.path().c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "tr_TR.UTF-8"), nullptr);
    ASSERT_NE(std::tolower('I'), 'i') << "the locale does not show the fault";

    ApartmentScope apartment;
    ScopedRegistry registry;
    registry.add("Quorbelin.Client", testpaths::bin("Quorbelin.so"));
    std::unique_ptr<DispatchObject> client;
    EXPECT_NO_THROW(client = createObject("QUORBELIN.CLIENT"));
    if (client) {
        EXPECT_NO_THROW(client->put("DISABLEFORMATTING", Variant(1)));
    }

    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
}

} // namespace
