#pragma once

#include "platform/module-kit/Variant.h"

#include <pybind11/pybind11.h>

// Python values as automation values and back: None is empty, an int a
// signed 32-bit integer, a str UTF-16 text. The variant's own rules (what is
// empty, what is text) are the layer's; only the crossing is here.
namespace pythonvalue {

// Raises OverflowError for an int outside 32 bits, UnicodeEncodeError for a
// str holding a surrogate code point (UTF-16 has no unit for one alone, and
// two in a row would be read as one other character), TypeError for any
// other type.
automation::Variant toVariant(pybind11::handle value);

// Text holding an unpaired surrogate unit gets U+FFFD in its place, as the
// layer's UTF-8 conversion does.
pybind11::object toPython(const automation::Variant &value);

} // namespace pythonvalue
