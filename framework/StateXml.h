// Reading the XML of a state block, which comes from outside and may be damaged or hostile.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string_view>

namespace Orvo
{

// True when the bytes are well-formed UTF-8: no stray or missing continuation bytes, no
// overlong forms, surrogates or code points past U+10FFFF.
bool isValidUtf8 (std::string_view text);

// True when the text is XML of the plain form a state block holds, no element nested more
// than maxDepth deep: declarations, then one element whose tags carry quoted attributes,
// with text and character references between them. JUCE's parser recurses once per level,
// and entities of a DTD can expand into elements, so DTDs, comments, CDATA and anything
// that is not well-formed are refused.
bool isPlainXml (std::string_view text, int maxDepth);

// The XML of a block written by copyXmlToBinary (magic, length, text; a length past the end
// is cut to the bytes present), parsed only when the text passes both checks above; null
// for anything else.
std::unique_ptr<juce::XmlElement> parseStateXml (const void* data, int sizeInBytes, int maxDepth);

} // namespace Orvo
