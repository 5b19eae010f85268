// Creates a registered class and calls one member, in a process of its own,
// for the tests that run the automation layer as another user:
//   qbtest_automation_probe PROGID MEMBER [INTEGER]
// prints "result=N" for an integer result and exits 0, or prints
// "error=CODE: MESSAGE" (CODE the AutomationError::Code number) and exits 3.
#include "platform/automation-host/Apartment.h"
#include "platform/automation-host/AutomationError.h"
#include "platform/automation-host/DispatchObject.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    try {
        automation::ApartmentScope apartment;
        std::vector<automation::Variant> args;
        if (argc > 3)
            args.emplace_back(static_cast<int32_t>(std::atoi(argv[3])));
        const auto result = automation::createObject(argv[1])->call(argv[2], args);
        std::printf("result=%d\n", result.toInt());
        return 0;
    } catch (const automation::AutomationError &e) {
        std::printf("error=%d: %s\n", static_cast<int>(e.code()), e.what());
        return 3;
    }
}
