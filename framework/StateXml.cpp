/*
 * Turns the raw bytes of a state block into an XmlElement in stages, where a failure at one stage
 * ends the work with null. parseStateXml checks the header and cuts out the text, isValidUtf8
 * checks its bytes, and plainXml runs a PlainXmlScanner that copies the parts to keep into a new
 * string. JUCE parses that string, not the block's own text. The scanner moves a single cursor
 * forward over the text, and its skip methods share it, so each must start where the previous one
 * stopped.
 */
#include "StateXml.h"

#include <cstdint>
#include <cstring>

namespace Orvo
{

// Walks the text one character at a time: the lead byte gives the sequence length and the smallest
// code point that length may encode, then the continuation bytes add six bits each.
bool isValidUtf8 (std::string_view text)
{
    for (size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char> (text[i]);
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        size_t length = 0;
        std::uint32_t code = 0, smallest = 0;
        if ((lead & 0xe0) == 0xc0)
            length = 2, code = lead & 0x1fu, smallest = 0x80;
        else if ((lead & 0xf0) == 0xe0)
            length = 3, code = lead & 0x0fu, smallest = 0x800;
        else if ((lead & 0xf8) == 0xf0)
            length = 4, code = lead & 0x07u, smallest = 0x10000;
        else
            return false;
        // i is below the size here, so the subtraction can't wrap; a sequence cut off by the end
        // of the text is refused before its bytes are read.
        if (text.size() - i < length)
            return false;
        for (size_t k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char> (text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            // For E2 82 AC the lead leaves 2, then 2 << 6 | 0x02 is 0x82, and 0x82 << 6 | 0x2c is
            // 0x20ac.
            code = code << 6 | (next & 0x3fu);
        }
        // The smallest value catches overlong forms: C0 80 decodes to 0, below the 0x80 a two-byte
        // sequence must reach.
        if (code < smallest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

namespace
{
    bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // The ASCII characters JUCE's parser takes for names.
    bool isNameChar (char c)
    {
        // Bytes from 0x80 up match none of these ranges, so a tag or attribute name with non-ASCII
        // letters is refused.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || c == '_' || c == '-' || c == ':' || c == '.';
    }

    struct PlainXmlScanner
    {
        // A view only: the text must outlive the scanner.
        std::string_view s;
        // The cursor. A skip method that returns false may leave it partway through a construct,
        // so callers give up rather than try another reading.
        size_t i = 0;

        bool atEnd() const { return i >= s.size(); }
        bool at (char c) const { return i < s.size() && s[i] == c; }
        bool skipSpace()
        {
            const auto start = i;
            while (! atEnd() && isSpace (s[i]))
                ++i;
            return i > start;
        }
        bool skipName()
        {
            const auto start = i;
            while (! atEnd() && isNameChar (s[i]))
                ++i;
            return i > start;
        }

        // &amp; &lt; &gt; &quot; &apos; or a numeric reference to a character other than 0.
        bool skipReference()
        {
            // Steps over the '&' the caller has seen.
            ++i;
            for (const std::string_view named : { "amp;", "lt;", "gt;", "quot;", "apos;" })
                if (s.substr (i, named.size()) == named)
                {
                    i += named.size();
                    return true;
                }
            if (! at ('#'))
                return false;
            ++i;
            const bool hex = at ('x');
            if (hex)
                ++i;
            std::uint32_t code = 0;
            int digits = 0;
            for (; ! atEnd() && s[i] != ';'; ++i, ++digits)
            {
                const char c = s[i];
                int value = -1;
                if (c >= '0' && c <= '9')
                    value = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    value = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    value = c - 'A' + 10;
                // Seven digits at most, leading zeros included: even 0xfffffff fits in 32 bits, so
                // code can't overflow before the range check below.
                if (value < 0 || digits >= 7)
                    return false;
                code = code * (hex ? 16u : 10u) + static_cast<std::uint32_t> (value);
            }
            if (atEnd() || digits == 0 || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return false;
            ++i;
            return true;
        }

        // Text up to the next '<' or the closing quote.
        bool skipText (char quote)
        {
            // Running out of text also counts as success here, so callers check what stands at the
            // cursor. A raw '<' in an attribute value stops the loop too, and the caller's test
            // for the quote then fails.
            while (! atEnd() && s[i] != '<' && s[i] != quote)
            {
                if (s[i] == '&')
                {
                    if (! skipReference())
                        return false;
                }
                else
                {
                    ++i;
                }
            }
            return true;
        }

        // A start tag after its '<'; true when it is well-formed, with `open` telling whether
        // it ends with '>' rather than "/>".
        bool skipStartTag (bool& open)
        {
            if (! skipName())
                return false;
            for (;;)
            {
                const bool spaced = skipSpace();
                open = at ('>');
                if (open || at ('/'))
                {
                    // For "/>" this steps over both characters unseen, then checks the second.
                    // With '/' as the last character i ends one past the size, so the bound has to
                    // be tested before s[i - 1] is read.
                    i += open ? 1 : 2;
                    return i <= s.size() && s[i - 1] == '>';
                }
                // Attributes need white space before them: a="1"b="2" is refused.
                if (! spaced || ! skipName())
                    return false;
                skipSpace();
                if (! at ('='))
                    return false;
                ++i;
                skipSpace();
                if (! at ('"') && ! at ('\''))
                    return false;
                const char quote = s[i++];
                if (! skipText (quote) || ! at (quote))
                    return false;
                ++i;
            }
        }

        bool startsWith (std::string_view prefix) const { return s.substr (i, prefix.size()) == prefix; }

        // Past the terminator of a comment, CDATA section or declaration that starts here.
        bool skipPast (std::string_view opening, std::string_view closing)
        {
            // The search starts after the opening, so the dashes of "<!-->" can't serve as its end
            // too.
            const auto end = s.find (closing, i + opening.size());
            if (end == std::string_view::npos)
                return false;
            i = end + closing.size();
            return true;
        }

        // Appends to `plain` what it keeps of the text.
        bool scan (int maxDepth, int maxNesting, std::string& plain)
        {
            if (startsWith ("\xEF\xBB\xBF"))
                i += 3;
            for (skipSpace();; skipSpace())
            {
                const auto start = i;
                if (startsWith ("<?"))
                {
                    if (! skipPast ("<?", "?>"))
                        return false;
                    // The space stands in for white space that skipSpace drops from the copy.
                    plain.append (s.substr (start, i - start)).append (" ");
                }
                else if (startsWith ("<!--"))
                {
                    if (! skipPast ("<!--", "-->"))
                        return false;
                }
                else
                {
                    break;
                }
            }
            // Text, comments and CDATA inside an element `depth` deep; an element's tags
            // kept when it is at most maxDepth deep.
            int depth = 0;
            do
            {
                const auto start = i;
                if (! at ('<'))
                {
                    // Text outside the root is refused, which covers an empty input, and so is
                    // text that ends with an element still open.
                    if (depth == 0 || ! skipText ('<') || atEnd())
                        return false;
                    if (depth <= maxDepth)
                        plain.append (s.substr (start, i - start));
                }
                else if (startsWith ("<!--"))
                {
                    if (! skipPast ("<!--", "-->"))
                        return false;
                }
                else if (startsWith ("<![CDATA["))
                {
                    if (depth == 0 || ! skipPast ("<![CDATA[", "]]>"))
                        return false;
                }
                else if (startsWith ("</"))
                {
                    i += 2;
                    if (! skipName())
                        return false;
                    skipSpace();
                    if (! at ('>') || depth == 0)
                        return false;
                    ++i;
                    // Compared before the decrement, so an end tag is judged at the same depth as
                    // its start tag and the two are kept or dropped together. With maxDepth 2,
                    // <a><b><c/>x</b></a> becomes <a><b>x</b></a>.
                    if (depth-- <= maxDepth)
                        plain.append (s.substr (start, i - start));
                }
                else
                {
                    ++i;
                    bool open = false;
                    // A DOCTYPE ends up here and fails, as '!' can't begin a name.
                    if (depth + 1 > maxNesting || ! skipStartTag (open))
                        return false;
                    if (depth + 1 <= maxDepth)
                        plain.append (s.substr (start, i - start));
                    // A self-closed root leaves depth at 0, which ends the loop at once.
                    if (open)
                        ++depth;
                }
            } while (depth > 0);
            // JUCE's parser stops after the root element too.
            return true;
        }
    };
}

std::optional<std::string> plainXml (std::string_view text, int maxDepth, int maxNesting)
{
    std::string plain;
    if (! PlainXmlScanner { text }.scan (maxDepth, maxNesting, plain))
        return std::nullopt;
    return plain;
}

std::unique_ptr<juce::XmlElement> parseStateXml (const void* data, int sizeInBytes, int maxDepth)
{
    // Four bytes of magic and four of length, then at least one of text.
    if (data == nullptr || sizeInBytes <= 8)
        return nullptr;
    const auto* bytes = static_cast<const char*> (data);
    if (std::memcmp (bytes, "VC2!", 4) != 0)
        return nullptr;
    // A stored length of 2^31 or more turns negative in the cast and is refused with zero.
    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length <= 0)
        return nullptr;

    // A length of 500 in a block of 108 bytes gives 100 bytes of text.
    std::string_view text (bytes + 8, static_cast<size_t> (std::min (length, sizeInBytes - 8)));
    // Without a zero byte find gives npos, and substr keeps the whole text.
    text = text.substr (0, text.find ('\0'));
    if (! isValidUtf8 (text))
        return nullptr;
    const auto plain = plainXml (text, maxDepth);
    if (! plain)
        return nullptr;
    return juce::parseXML (juce::String::fromUTF8 (plain->data(), static_cast<int> (plain->size())));
}

} // namespace Orvo
