// State streams as hosts hand them to IComponent::setState, for every built plug-in: in
// parts, without a size, failing on the last read; and XML another writer may have added to.
#include "support/RawVst3Host.h"
#include "support/StateBlocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace Steinberg;
using OrvoTest::Raw::Bundle;
using OrvoTest::Raw::Plugin;
using OrvoTest::Raw::Stream;
using namespace OrvoTest;

namespace
{
// The XML with `text` after the root's start tag.
std::string insideRoot (const std::string& xml, const std::string& text)
{
    // Skips the XML declaration, then takes the next '>' as the end of the root's start tag: in
    // <?xml ...?> <A b="1"><P/></A> the text lands just before <P/>. The XML must begin with a
    // declaration, and no attribute of the root may contain a '>'.
    const auto root = xml.find ('>', xml.find ("?>") + 2) + 1;
    return xml.substr (0, root) + text + xml.substr (root);
}
}

class Vst3StateStream : public testing::TestWithParam<std::string>
{};

TEST_P (Vst3StateStream, AStreamReadInPartsRestoresAndAFailingOneChangesNothing)
{
    Bundle bundle (GetParam());
    ASSERT_NE (bundle.factory, nullptr) << dlerror();
    Plugin plugin (*bundle.factory);
    ASSERT_TRUE (plugin.valid());
    const auto defaults = plugin.state();
    const auto changed = changedBlock (defaults);
    // If both blocks were equal, a restore that did nothing would pass all the checks below.
    ASSERT_NE (changed, defaults);

    for (const bool sizeable : { true, false })
    {
        const char* kind = sizeable ? "sizeable" : "without a size";
        // One byte at a time, a middling part, and a limit of 2^30 bytes.
        for (const int32 perRead : { 1, 1000, 1 << 30 })
        {
            for (const auto failure : { Stream::Failure::negativeCount, Stream::Failure::resultFalse })
            {
                Stream stream (changed);
                stream.sizeable = sizeable;
                stream.bytesPerRead = perRead;
                stream.failure = failure;
                EXPECT_NE (plugin.restore (stream), kResultOk) << kind << ", " << perRead << " bytes a read";
                // The plug-in holds its defaults before each failing stream, so a partly applied
                // block would show here.
                EXPECT_EQ (withoutTargets (plugin.state()), withoutTargets (defaults)) << kind << ", " << perRead << " bytes a read, failing";
            }
            // A fresh stream with the same limits but no failure set: the same block must now
            // restore.
            Stream stream (changed);
            stream.sizeable = sizeable;
            stream.bytesPerRead = perRead;
            EXPECT_EQ (plugin.restore (stream), kResultOk) << kind << ", " << perRead << " bytes a read";
            EXPECT_EQ (withoutTargets (plugin.state()), withoutTargets (changed)) << kind << ", " << perRead << " bytes a read";
            // Back to the defaults, or the failing streams of the next round would start from the
            // changed state.
            ASSERT_EQ (plugin.restore (defaults), kResultOk);
        }
    }
}

TEST_P (Vst3StateStream, XmlWithWhatAnotherWriterMayAddRestores)
{
    Bundle bundle (GetParam());
    ASSERT_NE (bundle.factory, nullptr) << dlerror();
    Plugin plugin (*bundle.factory);
    ASSERT_TRUE (plugin.valid());
    const auto defaults = plugin.state();
    const auto changed = changedBlock (defaults);
    const auto xml = xmlOf (changed);
    // The inserted PARAM elements are decoys: they set Oversampling to 3 where it must not count,
    // inside a comment, a CDATA section or a foreign element. A reader that searches the text for
    // the id could pick them up.
    const std::pair<const char*, std::string> cases[] = {
        { "byte-order mark", "\xEF\xBB\xBF" + xml },
        { "comment", insideRoot (xml, "<!-- <PARAM id=\"Oversampling\" value=\"3\"/> -->") },
        { "CDATA section", insideRoot (xml, "<![CDATA[<PARAM id=\"Oversampling\" value=\"3\"/>]]>") },
        { "unknown element nested deeper", insideRoot (xml, "<Extra><PARAM id=\"Oversampling\" value=\"3\"/></Extra>") },
    };
    for (const auto& [name, text] : cases)
    {
        // Without this reset, a case that is ignored would pass on the state the previous one
        // left.
        ASSERT_EQ (plugin.restore (defaults), kResultOk);
        // The result code is not looked at; the state read back decides.
        plugin.restore (withOurXml (changed, text));
        EXPECT_EQ (withoutTargets (plugin.state()), withoutTargets (changed)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P (Built, Vst3StateStream, testing::ValuesIn (OrvoTest::builtPlugins()),
                          [] (const auto& param)
                          { return param.param; });
