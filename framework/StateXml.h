// Reading the XML of a state block, which comes from outside and may be damaged or hostile.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Orvo
{

// True when the bytes are well-formed UTF-8: no stray or missing continuation bytes, no
// overlong forms, surrogates or code points past U+10FFFF.
bool isValidUtf8 (std::string_view text);

// The text as the plain XML of a state block, no element nested more than maxDepth deep, or
// nothing when it is not well-formed. Kept: declarations, then one element whose tags carry
// quoted attributes, with text and character references between them. Left out: a UTF-8
// byte-order mark, comments, CDATA sections and elements nested deeper than maxDepth, with
// their content. Refused: DTDs (their entities can expand into elements) and nesting past
// maxNesting levels, which no writer of a state makes. JUCE's parser recurses once per level,
// so it only ever sees maxDepth of them.
std::optional<std::string> plainXml (std::string_view text, int maxDepth, int maxNesting = 64);

// The XML of a block written by copyXmlToBinary (magic, length, text; a length past the end
// is cut to the bytes present), parsed when the text is valid UTF-8 and plainXml takes it,
// from what plainXml keeps; null for anything else.
std::unique_ptr<juce::XmlElement> parseStateXml (const void* data, int sizeInBytes, int maxDepth);

} // namespace Orvo
