// The operator's words for system error numbers: the common ones from our
// own table, in Russian; the rest as the system says them.
#include "platform/system/SystemErrorText.h"
#include "platform/text/Encodings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

bool isCyrillic(char16_t c) { return c >= u'\u0400' && c <= u'\u04FF'; }
bool isLatin(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

TEST(SystemErrorText, CommonReasonsAreRussian)
{
    const int common[] = {ECONNREFUSED, ECONNRESET, ETIMEDOUT,  EHOSTUNREACH, ENETUNREACH, EADDRNOTAVAIL,
                          EMFILE,       ENFILE,     ENOMEM,     EPIPE,        EACCES,      ENOENT,
                          EISDIR,       ENOTDIR,    ENOSPC,     EROFS,        EFBIG,       ELOOP};
    for (int error : common) {
        const auto text = text::utf8ToUtf16(systemerror::text(error));
        EXPECT_TRUE(std::any_of(text.begin(), text.end(), isCyrillic)) << error << ": " << systemerror::text(error);
        EXPECT_FALSE(std::any_of(text.begin(), text.end(), isLatin)) << error << ": " << systemerror::text(error);
    }
}

TEST(SystemErrorText, ReasonsTellTheCommonFailuresApart)
{
    EXPECT_NE(systemerror::text(ECONNREFUSED), systemerror::text(ECONNRESET));
    EXPECT_NE(systemerror::text(EHOSTUNREACH), systemerror::text(ENETUNREACH));
    EXPECT_NE(systemerror::text(EMFILE), systemerror::text(ENFILE));
}

TEST(SystemErrorText, AnyOtherReasonIsTheSystemsOwn)
{
    for (int error : {EPROTO, ENOTSOCK, EXDEV, 100000}) {
        const std::string systems = std::strerror(error); // copied: the next call may reuse its buffer
        EXPECT_EQ(systemerror::text(error), systems) << error;
    }
}

} // namespace
