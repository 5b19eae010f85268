// No std::bad_alloc leaves an object's invoke(): the module boundary is
// plain C, and an exception crossing it is undefined behaviour. Allocation
// is made to fail on demand by replacing the global operator new of this
// program, which the loaded test module uses too.
#include "platform/automation-host/ModuleLibrary.h"
#include "support/TestPaths.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <string>

// The replacements below pair malloc with free; once inlined, GCC takes
// the free of a pointer from operator new for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
thread_local bool failAllocations = false;
thread_local std::size_t largestAllocation = 0;
}

void *operator new(std::size_t size)
{
    if (failAllocations)
        throw std::bad_alloc();
    if (size > largestAllocation)
        largestAllocation = size;
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return ::operator new(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return failAllocations ? nullptr : std::malloc(size ? size : 1);
}
void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept { return ::operator new(size, tag); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

namespace {

TEST(AllocationFailure, NoBadAllocLeavesInvoke)
{
    const auto module = automation::ModuleLibrary::open(testpaths::bin("qbtest_echo.so"));
    qb_object *object = module->create("Test.Echo");
    ASSERT_NE(object, nullptr);
    const std::string longName(200, 'X'); // lowering a copy of it would allocate
    const std::u16string text(200, u'a');
    const qb_variant arg{QB_VT_STRING, 0, reinterpret_cast<const uint16_t *>(text.data()),
                         static_cast<uint32_t>(text.size())};
    qb_variant result{};
    int32_t unknown = -1, failed = -1;
    bool escaped = false;

    failAllocations = true;
    try {
        unknown = object->vtable->invoke(object, longName.c_str(), QB_CALL_METHOD, nullptr, 0, &result);
        failed = object->vtable->invoke(object, "Echo", QB_CALL_METHOD, &arg, 1, &result);
    } catch (...) {
        escaped = true;
    }
    failAllocations = false;

    EXPECT_FALSE(escaped);
    EXPECT_EQ(unknown, QB_E_UNKNOWN_MEMBER);
    EXPECT_EQ(failed, QB_E_FAILED);
    uint32_t len = 0;
    const uint16_t *description = object->vtable->error_description(object, &len);
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(description), len), u"Недостаточно памяти");
    object->vtable->release(object);
}

// A member reads a text argument where the caller holds it: a huge text is
// not doubled at the boundary.
TEST(AllocationFailure, TextArgumentsAreLentNotCopied)
{
    const auto module = automation::ModuleLibrary::open(testpaths::bin("qbtest_echo.so"));
    qb_object *object = module->create("Test.Echo");
    ASSERT_NE(object, nullptr);
    const std::u16string text(1 << 20, u'a');
    const qb_variant arg{QB_VT_STRING, 0, reinterpret_cast<const uint16_t *>(text.data()),
                         static_cast<uint32_t>(text.size())};
    qb_variant result{};

    largestAllocation = 0;
    const int32_t status = object->vtable->invoke(object, "Length", QB_CALL_METHOD, &arg, 1, &result);
    const std::size_t largest = largestAllocation;

    EXPECT_EQ(status, QB_OK);
    EXPECT_EQ(result.type, QB_VT_I4);
    EXPECT_EQ(result.i4, 1 << 20);
    EXPECT_LT(largest, text.size() * sizeof(char16_t) / 16);
    object->vtable->release(object);
}

} // namespace
