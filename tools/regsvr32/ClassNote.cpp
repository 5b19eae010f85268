/*
 * Reads the class list a module declares in ELF notes, using libelf, without loading the module.
 * readClassNote checks that the descriptor is a regular file under the size cap and opens it in
 * read mode for Reader. Reader::read checks the header and section table, then passes every
 * SHT_NOTE section to readNotes, which hands each matching note's descriptor to takeClasses. Only
 * when a note was found does checkEntryPoints scan the dynamic symbols. m_noteBytes, m_found and
 * m_classes carry over across sections and notes, and any step that returns a ClassNote ends the
 * read with a refusal.
 */
#include "ClassNote.h"

#include "platform/automation-host/ClassRegistry.h"
#include "platform/automation-host/ModuleLibrary.h"
#include "platform/module-kit/AutomationAbi.h"

#include <cstring>
#include <gelf.h>
#include <libelf.h>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>

namespace regsvr32 {

namespace {

#if defined(__x86_64__)
// This is the ELF machine of the build target, which a module's header must match.
constexpr int nativeMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int nativeMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr int nativeMachine = EM_386;
#elif defined(__arm__)
constexpr int nativeMachine = EM_ARM;
#elif defined(__riscv)
constexpr int nativeMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr int nativeMachine = EM_PPC64;
#elif defined(__s390x__)
constexpr int nativeMachine = EM_S390;
#else
constexpr int nativeMachine = EM_NONE; // not checked: the loader will say
#endif
// The class follows the pointer size: 8-byte pointers need ELFCLASS64.
constexpr unsigned char nativeClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char nativeData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

struct ElfCloser {
    void operator()(Elf *elf) const { elf_end(elf); }
};
using ElfHandle = std::unique_ptr<Elf, ElfCloser>;

// Every refusal message starts with the same lead word, because it follows the "Модуль <path> "
// prefix.
ClassNote refused(std::string problem) { return {ClassNote::Status::Refused, {}, "отвергнут: " + problem}; }

// It appends libelf's latest error, so it must be called right after the libelf call that failed.
ClassNote malformed(const std::string &where)
{
    return refused("неверный ELF-файл (" + where + ": " + elf_errmsg(-1) + ")");
}

// Whether [offset, offset + size) lies inside a file of fileSize bytes.
bool inside(uint64_t offset, uint64_t size, uint64_t fileSize)
{
    // No sum is formed, so nothing can overflow. Offset 100 with size 50 in a 120-byte file fails
    // because 50 > 20, and a huge offset fails the first test before any wrap.
    return offset <= fileSize && size <= fileSize - offset;
}

class Reader {
public:
    Reader(Elf *elf, uint64_t fileSize) : m_elf(elf), m_fileSize(fileSize) {}

    ClassNote read();

private:
    std::optional<ClassNote> checkHeader();
    std::optional<ClassNote> readNotes(Elf_Scn *section, const GElf_Shdr &header);
    std::optional<ClassNote> takeClasses(std::string_view descriptor);
    std::optional<ClassNote> checkEntryPoints();
    bool sectionFits(const GElf_Shdr &header, uint64_t cap) const
    {
        // SHT_NOBITS takes no file bytes, so it passes. Any other section must fit the cap and lie
        // inside the file.
        return header.sh_type == SHT_NOBITS || (header.sh_size <= cap && inside(header.sh_offset, header.sh_size, m_fileSize));
    }

    Elf *m_elf;
    uint64_t m_fileSize;
    // This is the running total of all note sections, checked against maxNoteBytes.
    uint64_t m_noteBytes = 0;
    // It is set on the first note of ours, even one that is then refused.
    bool m_found = false;
    std::vector<std::string> m_classes;
};

std::optional<ClassNote> Reader::checkHeader()
{
    GElf_Ehdr header;
    if (!gelf_getehdr(m_elf, &header))
        return malformed("заголовок");
    // The class, byte order and machine must all be native. The machine check is skipped when the
    // target's machine is unknown.
    if (header.e_ident[EI_CLASS] != nativeClass || header.e_ident[EI_DATA] != nativeData ||
        (nativeMachine != EM_NONE && header.e_machine != nativeMachine))
        return refused("он собран не для этой машины");
    if (header.e_type != ET_DYN)
        return refused("это не разделяемая библиотека (ELF-тип " + std::to_string(header.e_type) + ")");
    size_t count = 0;
    if (elf_getshdrnum(m_elf, &count) != 0)
        return malformed("таблица разделов");
    // libelf gives no sections, silently, for a table it cannot read: the
    // header's own count (0 there: the count is in the first section) says
    // whether there is one.
    const size_t declared = header.e_shnum != 0 ? header.e_shnum : count;
    // The limit on count keeps count * entry from overflowing: with 64-byte entries, count may be
    // at most 2^24.
    const size_t entry = gelf_fsize(m_elf, ELF_T_SHDR, 1, EV_CURRENT);
    // This check applies only when there is a table. libelf must agree with the header's count and
    // must not report zero sections, since zero is how it hides an unreadable table.
    if (header.e_shoff != 0 &&
        (count == 0 || count != declared || entry == 0 || count > maxModuleBytes / entry ||
         !inside(header.e_shoff, count * entry, m_fileSize)))
        return refused("неверный ELF-файл (таблица разделов выходит за конец файла)");
    return std::nullopt;
}

ClassNote Reader::read()
{
    if (auto problem = checkHeader())
        return *problem;
    elf_errno(); // clears the last error: one left after the loop is a section that could not be read
    // Passing nullptr starts the walk at section 1, past the null section 0.
    for (Elf_Scn *section = elf_nextscn(m_elf, nullptr); section; section = elf_nextscn(m_elf, section)) {
        GElf_Shdr header;
        if (!gelf_getshdr(section, &header))
            return malformed("раздел");
        if (header.sh_type != SHT_NOTE)
            continue;
        if (auto problem = readNotes(section, header))
            return *problem;
    }
    // An error here means the walk stopped early, not at the last section.
    if (elf_errno() != 0)
        return malformed("разделы");
    // Without a note the entry points are not checked, and Absent tells the caller to load the
    // module and ask it.
    if (!m_found)
        return {ClassNote::Status::Absent, {}, {}};
    if (auto problem = checkEntryPoints())
        return *problem;
    return {ClassNote::Status::Found, std::move(m_classes), {}};
}

std::optional<ClassNote> Reader::readNotes(Elf_Scn *section, const GElf_Shdr &header)
{
    // The cap holds for each section and for all of them together. The subtraction cannot
    // underflow because the total never passes the cap: with 40 KiB used, a 30 KiB section exceeds
    // the 24 KiB left.
    if (!sectionFits(header, maxNoteBytes) || header.sh_size > maxNoteBytes - m_noteBytes)
        return refused("неверный ELF-файл (разделы заметок больше " + std::to_string(maxNoteBytes / 1024) +
                       " КиБ или выходят за конец файла)");
    m_noteBytes += header.sh_size;
    Elf_Data *data = elf_getdata(section, nullptr);
    if (!data)
        return malformed("раздел заметок");
    // An empty section may have no buffer, so it is skipped before the null check.
    if (data->d_size == 0)
        return std::nullopt;
    if (!data->d_buf)
        return malformed("раздел заметок");
    const auto *bytes = static_cast<const char *>(data->d_buf);
    size_t offset = 0;
    while (offset < data->d_size) {
        GElf_Nhdr note;
        size_t nameAt = 0, descriptorAt = 0;
        const size_t next = gelf_getnote(data, offset, &note, &nameAt, &descriptorAt);
        // gelf_getnote returns 0 for a bad note. Every offset it returns is still checked against
        // the data, and next must move forward so the loop ends.
        if (next == 0 || next <= offset || next > data->d_size || nameAt > data->d_size ||
            note.n_namesz > data->d_size - nameAt || descriptorAt > data->d_size ||
            note.n_descsz > data->d_size - descriptorAt)
            return refused("неверный ELF-файл (заметка со смещением " + std::to_string(offset) + " в разделе)");
        offset = next;
        // sizeof counts the owner's terminating NUL, so the name must match exactly, including
        // that NUL.
        const bool ours = note.n_namesz == sizeof(QB_NOTE_OWNER) &&
                          std::memcmp(bytes + nameAt, QB_NOTE_OWNER, sizeof(QB_NOTE_OWNER)) == 0;
        if (!ours || note.n_type != QB_NOTE_CLASSES)
            continue;
        if (auto problem = takeClasses(std::string_view(bytes + descriptorAt, note.n_descsz)))
            return problem;
    }
    return std::nullopt;
}

std::optional<ClassNote> Reader::takeClasses(std::string_view descriptor)
{
    // Messages from here name QB_NOTE_SECTION.
    const auto broken = [](const std::string &why) { return refused("неверная запись классов " QB_NOTE_SECTION ": " + why); };
    m_found = true;
    if (descriptor.empty())
        return broken("она пуста");
    // With the final NUL removed, identifiers are separated by single NULs: "a\0b\0" becomes
    // "a\0b", which yields "a" then "b". Two NULs in a row give an empty identifier, which is
    // refused.
    if (descriptor.back() != '\0')
        return broken("она не кончается нулевым байтом");
    descriptor.remove_suffix(1);
    for (;;) {
        // find returns npos after the last separator, and min turns that into the size, so the
        // last identifier runs to the end.
        const size_t end = std::min(descriptor.find('\0'), descriptor.size());
        const auto id = descriptor.substr(0, end);
        // m_classes is shared by every note, so the limit and the 1-based numbers in messages
        // count across all of them. The check comes before each addition.
        if (m_classes.size() == automation::ModuleLibrary::maxClasses)
            return broken("в ней больше " + std::to_string(automation::ModuleLibrary::maxClasses) + " классов");
        if (id.empty())
            return broken("пустой идентификатор класса №" + std::to_string(m_classes.size() + 1));
        if (!automation::ClassRegistry::isValidProgId(id))
            return broken("недопустимый идентификатор класса №" + std::to_string(m_classes.size() + 1));
        m_classes.emplace_back(id);
        // The last identifier ends the note.
        if (end == descriptor.size())
            return std::nullopt;
        descriptor.remove_prefix(end + 1);
    }
}

// Both entry points, as the loader would find them: defined functions of
// default visibility, global or weak, in the dynamic symbols.
std::optional<ClassNote> Reader::checkEntryPoints()
{
    // Both flags are collected over every SHT_DYNSYM section.
    bool classes = false, create = false;
    for (Elf_Scn *section = elf_nextscn(m_elf, nullptr); section; section = elf_nextscn(m_elf, section)) {
        GElf_Shdr header;
        if (!gelf_getshdr(section, &header))
            return malformed("раздел");
        if (header.sh_type != SHT_DYNSYM)
            continue;
        // sh_link gives the index of the section holding the symbol names.
        Elf_Scn *namesSection = elf_getscn(m_elf, header.sh_link);
        GElf_Shdr names;
        if (!namesSection || !gelf_getshdr(namesSection, &names))
            return malformed("имена символов");
        // Both sections are bounded against the file and the cap before elf_getdata or elf_strptr
        // reads them.
        if (!sectionFits(header, maxSymbolBytes) || !sectionFits(names, maxSymbolBytes) || names.sh_type != SHT_STRTAB)
            return refused("неверный ELF-файл (динамические символы больше " +
                           std::to_string(maxSymbolBytes / (1024 * 1024)) + " МиБ или выходят за конец файла)");
        Elf_Data *data = elf_getdata(section, nullptr);
        const size_t entry = gelf_fsize(m_elf, ELF_T_SYM, 1, EV_CURRENT);
        if (!data || entry == 0)
            return malformed("динамические символы");
        // Bytes left after the last whole entry are ignored.
        for (size_t i = 0; i < data->d_size / entry; ++i) {
            GElf_Sym symbol;
            if (!gelf_getsym(data, static_cast<int>(i), &symbol))
                return malformed("динамический символ");
            const bool defined = symbol.st_shndx != SHN_UNDEF && GELF_ST_TYPE(symbol.st_info) == STT_FUNC &&
                                 (GELF_ST_BIND(symbol.st_info) == STB_GLOBAL || GELF_ST_BIND(symbol.st_info) == STB_WEAK) &&
                                 GELF_ST_VISIBILITY(symbol.st_other) == STV_DEFAULT;
            // A name index that libelf cannot resolve gives null, and that symbol is skipped.
            const char *name = elf_strptr(m_elf, header.sh_link, symbol.st_name);
            if (!defined || !name)
                continue;
            classes = classes || std::strcmp(name, QB_MODULE_CLASSES_SYMBOL) == 0;
            create = create || std::strcmp(name, QB_MODULE_CREATE_SYMBOL) == 0;
        }
    }
    if (classes && create)
        return std::nullopt;
    // When the classes symbol is present, the create symbol is named as missing. In every other
    // case, including both missing, the classes symbol is named.
    return ClassNote{ClassNote::Status::Refused, {},
                     std::string("не является модулем автоматизации: нет точки входа ") +
                         (classes ? QB_MODULE_CREATE_SYMBOL : QB_MODULE_CLASSES_SYMBOL)};
}

} // namespace

ClassNote readClassNote(int fd)
{
    // Directories, pipes and devices are refused before libelf sees them.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return refused("это не обычный файл");
    // Shifting by 30 turns the byte cap into GiB for the message: 1.
    if (static_cast<uint64_t>(st.st_size) > maxModuleBytes)
        return refused("он больше " + std::to_string(maxModuleBytes >> 30) + " ГиБ");
    // libelf requires elf_version to be set before elf_begin.
    if (elf_version(EV_CURRENT) == EV_NONE)
        return refused(std::string("библиотека libelf не готова: ") + elf_errmsg(-1));
    // ELF_C_READ: read with pread as asked, never mapped.
    const ElfHandle elf(elf_begin(fd, ELF_C_READ, nullptr));
    if (!elf)
        return malformed("файл");
    // Archives and non-ELF data are refused here.
    if (elf_kind(elf.get()) != ELF_K_ELF)
        return refused("это не ELF-файл");
    // Reader only borrows the handle, which calls elf_end once the read returns.
    return Reader(elf.get(), static_cast<uint64_t>(st.st_size)).read();
}

} // namespace regsvr32
