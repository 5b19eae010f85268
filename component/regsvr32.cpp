// regsvr32 MODULE      registers every class MODULE serves for the current user
// regsvr32 /u MODULE   removes them
#include "platform/automation/AutomationError.h"
#include "platform/automation/ClassRegistry.h"
#include "platform/automation/ModuleLibrary.h"

#include <filesystem>
#include <iostream>
#include <string>

namespace {

// Wrong or missing arguments exit with 2, which keeps them apart from 1, the code that run and
// main give when the work itself fails.
int usage()
{
    std::cerr << "Использование: regsvr32 [/u] МОДУЛЬ\n";
    return 2;
}

// Builds the comma-separated list for the summary line; the first id gets no separator, so an
// empty list gives an empty string.
std::string joined(const std::vector<std::string> &ids)
{
    std::string out;
    for (const auto &id : ids)
        out += (out.empty() ? "" : ", ") + id;
    return out;
}

int run(bool unregister, const std::string &argument)
{
    std::error_code ec;
    // The absolute, normalised path is what gets stored; when normalising fails, ec is set and the
    // module is opened by the argument as given.
    const auto path = std::filesystem::weakly_canonical(std::filesystem::absolute(argument), ec).string();
    const auto module = automation::ModuleLibrary::open(ec ? argument : path);
    const auto classes = module->classes();
    if (classes.empty()) {
        std::cerr << "Модуль " << module->path() << " не объявляет ни одного класса\n";
        return 1;
    }
    auto registry = automation::ClassRegistry::forCurrentUser();
    // Each class goes through its own call on the per-user registry; a throw stops the loop and
    // leaves earlier classes done, and main reports it with exit code 1.
    for (const auto &id : classes) {
        if (unregister)
            registry.unregisterClass(id);
        else
            registry.registerClass(id, module->path());
    }
    std::cout << (unregister ? "Регистрация снята: " : "Зарегистрировано: ") << joined(classes) << " ("
              << module->path() << ")\n";
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    bool unregister = false;
    std::string module;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A switch may come before or after the module; a second argument that is not a switch is
        // a usage error.
        if (arg == "/u" || arg == "-u" || arg == "/U")
            unregister = true;
        else if (module.empty())
            module = arg;
        else
            return usage();
    }
    if (module.empty())
        return usage();
    try {
        return run(unregister, module);
    } catch (const std::exception &e) {
        std::cerr << "Ошибка: " << e.what() << '\n';
        return 1;
    }
}
