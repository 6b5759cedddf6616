// Damaged state blocks at the raw VST 3 boundary: IComponent::setState with a stream of the
// host's, for every built plug-in. A damaged block is ignored as a whole and the host lives.
#include "support/RawVst3Host.h"
#include "support/StateBlocks.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <set>

using namespace Steinberg;
using namespace OrvoTest;
using OrvoTest::Raw::Bundle;

namespace
{
// A host's memory stream: the whole state at once, with its size.
using MemoryStream = OrvoTest::Raw::Stream;

// One audio module of a deliverable, created through the raw factory.
struct Component
{
    explicit Component (IPluginFactory& factory)
    {
        PClassInfo info {};
        factory.getClassInfo (0, &info);
        void* obj = nullptr;
        if (factory.createInstance (info.cid, Vst::IComponent_iid, &obj) == kResultOk)
            component = static_cast<Vst::IComponent*> (obj);
        if (component != nullptr)
            component->initialize (nullptr);
    }
    ~Component()
    {
        if (component == nullptr)
            return;
        component->terminate();
        component->release();
    }
    Component (const Component&) = delete;
    Component& operator= (const Component&) = delete;

    std::string state()
    {
        MemoryStream stream;
        component->getState (&stream);
        return stream.data;
    }
    void restore (const std::string& block)
    {
        MemoryStream stream (block);
        component->setState (&stream);
    }

    Vst::IComponent* component = nullptr;
};

std::string withTrailerLength (std::string block, std::uint64_t length)
{
    std::memcpy (block.data() + block.size() - 15 - 8, &length, 8);
    return block;
}

// The wrapper's private data starts with the tree type "JUCEPrivateData" and its zero;
// then the property count, whose first byte is its length.
std::string withPrivateByte (std::string block, size_t offset, char byte)
{
    block[block.find ("JUCEPrivateData", ourPartSize (block)) + offset] = byte;
    return block;
}

// The parameter ids a block holds, each once.
std::multiset<std::string> idsOf (const std::string& block)
{
    std::multiset<std::string> ids;
    const auto xml = xmlOf (block);
    for (auto at = xml.find (" id=\""); at != std::string::npos; at = xml.find (" id=\"", at + 1))
        ids.insert (xml.substr (at + 5, xml.find ('"', at + 5) - at - 5));
    return ids;
}

struct Damage
{
    const char* name;
    std::function<std::string (const std::string&)> make;
};

std::string nested (const std::string& block, int depth)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    const auto root = xmlOf (block).substr (xml.size(), xmlOf (block).find ('>', xml.size()) - xml.size() + 1);
    xml += root;
    for (int i = 0; i < depth; ++i)
        xml += "<PARAM>";
    for (int i = 0; i < depth; ++i)
        xml += "</PARAM>";
    return withOurXml (block, xml + "</" + root.substr (1));
}

// One byte of the XML replaced, so the lengths stay as they are: the one after the
// changed oversampling digit, or the last.
std::string withValueByte (std::string block, char byte)
{
    const std::string key = "id=\"Oversampling\" value=\"1";
    block[block.find (key) + key.size()] = byte;
    return block;
}
std::string withLastXmlByte (std::string block, char byte)
{
    block[ourPartSize (block) - 2] = byte;
    return block;
}

const Damage damages[] = {
    { "private data with a damaged count", [] (const std::string& b)
      { return withPrivateByte (b, 16, '\x04'); } },
    { "trailer length 0", [] (const std::string& b)
      { return withTrailerLength (b, 0); } },
    { "trailer length 2^30", [] (const std::string& b)
      { return withTrailerLength (b, std::uint64_t { 1 } << 30); } },
    { "trailer length 2^64-1", [] (const std::string& b)
      { return withTrailerLength (b, ~std::uint64_t { 0 }); } },
    { "trailer length size-1", [] (const std::string& b)
      { return withTrailerLength (b, b.size() - 1); } },
    { "nested 30000 deep", [] (const std::string& b)
      { return nested (b, 30000); } },
    { "lead byte without continuation", [] (const std::string& b)
      { return withValueByte (b, '\xC3'); } },
    { "stray continuation byte", [] (const std::string& b)
      { return withValueByte (b, '\x80'); } },
    { "sequence cut at the end of the text", [] (const std::string& b)
      { return withLastXmlByte (b, '\xE2'); } },
};
}

class Vst3State : public testing::TestWithParam<std::string>
{};

TEST_P (Vst3State, DamagedBlocksAreIgnoredAsAWhole)
{
    Bundle bundle (GetParam());
    ASSERT_NE (bundle.factory, nullptr) << dlerror();
    Component plugin (*bundle.factory);
    ASSERT_NE (plugin.component, nullptr);
    const auto defaults = plugin.state();
    const auto changed = changedBlock (defaults);
    ASSERT_NE (changed, defaults);

    for (const auto& damage : damages)
    {
        plugin.restore (damage.make (changed));
        EXPECT_EQ (plugin.state(), defaults) << damage.name;
    }
    plugin.restore (changed);
    EXPECT_EQ (withoutTargets (plugin.state()), withoutTargets (changed)) << "the undamaged block restores";
    const auto bypassed = withPrivateByte (changed, 27, '\x02'); // the "Bypass" value true
    plugin.restore (bypassed);
    EXPECT_EQ (withoutTargets (plugin.state()), withoutTargets (bypassed)) << "the wrapper's own private data restores";
}

TEST_P (Vst3State, FlippedBytesLeaveAStateOfThePluginsOwn)
{
    Bundle bundle (GetParam());
    ASSERT_NE (bundle.factory, nullptr) << dlerror();
    Component plugin (*bundle.factory);
    Component fresh (*bundle.factory);
    ASSERT_NE (plugin.component, nullptr);
    const auto valid = changedBlock (plugin.state());
    const auto ids = idsOf (valid);
    std::mt19937 rng (15);

    for (int trial = 0; trial < 40; ++trial)
    {
        auto block = valid;
        for (int f = 0; f <= trial % 4; ++f)
            block[rng() % block.size()] ^= static_cast<char> (1 + rng() % 255);
        const auto before = plugin.state();
        plugin.restore (block);
        const auto after = plugin.state();
        if (after == before)
            continue;
        // A flip the block's structure cannot tell from an edit (a digit of a value) may
        // restore; what it leaves is then a clean state of the plug-in's own parameters.
        EXPECT_EQ (idsOf (after), ids) << "trial " << trial;
        fresh.restore (after);
        EXPECT_EQ (fresh.state(), after) << "trial " << trial;
    }
}

INSTANTIATE_TEST_SUITE_P (Built, Vst3State, testing::ValuesIn (OrvoTest::builtPlugins()),
                          [] (const auto& param)
                          { return param.param; });
