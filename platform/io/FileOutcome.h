#pragma once

#include <cstddef>
#include <string>

namespace io {

// What became of reading, opening or replacing a file, and the one mapping
// from that to the words the user reads. Every message about a file the
// programs read or write takes its reason from here (the callers put only
// the file's name and what they were doing in front): ReadResult,
// FileReplacement::Result and OpenedFile give their outcome().
struct FileOutcome {
    enum class Kind {
        Done,       // read, opened or written
        Missing,    // no such file (ENOENT)
        Refused,    // a rule refused the file or the way to it; reason says why
        NotRegular, // not a regular file
        TooLarge,   // larger than limit bytes
        ReadOnly,   // a file this user may not write, left as it is
        Busy,       // another writer held the file's folder too long
        Failed,     // error is the errno
    };
    Kind kind = Kind::Failed;
    int error = 0;
    std::string reason;
    std::size_t limit = 0;

    explicit operator bool() const { return kind == Kind::Done; }

    // In Russian, lower case, no final period (empty for Done):
    // Missing, Failed   the system's reason, by systemerror::text()
    // Refused           the rule's reason as it was given
    // NotRegular        "это не обычный файл"
    // TooLarge          "файл больше N КиБ" (a limit in whole KiB), else
    //                   "файл больше N байт"
    // ReadOnly          "файл доступен только для чтения"
    // Busy              "в папке файла долго пишет другая программа"
    std::string why() const;
    // The same in English, for the command-line tools that speak it:
    // std::strerror()'s text, the rule's reason, "is not a regular file",
    // "is larger than N bytes", "is not a file this user may write",
    // "another program is writing in its folder".
    std::string whyInEnglish() const;
};

} // namespace io
