// A module that needs a library of its own, beside it ($ORIGIN):
// "Test.Origin" answers HelperValue() with what the library says.
#include "platform/module-kit/AsciiCase.h"
#include "platform/module-kit/ServedObject.h"

extern "C" int qbtest_helper_value();

namespace {

class OriginObject : public automation::ServedObject {
public:
    OriginObject()
    {
        addMethod("HelperValue", [](const Args &) { return automation::Variant(qbtest_helper_value()); });
    }
};

const char *const ids[] = {"Test.Origin"};

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t qb_module_classes(const char *const **out, uint32_t *count)
{
    *out = ids;
    *count = 1;
    return QB_OK;
}

extern "C" __attribute__((visibility("default"))) int32_t qb_module_create(const char *progId, qb_object **object)
{
    *object = nullptr;
    if (!progId || !automation::equalsIgnoringAsciiCase(progId, "Test.Origin"))
        return QB_E_FAILED;
    *object = new OriginObject();
    return QB_OK;
}
