#include "ClassRegistry.h"

#include "AutomationError.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace automation {

namespace {

bool equalsIgnoringCase(const std::string &a, const std::string &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::filesystem::path configHome()
{
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return xdg;
    const char *home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".config";
}

} // namespace

ClassRegistry::ClassRegistry(std::filesystem::path file) : m_file(std::move(file)) {}

ClassRegistry ClassRegistry::forCurrentUser() { return ClassRegistry(defaultPath()); }

std::filesystem::path ClassRegistry::defaultPath()
{
    if (const char *over = std::getenv("QB_CLASS_REGISTRY"); over && *over)
        return over;
    return configHome() / "quorbelin-automation" / "classes.reg";
}

std::vector<ClassRegistry::Entry> ClassRegistry::entries() const
{
    std::vector<Entry> result;
    std::ifstream in(m_file);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        result.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return result;
}

std::optional<std::string> ClassRegistry::modulePath(const std::string &progId) const
{
    std::optional<std::string> found;
    for (const auto &[id, path] : entries())
        if (equalsIgnoringCase(id, progId))
            found = path;
    return found;
}

void ClassRegistry::registerClass(const std::string &progId, const std::string &modulePath)
{
    auto all = entries();
    std::erase_if(all, [&](const Entry &e) { return equalsIgnoringCase(e.first, progId); });
    all.emplace_back(progId, modulePath);
    save(all);
}

bool ClassRegistry::unregisterClass(const std::string &progId)
{
    auto all = entries();
    const auto removed = std::erase_if(all, [&](const Entry &e) { return equalsIgnoringCase(e.first, progId); });
    if (removed > 0)
        save(all);
    return removed > 0;
}

void ClassRegistry::save(const std::vector<Entry> &entries) const
{
    std::error_code ec;
    if (m_file.has_parent_path())
        std::filesystem::create_directories(m_file.parent_path(), ec);
    const auto temp = std::filesystem::path(m_file.string() + ".tmp" + std::to_string(::getpid()));
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const auto &[id, path] : entries)
            out << id << '=' << path << '\n';
        out.flush();
        if (!out)
            throw AutomationError(AutomationError::Code::RegistryIo,
                                  "Не удается записать реестр классов " + temp.string());
    }
    std::filesystem::rename(temp, m_file, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        throw AutomationError(AutomationError::Code::RegistryIo,
                              "Не удается записать реестр классов " + m_file.string() + ": " + ec.message());
    }
}

} // namespace automation
