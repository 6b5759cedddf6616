// Every text of every plug-in's editor at 100 to 200 % in steps of 25: each toggle's and radio
// option's text, each label, the title and the meter scales' labels fit, at the font they are
// drawn in, the area they are drawn in (a label as JUCE draws it, squeezed within its limit,
// without an ellipsis); hidden controls hide their labels.
#include "EditorTestSupport.h"
#include "support/AllPlugins.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace EditorTest;

namespace
{
// One drawn text: what, where (its owner's name), its width at its font, the room for it,
// and what of it is drawn.
struct Text
{
    std::string owner;
    juce::String text;
    float width;
    float room;
    juce::String drawn;
    float fontHeight;
};

juce::String withoutBlanks (const juce::String& s) { return s.removeCharacters (" \t\r\n"); }

// The characters a label draws, as JUCE's label drawing lays its text out: squeezed down to
// the label's minimum horizontal scale, on as many lines as its height holds, and where that
// is not enough, cut with an ellipsis.
juce::String drawnText (const juce::Label& label)
{
    const auto font = label.getFont();
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds()).toFloat();
    const int lines = std::max (1, static_cast<int> (area.getHeight() / font.getHeight()));
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, label.getText(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          label.getJustificationType(), lines, label.getMinimumHorizontalScale());
    juce::String drawn;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        drawn += juce::String::charToString (glyphs.getGlyph (i).getCharacter());
    return drawn;
}

// A label fits when it draws every character; a toggle's or a scale's text, drawn on one
// line at its font, when its width is within the room.
bool fits (const Text& t)
{
    return t.drawn.isNotEmpty() ? withoutBlanks (t.drawn) == withoutBlanks (t.text) : t.width <= t.room;
}

// Shown up to the editor: the component and each of its parents visible.
bool shownIn (const juce::Component& c, const juce::Component& editor)
{
    for (auto* p = &c; p != nullptr && p != &editor; p = p->getParentComponent())
        if (! p->isVisible())
            return false;
    return true;
}

// The room a label gives its text: its width less its border, as JUCE's label drawing
// measures it.
float labelRoom (const juce::Label& label)
{
    return static_cast<float> (label.getBorderSize().subtractedFrom (label.getLocalBounds()).getWidth());
}

void collect (juce::Component& c, juce::Component& editor, std::vector<Text>& texts)
{
    if (! shownIn (c, editor))
        return;
    if (auto* label = dynamic_cast<juce::Label*> (&c))
    {
        // A slider's value box and a combo box's text are theirs; the label texts are the
        // editor's.
        auto* parent = label->getParentComponent();
        const bool own = dynamic_cast<juce::Slider*> (parent) == nullptr && dynamic_cast<juce::ComboBox*> (parent) == nullptr;
        if (own && label->getText().isNotEmpty())
            texts.push_back ({ "label " + label->getName().toStdString(), label->getText(),
                               label->getFont().getStringWidthFloat (label->getText()), labelRoom (*label),
                               drawnText (*label) + " ", label->getFont().getHeight() });
        return;
    }
    if (auto* toggle = dynamic_cast<Orvo::Toggle*> (&c))
    {
        texts.push_back ({ "toggle " + toggle->getName().toStdString(), toggle->getButtonText(), toggle->textFont().getStringWidthFloat (toggle->getButtonText()), toggle->textArea().getWidth(), {}, toggle->fontHeight });
        return;
    }
    if (auto* scale = dynamic_cast<Orvo::MeterScale*> (&c))
    {
        const auto& m = *scale->meter;
        const auto font = scale->labelFont();
        for (int i = 0; i < m.segments; ++i)
        {
            const auto text = Orvo::MeterScale::labelText (i, m.dbPerSegment);
            texts.push_back ({ "scale of " + m.spec->name, text, font.getStringWidthFloat (text), static_cast<float> (scale->getWidth()), {}, m.fontHeight });
        }
        return;
    }
    for (auto* child : c.getChildren())
        collect (*child, editor, texts);
}

template <typename P>
void expectEveryTextFits()
{
    std::vector<Text> atFull;
    for (const int index : { 2, 3, 4, 5, 6 }) // 100, 125, 150, 175, 200 %
    {
        Opened<P> o;
        o.set ("UI_Scale", static_cast<float> (index));
        o.open();
        auto& e = *o.editor;
        const auto scale = std::to_string (50 + 25 * index) + " %";

        std::vector<Text> texts;
        collect (e, e, texts);
        ASSERT_FALSE (texts.empty());

        // Every font grows with the scale: the same texts at s times their height at 100 %.
        const float s = 0.5f + 0.25f * static_cast<float> (index);
        if (index == 2)
            atFull = texts;
        ASSERT_EQ (texts.size(), atFull.size()) << P::pluginName << " at " << scale;
        for (size_t i = 0; i < texts.size(); ++i)
        {
            ASSERT_EQ (texts[i].text, atFull[i].text) << P::pluginName << " at " << scale;
            EXPECT_NEAR (texts[i].fontHeight, s * atFull[i].fontHeight, 0.01f)
                << P::pluginName << " at " << scale << ", " << texts[i].owner << ": \"" << texts[i].text << "\"";
        }
        for (const auto& t : texts)
            EXPECT_TRUE (fits (t)) << P::pluginName << " at " << scale << ", " << t.owner << ": \"" << t.text
                                   << "\" is " << t.width << " wide in " << t.room << ", drawn \"" << t.drawn << "\"";

        // The title with the version shows in the title bar, whole.
        EXPECT_TRUE (shownIn (e.titleBar.title, e));
        EXPECT_EQ (withoutBlanks (drawnText (e.titleBar.title)), withoutBlanks (e.titleBar.title.getText())) << P::pluginName << " at " << scale;

        // A knob's name shows exactly when its knob shows.
        auto expectLabelFollowsKnob = [&] (const juce::Slider& slider, const juce::Label& label)
        {
            EXPECT_EQ (label.isVisible(), slider.isVisible()) << P::pluginName << " at " << scale << ", " << label.getText();
        };
        for (size_t i = 0; i < e.gridKnobs.size(); ++i)
            if (o.plugin().gridKnobs[i].target != nullptr)
                expectLabelFollowsKnob (e.gridKnobs[i]->slider, e.gridKnobs[i]->label);
        for (size_t i = 0; i < e.rowKnobs.size(); ++i)
            expectLabelFollowsKnob (e.rowKnobs[i]->slider, e.rowKnobs[i]->label);
        for (size_t g = 0; g < e.knobGroups.size(); ++g)
            for (size_t k = 0; k < e.knobGroups[g]->knobs.size(); ++k)
                expectLabelFollowsKnob (e.knobGroups[g]->knobs[k]->slider, e.knobGroups[g]->knobs[k]->label);
    }
}
} // namespace

template <typename P>
class EditorTextFit : public testing::Test
{
};

TYPED_TEST_SUITE (EditorTextFit, OrvoTest::AllPlugins, OrvoTest::PluginTypeName);

TYPED_TEST (EditorTextFit, EveryTextFitsWhereItIsDrawn)
{
    expectEveryTextFits<TypeParam>();
}

// Labels of the scale name the value at their segment's top, with one decimal where the
// value has one.
TEST (MeterScaleText, ShowsTheValueWithOneDecimalWhereNeeded)
{
    EXPECT_EQ (Orvo::MeterScale::labelText (0, 1.5f), "- 0");
    EXPECT_EQ (Orvo::MeterScale::labelText (1, 1.5f), "- 1.5");
    EXPECT_EQ (Orvo::MeterScale::labelText (2, 1.5f), "- 3");
    EXPECT_EQ (Orvo::MeterScale::labelText (3, 4.5f), "- 13.5");
    EXPECT_EQ (Orvo::MeterScale::labelText (11, 3.0f), "- 33");
    EXPECT_EQ (Orvo::MeterScale::labelText (24, 2.0f), "- 48");
}
