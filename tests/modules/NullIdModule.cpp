// A module whose list of classes holds a null identifier after a good one.
#include "platform/module-kit/AutomationAbi.h"

namespace {
const char *const ids[] = {"Test.BeforeNull", nullptr};
}

extern "C" __attribute__((visibility("default"))) int32_t qb_module_classes(const char *const **out, uint32_t *count)
{
    *out = ids;
    *count = 2;
    return QB_OK;
}

extern "C" __attribute__((visibility("default"))) int32_t qb_module_create(const char *, qb_object **object)
{
    *object = nullptr;
    return QB_E_FAILED;
}
