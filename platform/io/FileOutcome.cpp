/*
 * Maps each FileOutcome kind to a Russian and an English reason in one switch, so why and
 * whyInEnglish cannot drift apart; only Missing and Failed fall through to the errno texts.
 */
#include "FileOutcome.h"

#include "platform/system/SystemErrorText.h"

#include <cerrno>
#include <cstring>

namespace io {

namespace {

struct Words {
    std::string russian;
    std::string english;
};

Words wordsFor(const FileOutcome &outcome)
{
    using Kind = FileOutcome::Kind;
    switch (outcome.kind) {
    case Kind::Done:
        return {};
    case Kind::Refused:
        return {outcome.reason, outcome.reason};
    case Kind::NotRegular:
        return {"это не обычный файл", "is not a regular file"};
    case Kind::TooLarge:
        // A limit of 65536 reads "файл больше 64 КиБ" and one of 1000 "файл больше 1000 байт"; the
        // English text always counts bytes.
        return {outcome.limit % 1024 == 0 ? "файл больше " + std::to_string(outcome.limit / 1024) + " КиБ"
                                          : "файл больше " + std::to_string(outcome.limit) + " байт",
                "is larger than " + std::to_string(outcome.limit) + " bytes"};
    case Kind::ReadOnly:
        return {"файл доступен только для чтения", "is not a file this user may write"};
    case Kind::Busy:
        return {"в папке файла долго пишет другая программа", "another program is writing in its folder"};
    case Kind::Missing:
    case Kind::Failed:
        break;
    }
    // A Missing outcome that carries no errno is reported as ENOENT; Failed passes its error on as
    // it is.
    const int error = outcome.kind == Kind::Missing && outcome.error == 0 ? ENOENT : outcome.error;
    return {systemerror::text(error), std::strerror(error)};
}

} // namespace

std::string FileOutcome::why() const { return wordsFor(*this).russian; }

std::string FileOutcome::whyInEnglish() const { return wordsFor(*this).english; }

} // namespace io
