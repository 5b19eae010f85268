/*
 * Wraps one iconv descriptor, opened at construction and closed at destruction. convert sizes a
 * buffer with capacityFor and hands it to convertInto. convertInto resets the descriptor and
 * converts; on each failure it skips one input unit, writes the replacement bytes and resumes.
 */
#include "IconvConverter.h"

#include <cerrno>
#include <stdexcept>

namespace text {

IconvConverter::IconvConverter(const char *from, const char *to, std::string replacement, size_t inputUnit,
                               size_t maxOutPerIn)
    : m_cd(iconv_open(to, from)), m_replacement(std::move(replacement)), m_inputUnit(inputUnit),
      m_maxOutPerIn(maxOutPerIn)
{
    if (m_cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv has no conversion from ") + from + " to " + to);
}

IconvConverter::~IconvConverter() { iconv_close(m_cd); }

size_t IconvConverter::capacityFor(size_t inputBytes) const
{
    return inputBytes * m_maxOutPerIn + m_replacement.size() + 8;
}

size_t IconvConverter::convertInto(std::string_view input, char *out, size_t outSize) const
{
    // The descriptor is shared by every call on this object, so resetting it first clears any
    // shift state an earlier call left behind.
    iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(input.data());
    size_t inLeft = input.size();
    char *dst = out;
    size_t outLeft = outSize;
    while (inLeft > 0) {
        if (iconv(m_cd, &in, &inLeft, &dst, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) // cannot happen with capacityFor(); stop rather than loop
            break;
        // std::min keeps a truncated last unit from stepping past the end, e.g. one leftover byte
        // of UTF-16 input when inputUnit is 2.
        const size_t skip = std::min(m_inputUnit, inLeft);
        in += skip;
        inLeft -= skip;
        for (char c : m_replacement) {
            if (outLeft == 0)
                break;
            *dst++ = c;
            --outLeft;
        }
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    }
    return outSize - outLeft;
}

std::string IconvConverter::convert(std::string_view input) const
{
    std::string out(capacityFor(input.size()), '\0');
    out.resize(convertInto(input, out.data(), out.size()));
    return out;
}

} // namespace text
