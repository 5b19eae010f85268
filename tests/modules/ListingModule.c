/* A module in plain C against the boundary of version 2, declaring its
 * class in the ELF note: "Test.Listing". How its objects list their members
 * is chosen by QB_TEST_LISTING when the object is created:
 *   unset or "good"  two members, Ping (method, no argument) and Level
 *                    (read-write property), with descriptions;
 *   "fail"           the members entry fails;
 *   "null-name"      a list whose second name is NULL;
 *   "absent"         a NULL members entry.
 * Its interrupt entry is NULL. Ping returns 1; Level holds an integer. */
#include "platform/module-kit/AutomationAbi.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

QB_MODULE_CLASS_NOTE("Test.Listing");

typedef struct listing_object {
    qb_object base;
    int32_t level;
} listing_object;

static const qb_member_info good[] = {
    {"Ping", QB_CALL_METHOD, 0, "Отвечает 1"},
    {"Level", QB_CALL_PROPERTY_GET | QB_CALL_PROPERTY_PUT, 0, "Целое число, которое объект хранит"},
};
static const qb_member_info nullName[] = {
    {"Ping", QB_CALL_METHOD, 0, "Отвечает 1"},
    {NULL, QB_CALL_METHOD, 0, ""},
};

static int32_t invoke(qb_object *self, const char *member, int32_t kind, const qb_variant *args, uint32_t argc,
                      qb_variant *result)
{
    listing_object *object = (listing_object *)self;
    result->type = QB_VT_EMPTY;
    if (member && strcasecmp(member, "Ping") == 0) {
        if (kind != QB_CALL_METHOD && kind != QB_CALL_METHOD_OR_GET)
            return QB_E_WRONG_KIND;
        if (argc != 0)
            return QB_E_BAD_ARGUMENTS;
        result->type = QB_VT_I4;
        result->i4 = 1;
        return QB_OK;
    }
    if (member && strcasecmp(member, "Level") == 0) {
        if (kind == QB_CALL_PROPERTY_PUT) {
            if (argc != 1 || args[0].type != QB_VT_I4)
                return QB_E_BAD_ARGUMENTS;
            object->level = args[0].i4;
            return QB_OK;
        }
        if (kind != QB_CALL_PROPERTY_GET && kind != QB_CALL_METHOD_OR_GET)
            return QB_E_WRONG_KIND;
        result->type = QB_VT_I4;
        result->i4 = object->level;
        return QB_OK;
    }
    return QB_E_UNKNOWN_MEMBER;
}

static const uint16_t *describe(qb_object *self, uint32_t *len)
{
    static const uint16_t nothing[1] = {0};
    (void)self;
    *len = 0;
    return nothing;
}

static void release(qb_object *self) { free(self); }

static int32_t listGood(qb_object *self, const qb_member_info **members, uint32_t *count)
{
    (void)self;
    *members = good;
    *count = 2;
    return QB_OK;
}

static int32_t listNullName(qb_object *self, const qb_member_info **members, uint32_t *count)
{
    (void)self;
    *members = nullName;
    *count = 2;
    return QB_OK;
}

static int32_t listFail(qb_object *self, const qb_member_info **members, uint32_t *count)
{
    (void)self;
    (void)members;
    (void)count;
    return QB_E_FAILED;
}

static const qb_object_vtable goodTable = {QB_ABI_VERSION, invoke, describe, release, listGood, NULL};
static const qb_object_vtable nullNameTable = {QB_ABI_VERSION, invoke, describe, release, listNullName, NULL};
static const qb_object_vtable failTable = {QB_ABI_VERSION, invoke, describe, release, listFail, NULL};
static const qb_object_vtable absentTable = {QB_ABI_VERSION, invoke, describe, release, NULL, NULL};

static const char *const ids[] = {"Test.Listing"};

__attribute__((visibility("default"))) int32_t qb_module_classes(const char *const **out, uint32_t *count)
{
    *out = ids;
    *count = 1;
    return QB_OK;
}

__attribute__((visibility("default"))) int32_t qb_module_create(const char *progId, qb_object **out)
{
    const char *mode = getenv("QB_TEST_LISTING");
    listing_object *object;
    *out = NULL;
    if (!progId || strcasecmp(progId, "Test.Listing") != 0)
        return QB_E_FAILED;
    object = calloc(1, sizeof *object);
    if (!object)
        return QB_E_FAILED;
    object->base.vtable = &goodTable;
    if (mode && strcmp(mode, "fail") == 0)
        object->base.vtable = &failTable;
    else if (mode && strcmp(mode, "null-name") == 0)
        object->base.vtable = &nullNameTable;
    else if (mode && strcmp(mode, "absent") == 0)
        object->base.vtable = &absentTable;
    *out = &object->base;
    return QB_OK;
}
