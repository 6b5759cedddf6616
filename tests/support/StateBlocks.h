// Our state blocks taken apart as a test edits them: the magic, the length n, n bytes of XML,
// a zero byte, then the trailer JUCE's VST 3 wrapper appends.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace OrvoTest
{

inline size_t ourPartSize (const std::string& block)
{
    std::uint32_t n = 0;
    std::memcpy (&n, block.data() + 4, 4);
    return 8 + n + 1;
}

inline std::string xmlOf (const std::string& block) { return block.substr (8, ourPartSize (block) - 9); }

// The block with its XML replaced, the wrapper's trailer kept.
inline std::string withOurXml (const std::string& block, const std::string& xml)
{
    const auto n = static_cast<std::uint32_t> (xml.size());
    std::string out ("VC2!");
    out.append (reinterpret_cast<const char*> (&n), 4);
    return out + xml + '\0' + block.substr (ourPartSize (block));
}

// A valid block that differs from the defaults: oversampling at 2x.
inline std::string changedBlock (std::string block)
{
    const std::string key = "id=\"Oversampling\" value=\"";
    const auto at = block.find (key);
    if (at != std::string::npos)
        block[at + key.size()] = '1';
    return block;
}

// The block without the values of the plug-in's own that an update derived (attributes
// "target"), which a restore computes again: its host parameters and the wrapper's data.
inline std::string withoutTargets (const std::string& block)
{
    auto xml = xmlOf (block);
    for (auto at = xml.find (" target=\""); at != std::string::npos; at = xml.find (" target=\"", at))
        xml.erase (at, xml.find ('"', at + 9) + 1 - at);
    return withOurXml (block, xml);
}

} // namespace OrvoTest
