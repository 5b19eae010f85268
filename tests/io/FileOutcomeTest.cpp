// The one mapping from what became of a file to the words the user reads,
// and the system's reasons a file can end in, each in Russian.
#include "platform/io/FileOutcome.h"
#include "platform/io/FileReplacement.h"
#include "platform/io/WholeFileRead.h"
#include "platform/text/Encodings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using Kind = io::FileOutcome::Kind;

// Covers each Kind once and TooLarge twice: a limit of exactly 1024*1024 is said in KiB in Russian
// and 1000 in bytes, while the English gives the byte count in both. Refused passes its own text
// unchanged in both languages, and Done says nothing.
TEST(FileOutcome, EachOutcomeHasItsWordsInRussianAndInEnglish)
{
    struct Case {
        io::FileOutcome outcome;
        const char *russian;
        const char *english;
    };
    // Each outcome is built as kind, errno, the refusal text, then the size limit.
    const Case cases[] = {
        {{Kind::Done, 0, {}, 0}, "", ""},
        {{Kind::Missing, ENOENT, {}, 0}, "файл или папка не существует", "No such file or directory"},
        {{Kind::Refused, 0, "the rule's own words", 0}, "the rule's own words", "the rule's own words"},
        {{Kind::NotRegular, 0, {}, 0}, "это не обычный файл", "is not a regular file"},
        {{Kind::TooLarge, 0, {}, 1024 * 1024}, "файл больше 1024 КиБ", "is larger than 1048576 bytes"},
        {{Kind::TooLarge, 0, {}, 1000}, "файл больше 1000 байт", "is larger than 1000 bytes"},
        {{Kind::ReadOnly, 0, {}, 0}, "файл доступен только для чтения", "is not a file this user may write"},
        {{Kind::Busy, EWOULDBLOCK, {}, 0}, "в папке файла долго пишет другая программа",
         "another program is writing in its folder"},
        {{Kind::Failed, ERANGE, {}, 0}, "значение вне допустимого диапазона", "Numerical result out of range"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.outcome.why(), c.russian);
        EXPECT_EQ(c.outcome.whyInEnglish(), c.english);
    }
}

// The read's and the replacement's outcomes are said by the same words.
TEST(FileOutcome, TheReadAndTheReplacementSayTheirOutcomesTheSameWay)
{
    io::ReadResult tooLarge;
    tooLarge.status = io::ReadResult::Status::TooLarge;
    // 200*1024 is a whole number of KiB, so the read result must also take the KiB form.
    tooLarge.limit = 200 * 1024;
    EXPECT_EQ(tooLarge.why(), "файл больше 200 КиБ");
    io::ReadResult notRegular;
    notRegular.status = io::ReadResult::Status::NotRegular;
    // The last two flags choose the reason LeftAlone gives: with both set, the words must match a
    // NotRegular read; with the second clear, they are the read-only words.
    const io::FileReplacement::Result leftAloneNotRegular {io::FileReplacement::Status::LeftAlone, 0, {}, true, true};
    EXPECT_EQ(notRegular.why(), leftAloneNotRegular.why());
    const io::FileReplacement::Result readOnly {io::FileReplacement::Status::LeftAlone, 0, {}, true, false};
    EXPECT_EQ(readOnly.why(), "файл доступен только для чтения");
    io::ReadResult failed;
    failed.status = io::ReadResult::Status::Failed;
    failed.error = EFAULT;
    // The same errno through both result types must give one Russian text.
    const io::FileReplacement::Result replaceFailed {io::FileReplacement::Status::Failed, EFAULT, {}, true, false};
    EXPECT_EQ(failed.why(), replaceFailed.why());
    EXPECT_EQ(failed.why(), "неверный адрес в памяти");
}

// Tests each code unit by range: the Cyrillic block U+0400 to U+04FF, and ASCII letters only, so
// digits and punctuation pass both tests.
bool isCyrillic(char16_t c) { return c >= u'\u0400' && c <= u'\u04FF'; }
bool isLatin(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Every errno that opening, reading, writing, renaming, flushing, locking,
// making folders, following links, reading access control lists and finding
// the working folder can end in: none reaches the user in English.
TEST(FileOutcome, EveryFailureAFileCanEndInIsSaidInRussian)
{
    // A call that can end in another errno needs that code added here, or its words go unchecked.
    const int errors[] = {EACCES,  EPERM,     ENOENT,  ENOTDIR, EISDIR,   ELOOP,  ENAMETOOLONG, EEXIST, EMFILE,
                          ENFILE,  ENOMEM,    EIO,     ENOSPC,  EDQUOT,   EROFS,  EFBIG,        ETXTBSY, EBUSY,
                          EINVAL,  EAGAIN,    ERANGE,  EFAULT,  EBADF,    EINTR,  EOVERFLOW,    ENXIO,  ENODEV,
                          EMLINK,  ENOTEMPTY, ENOLCK,  ENOTSUP, ENOSYS,   ESPIPE, ESTALE,       EUCLEAN, EBADMSG,
                          ENODATA, ENOMEDIUM, EREMOTEIO, ENOKEY, EDEADLK};
    for (const int error : errors) {
        // Kind::Failed is the case that turns the errno into words; no refusal text or limit is
        // given.
        const std::string why = io::FileOutcome {Kind::Failed, error, {}, 0}.why();
        const auto text = text::utf8ToUtf16(why);
        // An empty or digits-only text fails this check, and a text falling back to English fails
        // the next one.
        EXPECT_TRUE(std::any_of(text.begin(), text.end(), isCyrillic)) << error << ": " << why;
        EXPECT_FALSE(std::any_of(text.begin(), text.end(), isLatin)) << error << ": " << why;
    }
}

} // namespace
