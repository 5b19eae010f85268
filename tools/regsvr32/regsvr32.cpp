// Registers the classes a module serves in a class registry, or removes a
// module's entries from it; see usage() for the command line and exit codes.
#include "ClassNote.h"
#include "platform/automation-host/AutomationError.h"
#include "platform/automation-host/ClassRegistry.h"
#include "platform/automation-host/ModuleLibrary.h"
#include "platform/process/StandardDescriptors.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using automation::ClassRegistry;

// Exit codes main returns, which match the list usage() prints; a change to one of them must also
// be made in that text.
enum Exit {
    Done = 0,
    Failed = 1,       // the module or a registry was refused, missing, unreadable or not written
    BadUsage = 2,     // the command line is wrong
    NothingToRemove = 3,
    NotPermitted = 4, // --system without root
};

// This holds what the command line asked for. unregister is set by /u, /U or -u, system by
// --system, and module by the single non-option argument; an empty module means that none was
// given.
struct Options {
    bool unregister = false;
    bool system = false;
    std::string module;
};

// This name is used in every message. main replaces it with the last component of a non-empty
// argv[0], so /usr/bin/regsvr32 becomes regsvr32.
std::string program = "regsvr32";

void usage(std::ostream &out)
{
    out << "Использование: " << program << " [--system] [/u] МОДУЛЬ\n"
        << "Регистрирует классы, которые объявляет МОДУЛЬ, в реестре классов текущего\n"
        << "пользователя, или с ключом /u удаляет из реестра записи модуля.\n"
        << "Модуль, который перечисляет свои классы в ELF-заметке (.note.quorbelin),\n"
        << "не загружается: его код не выполняется, также с --system. Модуль без\n"
        << "заметки загружается, и его конструкторы выполняются.\n"
        << "\n"
        << "  /u, -u       удалить все записи, которые указывают на МОДУЛЬ; модуль при этом\n"
        << "               не загружается и может уже не существовать\n"
        << "  --system     работать с общесистемным реестром (только root): файл\n"
        << "               quorbelin-automation/classes.reg в первой папке $XDG_CONFIG_DIRS\n"
        << "               (по умолчанию /etc/xdg)\n"
        << "  --help       показать эту справку и выйти\n"
        << "  --version    показать версию и выйти\n"
        << "  --           дальше только МОДУЛЬ\n"
        << "\n"
        << "Реестр пользователя: $QB_CLASS_REGISTRY, если задана, иначе\n"
        << "$XDG_CONFIG_HOME/quorbelin-automation/classes.reg (~/.config без XDG_CONFIG_HOME).\n"
        << "\n"
        << "Коды выхода:\n"
        << "  0  сделано\n"
        << "  1  модуль или реестр отвергнут, не найден, не читается или не записан\n"
        << "  2  неверная командная строка\n"
        << "  3  удалять нечего: в реестре нет записей этого модуля\n"
        << "  4  общесистемный реестр может менять только root\n";
}

// Prints the problem and a pointer to --help on stderr, then returns BadUsage, so main can return
// this result directly.
int usageError(const std::string &problem)
{
    std::cerr << program << ": " << problem << "\nПодробнее: " << program << " --help\n";
    return BadUsage;
}

// Joins ids with ", ", so {A, B, C} gives "A, B, C" and an empty list gives an empty string. The
// separator depends on whether out is still empty, so a leading empty id adds no separator before
// the next one.
std::string joined(const std::vector<std::string> &ids)
{
    std::string out;
    for (const auto &id : ids)
        out += (out.empty() ? "" : ", ") + id;
    return out;
}

// The module's path as registration stores it: absolute, with its links resolved.
std::string storedPath(const std::string &argument)
{
    // The error_code overloads keep both calls from throwing. weakly_canonical resolves links only
    // in the part of the path that exists, so a module that has since been deleted still yields a
    // path. The second call resets ec, so ec reports only that call.
    std::error_code ec;
    const auto absolute = fs::absolute(argument, ec);
    const auto canonical = fs::weakly_canonical(absolute, ec);
    // If canonicalising failed, the fallback is the lexically normalised absolute path, so
    // /a/./b/../m.so becomes /a/m.so.
    return ec ? absolute.lexically_normal().string() : canonical.string();
}

// The module's classes: from its class note where it has one, without
// loading it; otherwise from the loaded module. Throws AutomationError.
std::vector<std::string> classesOf(const std::string &path, const automation::TrustedOpen &file)
{
    // The note is read through the handle that openChecked already opened, so it comes from the
    // same file that was checked.
    auto note = regsvr32::readClassNote(file.file.get());
    // Found returns the note's classes without loading the module. Refused turns the note's
    // problem into an AutomationError with code Refused. Only Absent falls through to loading.
    switch (note.status) {
    case regsvr32::ClassNote::Status::Found:
        return std::move(note.classes);
    case regsvr32::ClassNote::Status::Refused:
        throw automation::AutomationError(automation::AutomationError::Code::Refused,
                                          "Модуль " + path + " " + note.problem);
    case regsvr32::ClassNote::Status::Absent:
        break;
    }
    // Loading runs the module's constructors, as usage() warns. It is given the same opened file
    // that the note was read from.
    return automation::ModuleLibrary::load(path, file)->classes();
}

// Registers every declared class under the stored path and prints them. A module that declares
// none returns Failed with nothing written. Exceptions from opening, loading or writing reach
// main, which turns them into Failed.
int registerModule(ClassRegistry &registry, const std::string &argument)
{
    // The links on the way are resolved by the module's trusted walk, which
    // refuses one another user planted; resolved here first, it would pass.
    const auto path = fs::absolute(argument).string();
    // openChecked returns the opened file, and in file.path the path to record. That path, not the
    // argument, is what gets registered and printed.
    const auto file = automation::ModuleLibrary::openChecked(path);
    const std::string &stored = file.path;
    const auto classes = classesOf(path, file);
    if (classes.empty()) {
        std::cerr << program << ": модуль " << stored << " не объявляет ни одного класса\n";
        return Failed;
    }
    registry.registerClasses(classes, stored);
    std::cout << "Зарегистрировано: " << joined(classes) << " (" << stored << ")\n";
    return Done;
}

// Removes the entries whose module path is one of the argument's candidate forms, and prints the
// ids removed. The module is never opened, so it may already be gone. If nothing matched, the
// result is NothingToRemove.
int unregisterModule(ClassRegistry &registry, const std::string &argument)
{
    // An entry names the module as it was stored; the plain absolute form is
    // accepted too, for an entry whose folders have changed since.
    const auto path = storedPath(argument);
    // Suppose /opt/m is a link to /srv/m. The argument /opt/m/x.so then gives /srv/m/x.so first
    // and adds /opt/m/x.so as a second form. With no link on the way, the two forms are equal and
    // only one is passed.
    std::vector<std::string> paths = {path};
    if (const auto plain = fs::absolute(argument).lexically_normal().string(); plain != path)
        paths.push_back(plain);
    // removed lists the class ids taken out; only whether it is empty decides the exit code.
    const auto removed = registry.unregisterModule(paths);
    if (removed.empty()) {
        std::cerr << program << ": удалять нечего: в реестре " << registry.file().string() << " нет записей модуля "
                  << path << '\n';
        return NothingToRemove;
    }
    std::cout << "Регистрация снята: " << joined(removed) << " (" << path << ")\n";
    return Done;
}

} // namespace

// Parses the arguments, checks privilege for --system, then opens the chosen registry and
// registers or unregisters. Any exception after parsing is printed as one line and gives Failed.
int main(int argc, char **argv)
{
    openStandardDescriptors();
    if (argc > 0 && argv[0] && *argv[0])
        program = fs::path(argv[0]).filename().string();
    Options options;
    bool optionsEnded = false;
    // Options are recognised until --; after it every argument is the module, even one that starts
    // with '-'. --help and --version end the run where they appear, so arguments after them are
    // never checked, while an earlier bad argument has already returned BadUsage.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsEnded && arg == "--help") {
            usage(std::cout);
            return Done;
        }
        if (!optionsEnded && arg == "--version") {
            std::cout << program << " " << QB_VERSION << '\n';
            return Done;
        }
        // A lone "-" is not taken for an option, because size > 1 is required, so it becomes the
        // module name. An empty argument is refused even after --. A second non-option argument is
        // an error and does not replace the first.
        if (!optionsEnded && (arg == "/u" || arg == "/U" || arg == "-u"))
            options.unregister = true;
        else if (!optionsEnded && arg == "--system")
            options.system = true;
        else if (!optionsEnded && arg == "--")
            optionsEnded = true;
        else if (!optionsEnded && arg.size() > 1 && arg.front() == '-')
            return usageError("неизвестный ключ «" + arg + "»");
        else if (arg.empty())
            return usageError("пустое имя модуля");
        else if (!options.module.empty())
            return usageError("лишний аргумент «" + arg + "»: модуль уже указан");
        else
            options.module = arg;
    }
    // Reached when no argument named a module, including a line with only options.
    if (options.module.empty())
        return usageError("не указан модуль");
    // The effective user id is what counts. The check comes before any registry is opened, so a
    // non-root --system run touches no file.
    if (options.system && ::geteuid() != 0) {
        std::cerr << program << ": общесистемный реестр может менять только root\n";
        return NotPermitted;
    }
    // Opening either registry can throw, and so can both operations; each such failure ends the
    // run with exit code Failed.
    try {
        auto registry = options.system ? ClassRegistry::systemWide() : ClassRegistry::forCurrentUser();
        return options.unregister ? unregisterModule(registry, options.module)
                                  : registerModule(registry, options.module);
    } catch (const std::exception &e) {
        std::cerr << program << ": " << e.what() << '\n';
        return Failed;
    }
}
