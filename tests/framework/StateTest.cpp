/*
 * Checks saving and restoring of the settings and the way host automation reaches the plug-in. A
 * saved block is a four-byte magic, a length, XML and a closing zero. A value lives in two places,
 * the host's parameter and the plug-in's target field: a restore brings both in line and runs
 * update, while automation moves the parameter and the next block carries it to the target.
 * Unreadable blocks are refused whole; single bad values are clamped or defaulted. The last tests
 * restore against other threads, for the lock order and for half-restored states.
 */
#include "TestPlugins.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <random>
#include <thread>

using namespace OrvoTest;

namespace
{
// Skips the four bytes of magic and the four of length; the 9 also takes off the closing zero. The
// block must hold at least 9 bytes, since the size is unsigned.
std::string xmlText (const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const char*> (block.getData());
    return std::string (bytes + 8, block.getSize() - 9);
}

// The length counts the text alone, without the zero that follows it, and writeInt puts its lowest
// byte first. The text goes in unchecked, so broken XML and invalid UTF-8 can be packed behind a
// correct header.
juce::MemoryBlock blockWithXml (const std::string& xml)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.write ("VC2!", 4);
    out.writeInt (static_cast<int> (xml.size()));
    out.write (xml.data(), xml.size());
    out.writeByte (0);
    return block;
}

std::string repeated (const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

juce::MemoryBlock withThreshold (const std::string& value)
{
    return blockWithXml ("<EveryKind><PARAM id=\"Threshold\" value=\"" + value + "\"/></EveryKind>");
}

// The text runs to the last byte of the block.
juce::MemoryBlock withoutTerminator (const std::string& xml)
{
    auto block = blockWithXml (xml);
    // The length field still counts the full text, so a reader that looks for one more byte after
    // it would leave the block.
    block.setSize (block.getSize() - 1);
    return block;
}

// id -> value of every element of a saved block; fails where an element or the root has
// other attributes, or the root other children.
std::map<std::string, std::string> elementsOf (const juce::MemoryBlock& block)
{
    std::map<std::string, std::string> elements;
    const auto xml = juce::parseXML (juce::String (xmlText (block)));
    // EXPECT and an early return, because ASSERT cannot leave a function that returns a value.
    EXPECT_NE (xml, nullptr);
    if (xml == nullptr)
        return elements;
    EXPECT_EQ (xml->getNumAttributes(), 0);
    for (auto* e : xml->getChildIterator())
    {
        EXPECT_TRUE (e->hasTagName ("PARAM"));
        EXPECT_EQ (e->getNumAttributes(), 2);
        const auto id = e->getStringAttribute ("id").toStdString();
        EXPECT_EQ (elements.count (id), 0u) << id;
        elements[id] = e->getStringAttribute ("value").toStdString();
    }
    return elements;
}

// Compared field by field and exactly, floats included. It is filled by position, so the order
// here must match targetsOf and the list in the round-trip test.
struct Targets
{
    float groupGain, threshold, attack, rowKnob;
    bool sideChain, setA, setB;
    int mode, band, oversampling;
    bool operator== (const Targets&) const = default;
};

Targets targetsOf (ProcessorHarness<EveryKind>& h)
{
    auto& p = h.plugin();
    // The last value comes from the processor and counts modes from 1, where the parameter counts
    // choices from 0.
    return { p.groupGain, p.threshold, p.attack, p.rowKnob, p.sideChain, p.setA, p.setB, p.mode, p.band, h.processor->getOversamplingMode() };
}
}

TEST (StateBlock, BytesAreMagicLengthOneLineXmlAndTrailingZero)
{
    ProcessorHarness<EveryKind> h;
    const auto block = h.saveState();
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    const auto n = static_cast<size_t> (bytes[4]) | static_cast<size_t> (bytes[5]) << 8 | static_cast<size_t> (bytes[6]) << 16 | static_cast<size_t> (bytes[7]) << 24;
    EXPECT_EQ (n, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto xml = xmlText (block);
    // rfind with position 0 can only match at the start, which makes it a test for the prefix. A
    // space, not a line break, parts the declaration from the root.
    EXPECT_EQ (xml.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <EveryKind>", 0), 0u) << xml;
    EXPECT_EQ (xml.find ('\n'), std::string::npos);
    EXPECT_NE (xml.find ("<PARAM id=\"Threshold\" value=\"-20.0\"/>"), std::string::npos) << xml;
    EXPECT_NE (xml.find ("id=\"rb:Band:High\""), std::string::npos);
    EXPECT_EQ (xml.substr (xml.size() - 12), "</EveryKind>");
}

TEST (StateBlock, RoundTripRestoresEveryTargetAndTheOversamplingMode)
{
    ProcessorHarness<EveryKind> a;
    a.prepare();
    a.set ("kg:Low_Mid:Gain", -6.5f);
    a.set ("Threshold", -42.25f);
    a.set ("Attack", 55.0f);
    a.set ("Row_Knob", 7.0f);
    a.set ("Side_Chain", 1.0f);
    a.set ("Mode", 2.0f);
    // A radio set has one switch parameter per option, and the target follows the switches: with
    // High off and Low_Mid on, band becomes 1.
    a.set ("rb:Band:High", 0.0f);
    a.set ("rb:Band:Low_Mid", 1.0f);
    a.set ("tg:Listen:A", 0.0f);
    a.set ("tg:Listen:B", 1.0f);
    a.set ("Oversampling", 3.0f);
    a.run (constant (16, 0.0f, 0.0f)); // host automation reaches the targets before the block
    const auto saved = targetsOf (a);
    EXPECT_NEAR (saved.attack, 55.0f, 1e-5f); // the parameter snaps to its 0.01 steps from 0.1
    EXPECT_EQ (saved, (Targets { -6.5f, -42.25f, saved.attack, 7.0f, true, false, true, 2, 1, 4 }));

    ProcessorHarness<EveryKind> b;
    b.prepare();
    // A restore has to run update as well, or values the plug-in derives from its targets would
    // stay those of the old settings.
    const int updatesBefore = b.plugin().updateCount;
    b.loadState (a.saveState());
    EXPECT_EQ (targetsOf (b), saved);
    EXPECT_GT (b.plugin().updateCount, updatesBefore);

    // The same block again changes nothing.
    b.loadState (a.saveState());
    EXPECT_EQ (targetsOf (b), saved);
}

TEST (StateBlock, OversamplingChoiceSelectsTheMode)
{
    for (int choice = 0; choice < 4; ++choice)
    {
        ProcessorHarness<Empty> a;
        // No block runs and this processor is never prepared, so the choice has to reach the saved
        // block from the parameter alone.
        a.set ("Oversampling", static_cast<float> (choice));
        ProcessorHarness<Empty> b;
        b.prepare();
        b.loadState (a.saveState());
        EXPECT_EQ (b.processor->getOversamplingMode(), choice + 1);
    }
}

TEST (StateBlock, RadioSetRestoresTheLastSwitchOnAndIndexZeroWhenNoneIs)
{
    struct Case
    {
        const char* low;
        const char* mid;
        const char* high;
        int expected;
    };
    // The switches are independent values in the block, so several or none can be on. With Low and
    // High on, High is last and gives 2; Low and Low_Mid give 1.
    for (const auto c : { Case { "1", "0", "1", 2 }, Case { "1", "1", "0", 1 }, Case { "0", "0", "0", 0 } })
    {
        ProcessorHarness<EveryKind> h;
        const std::string xml = std::string ("<EveryKind><PARAM id=\"rb:Band:Low\" value=\"") + c.low
                                + "\"/><PARAM id=\"rb:Band:Low_Mid\" value=\"" + c.mid
                                + "\"/><PARAM id=\"rb:Band:High\" value=\"" + c.high + "\"/></EveryKind>";
        h.loadState (blockWithXml (xml));
        EXPECT_EQ (h.plugin().band, c.expected) << xml;
    }
}

TEST (StateBlock, AMissingElementLeavesThatParameterAndRestoresTheRest)
{
    ProcessorHarness<EveryKind> h;
    // Moves only the target; the parameter stays at its default of -20. The restore writes the
    // parameter's value back, so -30 is lost.
    h.plugin().threshold = -30.0f;
    h.loadState (blockWithXml ("<EveryKind><PARAM id=\"Attack\" value=\"20\"/></EveryKind>"));
    EXPECT_EQ (h.plugin().attack, 20.0f);
    // The tree keeps the parameter's current value for a missing element.
    EXPECT_EQ (h.plugin().threshold, -20.0f);
}

TEST (StateBlock, MalformedBlocksChangeNothing)
{
    ProcessorHarness<EveryKind> source;
    source.set ("Threshold", -50.0f);
    const auto good = source.saveState();

    auto withLength = [&] (int n)
    {
        auto b = good;
        std::memcpy (static_cast<char*> (b.getData()) + 4, &n, 4);
        return b;
    };
    auto withMagic = [&]
    {
        auto b = good;
        static_cast<char*> (b.getData())[0] = 'X';
        return b;
    };
    // Where a case still holds an element for Threshold, its value starts with -50 while the
    // default is -20, so a block applied up to its error would show. The second nesting case puts
    // 64 levels below the root, one more than the deepest that is accepted.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases = {
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "empty", juce::MemoryBlock() },
        { "other magic", withMagic() },
        { "length zero", withLength (0) },
        { "negative length", withLength (-5) },
        { "not xml", blockWithXml ("this is not xml <") },
        { "other plug-in", blockWithXml ("<Holdrin><PARAM id=\"Threshold\" value=\"-50\"/></Holdrin>") },
        { "truncated", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "nested 30000 deep", blockWithXml ("<EveryKind><PARAM id=\"Threshold\" value=\"-50\"/>" + repeated ("<a>", 30000) + repeated ("</a>", 30000) + "</EveryKind>") },
        { "nested past 64 levels", blockWithXml ("<EveryKind><PARAM id=\"Threshold\" value=\"-50\"/>" + repeated ("<a>", 64) + repeated ("</a>", 64) + "</EveryKind>") },
        { "comment without its end", blockWithXml ("<EveryKind><PARAM id=\"Threshold\" value=\"-50\"/><!-- </EveryKind>") },
        { "CDATA without its end", blockWithXml ("<EveryKind><PARAM id=\"Threshold\" value=\"-50\"/><![CDATA[ </EveryKind>") },
        { "entity of a DTD", blockWithXml ("<!DOCTYPE EveryKind [<!ENTITY e \"<PARAM id='Threshold' value='-50'/>\">]><EveryKind>&e;</EveryKind>") },
        { "lead byte without continuation", withThreshold ("-50\xC3") },
        { "stray continuation byte", withThreshold ("-50\x80") },
        { "overlong form", withThreshold ("-50\xC0\xAF") },
        { "surrogate", withThreshold ("-50\xED\xA0\x80") },
        { "past U+10FFFF", withThreshold ("-50\xF4\x90\x80\x80") },
        { "sequence cut at the end of the block", withoutTerminator ("<EveryKind><PARAM id=\"Threshold\" value=\"-50\"/></EveryKind>\xE2") },
    };
    for (const auto& [name, block] : cases)
    {
        ProcessorHarness<EveryKind> h;
        const auto before = targetsOf (h);
        const int updates = h.plugin().updateCount;
        h.loadState (block);
        EXPECT_EQ (targetsOf (h), before) << name;
        EXPECT_EQ (h.plugin().updateCount, updates) << name;
    }
}

TEST (StateBlock, ALengthBeyondTheBlockIsReadUpToItsEnd)
{
    ProcessorHarness<EveryKind> source;
    source.set ("Threshold", -50.0f);
    auto block = source.saveState();
    // Far more than the block holds. Zero and negative lengths are refused, but one that is too
    // large is cut to the bytes present.
    const int huge = 1 << 30;
    std::memcpy (static_cast<char*> (block.getData()) + 4, &huge, 4);
    ProcessorHarness<EveryKind> h;
    h.loadState (block);
    EXPECT_EQ (h.plugin().threshold, -50.0f);
}

TEST (StateBlock, HostileValuesAreClampedOrMappedToTheDefault)
{
    struct Case
    {
        const char* id;
        const char* value;
        float expected;
    };
    // Threshold runs from -60 to 0 with -20 as default, Mode from 0 to 2 with 1. A finite number
    // outside goes to the nearer end, 99 to 2; what is no finite number goes to the default, so
    // inf gives -20 and not the upper end 0.
    const Case cases[] = {
        { "Threshold", "-1e30", -60.0f },
        { "Threshold", "1e30", 0.0f },
        { "Threshold", "nan", -20.0f },
        { "Threshold", "inf", -20.0f },
        { "Threshold", "abc", -20.0f },
        { "Threshold", "", -20.0f },
        { "Threshold", "-12.5", -12.5f },
        { "Mode", "99", 2.0f },
        { "Mode", "-3", 0.0f },
        { "Mode", "banana", 1.0f },
    };
    for (const auto& c : cases)
    {
        ProcessorHarness<EveryKind> h;
        h.loadState (blockWithXml (std::string ("<EveryKind><PARAM id=\"") + c.id + "\" value=\"" + c.value + "\"/></EveryKind>"));
        const float actual = std::string (c.id) == "Mode" ? static_cast<float> (h.plugin().mode) : h.plugin().threshold;
        EXPECT_EQ (actual, c.expected) << c.id << "=" << c.value;
        // Both must agree, or the host would show one value while the plug-in works with another.
        EXPECT_EQ (h.get (c.id), c.expected) << "the parameter holds the same value";
    }
}

// A host may run with a locale whose decimal separator is a comma; a block's numbers still
// read as written.
TEST (StateBlock, ValuesReadAlikeInALocaleWithADecimalComma)
{
    // Copied into a string, because the buffer behind setlocale's result may be overwritten by the
    // next call.
    const std::string previous = std::setlocale (LC_NUMERIC, nullptr);
    const char* comma = nullptr;
    for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8" })
        if (std::setlocale (LC_NUMERIC, name) != nullptr)
        {
            comma = name;
            break;
        }
    if (comma == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma installed";

    ProcessorHarness<EveryKind> h;
    h.loadState (withThreshold ("-12.5"));
    const float threshold = h.plugin().threshold;
    // The locale belongs to the whole process, so it goes back before anything else runs. Under a
    // decimal comma, C's strtod would stop at the point and read -12.
    std::setlocale (LC_NUMERIC, previous.c_str());
    EXPECT_EQ (threshold, -12.5f) << comma;
}

TEST (StateBlock, CorruptedBlocksNeverCrashOrLeaveATargetOutOfRange)
{
    ProcessorHarness<EveryKind> source;
    const auto good = source.saveState();
    // A fixed seed gives the same 400 blocks on every run, so a failing trial can be repeated.
    std::mt19937 rng (1234);
    const char* hostile[] = { "1e308", "-1e308", "nan", "-inf", "1e-320", "9999999999", "-2147483649", "0x10", " 3 ", "1,5" };

    for (int trial = 0; trial < 400; ++trial)
    {
        juce::MemoryBlock block;
        switch (trial % 4)
        {
            case 0: // flipped bytes
                block = good;
                // One to seven flips. The mask lies between 1 and 255 and is never 0, so each flip
                // changes the byte it hits.
                for (int f = 0; f < 1 + trial % 7; ++f)
                    static_cast<char*> (block.getData())[rng() % block.getSize()] ^= static_cast<char> (1 + rng() % 255);
                break;
            case 1: // truncated
                block = juce::MemoryBlock (good.getData(), rng() % good.getSize());
                break;
            case 2: // wrong length field
                block = good;
                {
                    const int n = static_cast<int> (rng());
                    std::memcpy (static_cast<char*> (block.getData()) + 4, &n, 4);
                }
                break;
            default: // hostile values for every parameter
            {
                std::string xml = "<EveryKind>";
                // Ids are taken from the processor itself, so a new parameter of EveryKind is
                // covered with no change here.
                for (auto* p : source.processor->getParameters())
                    xml += "<PARAM id=\"" + dynamic_cast<juce::RangedAudioParameter*> (p)->paramID.toStdString() + "\" value=\"" + hostile[rng() % std::size (hostile)] + "\"/>";
                block = blockWithXml (xml + "</EveryKind>");
            }
        }

        ProcessorHarness<EveryKind> h;
        h.loadState (block);
        const auto& p = h.plugin();
        // A damaged block may still restore something, so only the ranges are checked. A
        // non-number fails both comparisons and is caught as well.
        EXPECT_TRUE (p.groupGain >= -12.0f && p.groupGain <= 12.0f);
        EXPECT_TRUE (p.threshold >= -60.0f && p.threshold <= 0.0f);
        EXPECT_TRUE (p.attack >= 0.1f && p.attack <= 100.0f);
        EXPECT_TRUE (p.rowKnob >= 0.0f && p.rowKnob <= 10.0f);
        EXPECT_TRUE (p.mode >= 0 && p.mode <= 2);
        EXPECT_TRUE (p.band >= 0 && p.band <= 2);
        EXPECT_TRUE (h.processor->getOversamplingMode() >= 1 && h.processor->getOversamplingMode() <= 4);
        for (auto* param : h.processor->getParameters())
            EXPECT_TRUE (std::isfinite (param->getValue()) && param->getValue() >= 0.0f && param->getValue() <= 1.0f);
    }
}

TEST (HostAutomation, ReachesTargetsWithoutAnEditorWithOneUpdatePerBlock)
{
    ProcessorHarness<EveryKind> h;
    h.prepare();
    h.run (constant (8, 0.0f, 0.0f));
    const int updates = h.plugin().updateCount;

    h.set ("Threshold", -33.0f);
    h.set ("Side_Chain", 1.0f);
    h.set ("rb:Band:Low", 1.0f);
    h.set ("rb:Band:High", 0.0f);
    EXPECT_EQ (h.plugin().threshold, -20.0f) << "targets change only at the start of a block";
    h.run (constant (8, 0.0f, 0.0f));
    EXPECT_EQ (h.plugin().threshold, -33.0f);
    EXPECT_TRUE (h.plugin().sideChain);
    EXPECT_EQ (h.plugin().band, 0);
    // Four parameters moved, but the block gathers the changes and runs a single update.
    EXPECT_EQ (h.plugin().updateCount, updates + 1);

    h.run (constant (8, 0.0f, 0.0f));
    EXPECT_EQ (h.plugin().updateCount, updates + 1) << "nothing changed, no update";

    h.set ("Oversampling", 1.0f);
    h.run (constant (8, 0.0f, 0.0f));
    EXPECT_EQ (h.processor->getOversamplingMode(), 2);
}

TEST (StateBlock, DuplicateElementsRestoreTheOneTheParameterTakes)
{
    ProcessorHarness<EveryKind> h;
    h.loadState (blockWithXml ("<EveryKind><PARAM id=\"Threshold\" value=\"-10\"/><PARAM id=\"Threshold\" value=\"-50\"/></EveryKind>"));
    EXPECT_EQ (h.plugin().threshold, -50.0f);
    EXPECT_EQ (h.get ("Threshold"), -50.0f);
}

TEST (StateBlock, OnlyThePluginsOwnParametersSurviveARestore)
{
    // Strange attributes, a strange tag, 20000 unknown ids and, at the end, an element without an
    // id: none of it may stop the restore or come back in the next saved block.
    std::string xml = "<EveryKind junk=\"1\"><PARAM id=\"Threshold\" value=\"-50\" extra=\"x\"/><Other id=\"Attack\" value=\"20\"/>";
    for (int i = 0; i < 20000; ++i)
        xml += "<PARAM id=\"junk" + std::to_string (i) + "\" value=\"1\"/>";
    ProcessorHarness<EveryKind> h;
    h.loadState (blockWithXml (xml + "<PARAM value=\"3\"/></EveryKind>"));
    EXPECT_EQ (h.plugin().threshold, -50.0f);
    EXPECT_EQ (h.plugin().attack, 10.0f) << "an element of another tag is no parameter's";

    ProcessorHarness<EveryKind> reference;
    reference.set ("Threshold", -50.0f);
    const auto saved = h.saveState();
    EXPECT_EQ (elementsOf (saved), elementsOf (reference.saveState()));
    EXPECT_EQ (elementsOf (saved).size(), static_cast<size_t> (h.processor->getParameters().size()));
    // Equal size to the byte shows that nothing foreign was kept, so a state does not grow when it
    // is loaded and saved again and again.
    EXPECT_EQ (saved.getSize(), reference.saveState().getSize());
}

TEST (StateBlock, PlainXmlInAnyLayoutRestores)
{
    // The reader accepts XML that saveState would not write: line breaks and indents, single
    // quotes, separate end tags, character references, loose text and text after the root.
    const char* texts[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<EveryKind>\n  <PARAM id=\"Threshold\" value=\"-50\"/>\n</EveryKind>\n",
        "<EveryKind><PARAM id='Threshold' value='-50'></PARAM></EveryKind>",
        "<EveryKind note=\"caf\xC3\xA9 &amp; &#x1F3B8; &#233;\"> text <PARAM value = \"-50\"  id=\"Threshold\" /></EveryKind> trailing",
    };
    for (const auto* text : texts)
    {
        ProcessorHarness<EveryKind> h;
        h.loadState (blockWithXml (text));
        EXPECT_EQ (h.plugin().threshold, -50.0f) << text;
    }
}

TEST (StateBlock, WhatAnotherWriterMayAddIsSkippedAndTheRestRestores)
{
    const std::string param = "<PARAM id=\"Threshold\" value=\"-50\"/>";
    // 63 levels below the root is the deepest nesting accepted, as 64 are refused above; with the
    // root that makes 64 levels.
    const std::pair<const char*, std::string> texts[] = {
        { "byte-order mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<EveryKind>" + param + "</EveryKind>" },
        { "comments", "<!-- before --><?xml version=\"1.0\"?><!-- <EveryKind/> --><EveryKind><!-- <PARAM id=\"Threshold\" value=\"-10\"/> -->" + param + "<!---->\n</EveryKind>" },
        { "CDATA", "<EveryKind><![CDATA[<PARAM id=\"Threshold\" value=\"-10\"/> ]] > & <]]>" + param + "</EveryKind>" },
        { "an element below a parameter", "<EveryKind><PARAM id=\"Threshold\" value=\"-50\"><a/><b x=\"1\">text<![CDATA[x]]></b></PARAM></EveryKind>" },
        { "elements nested deeper", "<EveryKind><Extra><PARAM id=\"Threshold\" value=\"-10\"/></Extra>" + param + "</EveryKind>" },
        { "63 levels below the root", "<EveryKind>" + param + repeated ("<a>", 63) + repeated ("</a>", 63) + "</EveryKind>" },
    };
    for (const auto& [name, text] : texts)
    {
        ProcessorHarness<EveryKind> h;
        h.loadState (blockWithXml (text));
        EXPECT_EQ (h.plugin().threshold, -50.0f) << name;
    }
}

TEST (StateBlock, ARestoreWhileAudioRunsIsAppliedOnceAndNotAgainOnTheAudioThread)
{
    ProcessorHarness<EveryKind> source;
    source.set ("Threshold", -45.0f);
    source.set ("Oversampling", 2.0f);
    const auto block = source.saveState();

    ProcessorHarness<EveryKind> h;
    h.prepare();
    h.run (constant (64, 0.0f, 0.0f));
    h.loadState (block);
    // Counted after the restore, whose own update has run by now. If the next block still took the
    // restored parameters for changes, it would add a second one.
    const int updates = h.plugin().updateCount;
    EXPECT_EQ (h.plugin().threshold, -45.0f);
    EXPECT_EQ (h.processor->getOversamplingMode(), 3);
    h.run (constant (64, 0.0f, 0.0f));
    EXPECT_EQ (h.plugin().updateCount, updates) << "the next block has nothing left to apply";
}

TEST (HostAutomation, AValueTheTargetAlreadyHoldsRunsNoUpdate)
{
    ProcessorHarness<EveryKind> h;
    h.prepare();
    h.run (constant (8, 0.0f, 0.0f));
    const int updates = h.plugin().updateCount;
    // What counts is whether the parameter differs from the target, not whether it moved, so the
    // block finds equal values and has nothing to do.
    h.plugin().threshold = -33.0f; // as the editor's listener writes it
    h.set ("Threshold", -33.0f);
    h.run (constant (8, 0.0f, 0.0f));
    EXPECT_EQ (h.plugin().updateCount, updates);
}

namespace
{
// Takes the callback lock inside a parameter's notification, as the editor's controls do
// when their attachments move them.
struct CallbackLockingListener final : juce::AudioProcessorParameter::Listener
{
    explicit CallbackLockingListener (juce::AudioProcessor& p) : processor (p) {}
    // The lock is released at once; taking it is the point. JUCE holds the parameter's listener
    // lock during this call, so the order is listener lock, then callback lock.
    void parameterValueChanged (int, float) override { const juce::ScopedLock lock (processor.getCallbackLock()); }
    void parameterGestureChanged (int, bool) override {}
    juce::AudioProcessor& processor;
};

// Two states that differ in every target but the oversampling, from the first parameter
// id to the last.
juce::MemoryBlock stateWith (bool second)
{
    // Built from the parameters of a fresh processor, with no block run, so the two states differ
    // in nothing but the values set here.
    ProcessorHarness<EveryKind> source;
    source.set ("Attack", second ? 80.0f : 20.0f);
    source.set ("Mode", second ? 2.0f : 0.0f);
    source.set ("Row_Knob", second ? 8.0f : 2.0f);
    source.set ("Side_Chain", second ? 1.0f : 0.0f);
    source.set ("Threshold", second ? -10.0f : -50.0f);
    source.set ("kg:Low_Mid:Gain", second ? 6.0f : -6.0f);
    source.set ("rb:Band:Low", second ? 1.0f : 0.0f);
    source.set ("tg:Listen:A", second ? 0.0f : 1.0f);
    source.set ("tg:Listen:B", second ? 1.0f : 0.0f);
    return source.saveState();
}
}

TEST (StateRestore, TakesTheLocksInTheOrderOfAParametersNotification)
{
    // One thread notifies and takes the callback lock inside the notification; the other restores
    // and moves the same parameter. A restore that held the callback lock while it moved
    // parameters would take the two locks the other way round, and both threads could wait for
    // each other.
    ProcessorHarness<EveryKind> h;
    const juce::MemoryBlock blocks[] = { stateWith (false), stateWith (true) };
    auto& threshold = h.parameter ("Threshold");
    CallbackLockingListener listener (*h.processor);
    threshold.addListener (&listener);

    std::atomic<bool> stop { false };
    std::thread automation ([&]
                            {
        for (int i = 0; ! stop; ++i)
            threshold.setValueNotifyingHost (i % 2 == 0 ? 0.25f : 0.75f); });
    // A future can be waited for with a time limit, which a plain join cannot.
    auto restores = std::async (std::launch::async, [&]
                                {
        for (int i = 0; i < 300; ++i)
            h.loadState (blocks[i % 2]); });
    if (restores.wait_for (std::chrono::seconds (30)) != std::future_status::ready)
    {
        std::fputs ("deadlock between a restore and a parameter notification\n", stderr);
        // Ends the process without destructors: the future's would wait for the stuck restore for
        // ever, and that of a thread still joinable would call terminate.
        std::_Exit (1);
    }
    stop = true;
    automation.join();
    threshold.removeListener (&listener);
}

TEST (StateRestore, TheAudioThreadSeesARestoreAsOneStep)
{
    const juce::MemoryBlock blocks[] = { stateWith (false), stateWith (true) };
    std::vector<Targets> states;
    for (const auto& block : blocks)
    {
        ProcessorHarness<EveryKind> reference;
        reference.loadState (block);
        states.push_back (targetsOf (reference));
    }

    // An open editor's controls follow the parameters while the tree is replaced, and their
    // listeners write targets: that must not show the audio thread half a restore either.
    for (const bool withEditor : { false, true })
    {
        ProcessorHarness<EveryKind> h;
        h.prepare();
        // Loaded before the thread starts, as the defaults are neither of the two states and would
        // count as torn.
        h.loadState (blocks[0]);
        // Declared after the harness and so destroyed before it: an editor must not outlive its
        // processor.
        std::unique_ptr<juce::AudioProcessorEditor> editor (withEditor ? h.processor->createEditor() : nullptr);
        std::atomic<bool> stop { false };
        int torn = 0, blocksRun = 0;
        std::thread audio ([&]
                           {
            while (! stop)
            {
                // JUCE's wrapper holds the callback lock around each block.
                const juce::ScopedLock lock (h.processor->getCallbackLock());
                h.run (constant (16, 0.0f, 0.0f), nullptr, 16);
                // Still under the lock, so no restore can come between the block and the snapshot.
                // A mixture, say Threshold -10 with Attack 20, matches neither state and counts.
                torn += std::find (states.begin(), states.end(), targetsOf (h)) == states.end() ? 1 : 0;
                ++blocksRun;
            } });
        // Starts at 1 because the first state is already loaded, so each restore changes the
        // targets.
        for (int i = 1; i <= 1000; ++i)
            h.loadState (blocks[i % 2]);
        stop = true;
        audio.join();
        EXPECT_EQ (torn, 0) << "of " << blocksRun << " blocks" << (withEditor ? ", editor open" : "");
    }
}
