// A module of another ABI version: "Test.OtherAbi" objects carry a table
// whose version is not ours. qbtest_released() tells whether the loader
// called the release entry of that table all the same.
#include "platform/module-kit/AutomationAbi.h"

namespace {

int released = 0;

int32_t invoke(qb_object *, const char *, int32_t, const qb_variant *, uint32_t, qb_variant *) { return QB_E_FAILED; }

const uint16_t *describe(qb_object *, uint32_t *len)
{
    static const uint16_t nothing[1] = {0};
    *len = 0;
    return nothing;
}

void release(qb_object *) { ++released; }

const qb_object_vtable table = {QB_ABI_VERSION + 1, invoke, describe, release, nullptr, nullptr};
qb_object object = {&table};
const char *const ids[] = {"Test.OtherAbi"};

} // namespace

extern "C" __attribute__((visibility("default"))) int qbtest_released() { return released; }

extern "C" __attribute__((visibility("default"))) int32_t qb_module_classes(const char *const **out, uint32_t *count)
{
    *out = ids;
    *count = 1;
    return QB_OK;
}

extern "C" __attribute__((visibility("default"))) int32_t qb_module_create(const char *, qb_object **out)
{
    *out = &object;
    return QB_OK;
}
