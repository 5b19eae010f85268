// A tiny module for the automation layer's tests: "Test.Echo" gives back
// what it is given; "Test.Refuse" is declared but never created. Echo
// objects offer the interrupt: WaitForInterrupt(ms) waits on it as a
// member's wait does, and returns 1 when a request ended the wait, 0 when
// the time ran out.
#include "platform/module-kit/AsciiCase.h"
#include "platform/module-kit/ServedObject.h"

#include <chrono>
#include <poll.h>

using automation::Variant;

namespace {

class EchoObject : public automation::ServedObject {
public:
    EchoObject()
    {
        offerInterrupt();
        addMethod("Echo", "Возвращает свой аргумент", [](const Args &a) { return a.empty() ? Variant() : a[0].toVariant(); });
        addMethod("Length", [](const Args &a) {
            std::u16string storage;
            return Variant(static_cast<int32_t>(textView(a, 0, storage).size()));
        });
        addMethod("Add", 2, "Сумма двух целых", [](const Args &a) { return Variant(intArg(a, 0) + intArg(a, 1)); });
        // A name with both ends of the alphabet in both cases.
        addMethod("AZaz", 0, "", [](const Args &) { return Variant(26); });
        addMethod("WaitForInterrupt", 1, "Ждет прерывания не дольше заданного числа миллисекунд",
                  [this](const Args &a) { return Variant(waitForInterrupt(intArg(a, 0)) ? 1 : 0); });
        // The text of the UTF-16 code units given, one integer each: any text
        // at all, unpaired surrogates included.
        addMethod("Units", [](const Args &a) {
            std::u16string text;
            for (size_t i = 0; i < a.size(); ++i)
                text.push_back(static_cast<char16_t>(intArg(a, i)));
            return Variant(std::move(text));
        });
        addMethod("Fail", [](const Args &) -> Variant { throw automation::MemberFailure(u"Отказ по просьбе теста"); });
        addMethod("FailSilently", [](const Args &) -> Variant { throw automation::MemberFailure(u""); });
        addProperty("Value", [this] { return m_value; }, [this](const automation::Argument &v) { m_value = v.toVariant(); });
        addProperty("ReadOnly", "Всегда 7", [] { return Variant(7); });
    }

private:
    bool waitForInterrupt(int ms) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (interruption().isRequested())
                return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{interruption().descriptor(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) > 0 && interruption().takeWakeUp())
                return true;
        }
    }

    Variant m_value;
};

const char *const ids[] = {"Test.Echo", "Test.Refuse"};

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t qb_module_classes(const char *const **out, uint32_t *count)
{
    *out = ids;
    *count = 2;
    return QB_OK;
}

extern "C" __attribute__((visibility("default"))) int32_t qb_module_create(const char *progId, qb_object **object)
{
    *object = nullptr;
    if (!progId || !automation::equalsIgnoringAsciiCase(progId, "Test.Echo"))
        return QB_E_FAILED;
    *object = new EchoObject();
    return QB_OK;
}
