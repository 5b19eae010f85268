#pragma once

#include <iconv.h>
#include <string>
#include <string_view>

namespace text {

// One direction of conversion between two encodings, done by the C library's
// iconv. An input unit that cannot be converted (invalid, or with no
// counterpart in the target) becomes the replacement bytes and conversion
// goes on with the next unit.
class IconvConverter {
public:
    // inputUnit: bytes skipped on an error (1 for 8-bit and UTF-8, 2 for UTF-16).
    // maxOutPerIn: the most output bytes one input byte can give.
    IconvConverter(const char *from, const char *to, std::string replacement, size_t inputUnit, size_t maxOutPerIn);
    ~IconvConverter();
    IconvConverter(const IconvConverter &) = delete;
    IconvConverter &operator=(const IconvConverter &) = delete;

    std::string convert(std::string_view input) const;
    // The most bytes convertInto() can write for an input of this size.
    size_t capacityFor(size_t inputBytes) const;
    // Converts into out (capacityFor() bytes at least); returns the bytes written.
    size_t convertInto(std::string_view input, char *out, size_t outSize) const;

private:
    iconv_t m_cd;
    std::string m_replacement;
    size_t m_inputUnit;
    size_t m_maxOutPerIn;
};

} // namespace text
