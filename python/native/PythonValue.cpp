/*
 * Converts between Python values and automation variants, reading a str's internal storage
 * directly instead of going through a codec. toVariant() picks the branch by type, int32Of()
 * range-checks integers and utf16Of() builds UTF-16 text from whichever of the three storage
 * widths the str uses, refusing surrogate code points. toPython() goes the other way, decoding
 * UTF-16 units with CPython's decoder. Every failure leaves a Python error set and throws
 * pybind11::error_already_set.
 */
#include "PythonValue.h"

#include <cstdint>
#include <limits>
#include <string>

namespace py = pybind11;

namespace pythonvalue {

namespace {

bool isSurrogate(Py_UCS4 c) { return c >= 0xD800 && c <= 0xDFFF; }

// Raises the codec's own error, which names the character and its place.
[[noreturn]] void refuseSurrogate(PyObject *text)
{
    // The encoding is done only for its error, which names the character and its index; any result
    // is dropped.
    PyObject *encoded = PyUnicode_AsEncodedString(text, "utf-16-le", "strict");
    Py_XDECREF(encoded);
    if (!PyErr_Occurred())
        PyErr_SetString(PyExc_UnicodeError, "a surrogate code point has no UTF-16 form of its own");
    throw py::error_already_set();
}

std::u16string utf16Of(PyObject *text)
{
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
    const void *data = PyUnicode_DATA(text);
    // Built from the range in one pass: assign() from a range of another
    // type makes a temporary string first, a second copy of a text that may
    // be hundreds of megabytes.
    switch (PyUnicode_KIND(text)) {
    // One-byte storage holds code points below 256, each already its own UTF-16 unit, and none of
    // them can be a surrogate.
    case PyUnicode_1BYTE_KIND: {
        const auto *units = static_cast<const Py_UCS1 *>(data);
        return std::u16string(units, units + length);
    }
    case PyUnicode_2BYTE_KIND: {
        const auto *units = static_cast<const Py_UCS2 *>(data);
        for (Py_ssize_t i = 0; i < length; ++i)
            if (isSurrogate(units[i]))
                refuseSurrogate(text);
        return std::u16string(units, units + length);
    }
    // Four-byte storage: points above U+FFFF take two units, hence the room reserved beyond the
    // length. U+1F600 minus 0x10000 is 0xF600, giving units 0xD800+0x3D=0xD83D and
    // 0xDC00+0x200=0xDE00.
    default: {
        const auto *points = static_cast<const Py_UCS4 *>(data);
        std::u16string out;
        out.reserve(static_cast<size_t>(length) + 16);
        for (Py_ssize_t i = 0; i < length; ++i) {
            const Py_UCS4 c = points[i];
            if (isSurrogate(c))
                refuseSurrogate(text);
            if (c < 0x10000) {
                out.push_back(static_cast<char16_t>(c));
            } else {
                out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
                out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            }
        }
        return out;
    }
    }
}

int32_t int32Of(PyObject *number)
{
    int overflow = 0;
    // A value beyond long long gives -1 with overflow set and no error, so it reaches the range
    // check below.
    const long long value = PyLong_AsLongLongAndOverflow(number, &overflow);
    if (value == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (overflow != 0 || value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
        PyErr_Format(PyExc_OverflowError,
                     "%R does not fit an automation integer (signed 32 bits, -2147483648 to 2147483647)", number);
        throw py::error_already_set();
    }
    return static_cast<int32_t>(value);
}

} // namespace

automation::Variant toVariant(py::handle value)
{
    PyObject *object = value.ptr();
    if (object == Py_None)
        return {};
    // bool is an int subclass: True passes as 1.
    if (PyLong_Check(object))
        return automation::Variant(int32Of(object));
    if (PyUnicode_Check(object))
        return automation::Variant(utf16Of(object));
    PyErr_Format(PyExc_TypeError, "an automation value is an int, a str or None, not %.200s", Py_TYPE(object)->tp_name);
    throw py::error_already_set();
}

py::object toPython(const automation::Variant &value)
{
    if (value.isInt())
        return py::int_(value.toInt());
    if (!value.isString())
        return py::none();
    const std::u16string &text = value.toString();
    // With the byte order given, a leading U+FEFF is kept as a character instead of being taken as
    // a mark; "replace" turns a lone surrogate unit into U+FFFD.
    int byteOrder = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 1 : -1; // the units as this machine holds them
    static_assert(sizeof(char16_t) == 2);
    PyObject *result = PyUnicode_DecodeUTF16(reinterpret_cast<const char *>(text.data()),
                                             static_cast<Py_ssize_t>(text.size() * 2), "replace", &byteOrder);
    if (!result)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

} // namespace pythonvalue
