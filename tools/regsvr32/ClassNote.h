#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The class list a module declares as data (QB_MODULE_CLASS_NOTE of
// AutomationAbi.h), read from its file by libelf without loading it, so
// that registering runs none of the module's code.
namespace regsvr32 {

struct ClassNote {
    enum class Status {
        Found,   // classes holds the list
        Absent,  // an ELF module of this machine without the note: load it and ask
        Refused, // problem says why, to follow "Модуль <path> "
    };
    Status status = Status::Absent;
    std::vector<std::string> classes;
    std::string problem;
};

// Reads the module open at fd (the trust rule's checked descriptor; read
// with pread only, never mapped, so a file that changes underneath cannot
// fault the program). The file is hostile input: every size and offset is
// checked against the file's size and the caps below before libelf reads
// anything it names. Refused when:
// - the file is larger than maxModuleBytes, not ELF, not a shared object
//   (ET_DYN) of this machine's class, byte order and architecture, or
//   malformed where it is read (the section table, a note section, the
//   dynamic symbols);
// - a class note (owner "quorbelin", type QB_NOTE_CLASSES, in any SHT_NOTE
//   section) is empty, does not end in a NUL, holds an empty or invalid
//   identifier (ClassRegistry::isValidProgId) or more than maxClasses in
//   all, or the notes together take more than maxNoteBytes;
// - the note is there but the module does not export both entry points
//   (defined functions of default visibility in its dynamic symbols).
// Found: every identifier of every class note, in their order.
ClassNote readClassNote(int fd);

constexpr uint64_t maxModuleBytes = uint64_t(1) << 30;
constexpr uint64_t maxNoteBytes = 64 * 1024;
constexpr uint64_t maxSymbolBytes = 64 * 1024 * 1024; // the dynamic symbols and their names

} // namespace regsvr32
