#pragma once

#include "platform/automation-host/AutomationError.h"

#include <pybind11/pybind11.h>

// The layer's errors as Python exceptions: quorbelin.AutomationError with the
// layer's code and message, quorbelin.UnknownMemberError (also an
// AttributeError) for a member the object does not have.
namespace errortranslation {

// The name of each code, as quorbelin.ErrorCode spells it; nullptr past the last.
const char *codeName(automation::AutomationError::Code code);
// name -> value for every code.
pybind11::dict codes();
// Sets the Python error that stands for the layer's error.
void raise(const automation::AutomationError &error);
// Makes functions bound through pybind11 raise the same.
void install();

} // namespace errortranslation
