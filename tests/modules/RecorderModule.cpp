// A stand-in for the client component that records every call it receives,
// one line each, in the file named by QB_RECORDER_LOG: "create", the member
// name (with the kind) for each call, "release". QB_RECORDER_OMIT names one
// member it does not offer. Its methods all succeed; QB_RECORDER_RESULT sets
// the integer they return (default 1), QB_RECORDER_FAIL names a member that
// fails with a failure code. QB_RECORDER_RELEASE_MS (at most 30 000) holds
// the release up that long, as a component stuck in its clean-up would.
#include "platform/module-kit/ServedObject.h"
#include "platform/text/Encodings.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

using automation::Variant;

namespace {

std::string env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

void record(const std::string &line)
{
    const auto path = env("QB_RECORDER_LOG");
    if (path.empty())
        return;
    std::ofstream(path, std::ios::app) << line << '\n';
}

class RecorderObject : public automation::ServedObject {
public:
    RecorderObject()
    {
        record("create");
        const int result = env("QB_RECORDER_RESULT").empty() ? 1 : std::atoi(env("QB_RECORDER_RESULT").c_str());
        for (const char *name : {"Connect", "Disconnect", "WriteString", "ReadString"})
            offerMethod(name, result);
        for (const char *name : {"ReceivedString", "ErrorMessage"})
            offerText(name);
        for (const char *name : {"ConvertUtf8", "DisableFormatting", "ReadTimeout"})
            offerInt(name);
    }
    ~RecorderObject() override
    {
        const int holdMs = std::atoi(env("QB_RECORDER_RELEASE_MS").c_str());
        if (holdMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(holdMs, 30000)));
        record("release");
    }

private:
    bool omitted(const std::string &name) const { return env("QB_RECORDER_OMIT") == name; }
    void failIfAsked(const std::string &name) const
    {
        if (env("QB_RECORDER_FAIL") == name)
            throw automation::MemberFailure(u"Отказ " + std::u16string(name.begin(), name.end()));
    }

    void offerMethod(const std::string &name, int result)
    {
        if (omitted(name))
            return;
        addMethod(name, [this, name, result](const Args &args) {
            std::string line = name;
            for (const auto &a : args)
                line += " " + (a.isInt() ? std::to_string(a.toInt()) : text::utf16ToUtf8(a.text()));
            record(line);
            failIfAsked(name);
            return name == "Disconnect" ? Variant() : Variant(result);
        });
    }
    void offerText(const std::string &name)
    {
        if (omitted(name))
            return;
        addProperty(name, [this, name] {
            record("get " + name);
            failIfAsked(name);
            return Variant(std::u16string(u"текст ") + std::u16string(name.begin(), name.end()));
        });
    }
    void offerInt(const std::string &name)
    {
        if (omitted(name))
            return;
        addProperty(
            name, [] { return Variant(0); },
            [this, name](const automation::Argument &v) {
                record("put " + name + " " + std::to_string(v.toInt()));
                failIfAsked(name);
            });
    }
};

const char *const ids[] = {"Quorbelin.Client"};

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t qb_module_classes(const char *const **out, uint32_t *count)
{
    *out = ids;
    *count = 1;
    return QB_OK;
}

extern "C" __attribute__((visibility("default"))) int32_t qb_module_create(const char *, qb_object **object)
{
    *object = new RecorderObject();
    return QB_OK;
}
