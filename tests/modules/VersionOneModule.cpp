// A module as a version-1 module was written: "Test.VersionOne" objects
// carry a table of version 1, declared by hand with the entries that
// version has and nothing more (a copy of the version-1 layout, as an old
// module's header had it). Right behind the table in memory stand two
// pointers that are not code: a caller that read the entries of version 2
// from a version-1 table would find them there and crash calling them.
//
// Members: Echo(value) gives its argument back; Value, a read-write
// property; Fail() fails with a description. Nothing of the module kit is
// used: it is plain C++ against the C boundary.
#include "platform/module-kit/AutomationAbi.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

namespace {

// The version-1 table, as that version declared it.
struct VersionOneVtable {
    uint32_t abi_version;
    int32_t (*invoke)(qb_object *self, const char *member, int32_t kind, const qb_variant *args, uint32_t argc,
                      qb_variant *result);
    const uint16_t *(*error_description)(qb_object *self, uint32_t *len);
    void (*release)(qb_object *self);
};

struct Object {
    const VersionOneVtable *vtable;
    int32_t value = 0;
    bool failed = false;
};

bool named(const char *given, const char *name) { return given && ::strcasecmp(given, name) == 0; }

int32_t invoke(qb_object *self, const char *member, int32_t kind, const qb_variant *args, uint32_t argc,
               qb_variant *result)
{
    auto *object = reinterpret_cast<Object *>(self);
    object->failed = false;
    *result = qb_variant{QB_VT_EMPTY, 0, nullptr, 0};
    if (named(member, "Echo")) {
        if (kind != QB_CALL_METHOD && kind != QB_CALL_METHOD_OR_GET)
            return QB_E_WRONG_KIND;
        if (argc != 1)
            return QB_E_BAD_ARGUMENTS;
        *result = args[0];
        return QB_OK;
    }
    if (named(member, "Value")) {
        if (kind == QB_CALL_PROPERTY_PUT) {
            if (argc != 1 || args[0].type != QB_VT_I4)
                return QB_E_BAD_ARGUMENTS;
            object->value = args[0].i4;
            return QB_OK;
        }
        if (kind != QB_CALL_PROPERTY_GET && kind != QB_CALL_METHOD_OR_GET)
            return QB_E_WRONG_KIND;
        *result = qb_variant{QB_VT_I4, object->value, nullptr, 0};
        return QB_OK;
    }
    if (named(member, "Fail")) {
        object->failed = true;
        return QB_E_FAILED;
    }
    return QB_E_UNKNOWN_MEMBER;
}

const uint16_t *describe(qb_object *self, uint32_t *len)
{
    static const std::u16string failure = u"Отказ объекта версии 1";
    static const uint16_t nothing[1] = {0};
    if (!reinterpret_cast<Object *>(self)->failed) {
        *len = 0;
        return nothing;
    }
    *len = static_cast<uint32_t>(failure.size());
    return reinterpret_cast<const uint16_t *>(failure.data());
}

void release(qb_object *self) { delete reinterpret_cast<Object *>(self); }

struct TableAndWhatFollows {
    VersionOneVtable table;
    const void *notEntries[2];
};
const TableAndWhatFollows versionOne = {{1, invoke, describe, release},
                                        {reinterpret_cast<const void *>(1), reinterpret_cast<const void *>(1)}};

const char *const ids[] = {"Test.VersionOne"};

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t qb_module_classes(const char *const **out, uint32_t *count)
{
    *out = ids;
    *count = 1;
    return QB_OK;
}

extern "C" __attribute__((visibility("default"))) int32_t qb_module_create(const char *progId, qb_object **out)
{
    *out = nullptr;
    if (!named(progId, "Test.VersionOne"))
        return QB_E_FAILED;
    auto *object = new (std::nothrow) Object{&versionOne.table};
    if (!object)
        return QB_E_FAILED;
    *out = reinterpret_cast<qb_object *>(object);
    return QB_OK;
}
