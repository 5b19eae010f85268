// The registration tool's reading of a module's class note, on any bytes
// as the module's file: nothing may crash it, and what it finds is only
// ever a list of valid identifiers within the cap. The seed is a minimal
// module with a note of two classes (tests/modules: QB_MODULE_CLASS_NOTE).
#include "ClassNote.h"
#include "platform/automation-host/ClassRegistry.h"
#include "platform/automation-host/ModuleLibrary.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int fd = ::memfd_create("module", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    const auto note = regsvr32::readClassNote(fd);
    if (note.status == regsvr32::ClassNote::Status::Found) {
        if (note.classes.empty() || note.classes.size() > automation::ModuleLibrary::maxClasses)
            std::abort();
        for (const auto &id : note.classes)
            if (!automation::ClassRegistry::isValidProgId(id))
                std::abort();
    }
    return 0;
}
