// A module whose loading leaves a mark: its constructor (run by the loader
// as the module is loaded, before any entry point is asked) appends
// "loaded" to the file named by QB_TEST_MARKER. Built twice: with the class
// note (QB_TEST_WITH_NOTE), registering must never load it; without, the
// registration tool loads it to ask for its classes, as it always did.
// Declares "Test.Marker", whose objects (of a version-1 table) answer no
// member: they are there to be created and released.
#include "platform/module-kit/AutomationAbi.h"

#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#ifdef QB_TEST_WITH_NOTE
QB_MODULE_CLASS_NOTE("Test.Marker");
#endif

namespace {

__attribute__((constructor)) void markLoaded()
{
    const char *marker = std::getenv("QB_TEST_MARKER");
    if (!marker || !*marker)
        return;
    const int fd = ::open(marker, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(fd, "loaded\n", 7);
    ::close(fd);
}

const char *const ids[] = {"Test.Marker"};

int32_t invoke(qb_object *, const char *, int32_t, const qb_variant *, uint32_t, qb_variant *)
{
    return QB_E_UNKNOWN_MEMBER;
}

const uint16_t *describe(qb_object *, uint32_t *len)
{
    static const uint16_t nothing[1] = {0};
    *len = 0;
    return nothing;
}

void release(qb_object *object) { delete object; }

const qb_object_vtable table = {1, invoke, describe, release, nullptr, nullptr};

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t qb_module_classes(const char *const **out, uint32_t *count)
{
    *out = ids;
    *count = 1;
    return QB_OK;
}

extern "C" __attribute__((visibility("default"))) int32_t qb_module_create(const char *, qb_object **object)
{
    *object = new (std::nothrow) qb_object{&table};
    return *object ? QB_OK : QB_E_FAILED;
}
