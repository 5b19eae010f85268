#include "ClientObject.h"
#include "Quorbelin.h"
#include "platform/module-kit/AsciiCase.h"

// The class list as data, for registration without loading the module; the
// same identifiers as classIds (a test holds them together).
QB_MODULE_CLASS_NOTE(QB_CLIENT_PROG_ID);

namespace {
const char *const classIds[] = {QB_CLIENT_PROG_ID};
}

extern "C" __attribute__((visibility("default"))) int32_t qb_module_classes(const char *const **ids, uint32_t *count)
{
    *ids = classIds;
    *count = 1;
    return QB_OK;
}

extern "C" __attribute__((visibility("default"))) int32_t qb_module_create(const char *progId, qb_object **object)
{
    *object = nullptr;
    if (!progId || !automation::equalsIgnoringAsciiCase(progId, QB_CLIENT_PROG_ID))
        return QB_E_FAILED;
    try {
        *object = new ClientObject();
    } catch (...) {
        return QB_E_FAILED;
    }
    return QB_OK;
}
