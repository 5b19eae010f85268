// A module that declares one class, named by QB_TEST_CLASS when it is asked,
// and creates nothing: lets many registrations of different classes run at
// once from one file.
#include "platform/module-kit/AutomationAbi.h"

#include <cstdlib>
#include <string>

namespace {
std::string name;
const char *ids[1];
} // namespace

extern "C" __attribute__((visibility("default"))) int32_t qb_module_classes(const char *const **out, uint32_t *count)
{
    const char *given = std::getenv("QB_TEST_CLASS");
    name = given && *given ? given : "Test.Named";
    ids[0] = name.c_str();
    *out = ids;
    *count = 1;
    return QB_OK;
}

extern "C" __attribute__((visibility("default"))) int32_t qb_module_create(const char *, qb_object **object)
{
    *object = nullptr;
    return QB_E_FAILED;
}
