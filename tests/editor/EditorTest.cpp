#include "EditorTestSupport.h"

#include "plugins/Amplet/Amplet.h"
#include "plugins/Holdrin/Holdrin.h"
#include "plugins/Squamer/Squamer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

using namespace EditorTest;
using Rect = juce::Rectangle<int>;

namespace
{
// The natural width of a text as the title bar measures it: one line, default font.
float naturalWidth (const juce::String& text)
{
    juce::AttributedString s;
    s.setText (text);
    juce::TextLayout layout;
    layout.createLayout (s, 1.0e9f);
    return layout.getWidth();
}

juce::ComboBox& titleBox (OvPluginAudioProcessorEditor& e, size_t k) { return e.titleBar.box (k); }

// The width at scale 1 of a title bar that shows everything whole: insets of 4, each option's
// label and box (widest text + 50) at natural widths with a pixel per rounding to spare, the
// italic title in its label's border of 5 + 5, and a spare pixel or two.
int titleBarNeed (const juce::String& title)
{
    const auto options = Orvo::makeFrameworkOptions();
    float width = 8.0f;
    for (const auto& o : options)
    {
        float widest = 0.0f;
        for (const auto& text : o.options)
            widest = std::max (widest, naturalWidth (text));
        width += naturalWidth (o.name) + widest + 50.0f + 2.0f;
    }
    return static_cast<int> (width + juce::Font (16.0f, juce::Font::italic).getStringWidthFloat (title) + 10.0f + 2.0f);
}

// A choice in a box as a click makes it, then the editor's next tick, which serves it.
void choose (juce::ComboBox& box, int id)
{
    box.setSelectedId (id, juce::sendNotificationSync);
    if (auto* editor = box.findParentComponentOfClass<OvPluginAudioProcessorEditor>())
        editor->timerCallback();
}

bool hasChild (juce::Component& parent, juce::Component& child) { return child.getParentComponent() == &parent; }

// Records whether its update ever ran while a stand-in for processBlock held the callback lock.
struct Probe final : CountingPlugin
{
    static constexpr const char* pluginName = "Probe";
    std::atomic<bool> processing { false };
    bool overlapped = false;
    float knob = 0.0f;
    bool toggle = false;
    int option = 0;
    bool setToggle = false;
    int radio = 0;

    Probe()
    {
        gridKnobs.push_back ({ .target = &knob, .name = "Knob", .min = 0.0f, .max = 10.0f });
        toggles.push_back ({ .target = &toggle, .name = "Toggle" });
        options.push_back ({ .target = &option, .name = "Option", .options = { "A", "B" } });
        toggleSets.push_back ({ .name = "Set", .toggles = { { .target = &setToggle, .name = "On" } } });
        radioSets.push_back ({ .target = &radio, .name = "Radio", .options = { "X", "Y" } });
        applySpecs();
    }

    void update() override
    {
        CountingPlugin::update();
        if (processing)
            overlapped = true;
    }
};
} // namespace

//==============================================================================
// Grid rule

TEST (ChooseGrid, FewestCellsWithinTheLimitsAndFewerRowsOnATie)
{
    struct Case
    {
        int n, maxRows, maxColumns, rows, columns;
    };
    const Case cases[] = {
        { 1, 3, 6, 1, 1 },
        { 4, 3, 6, 1, 4 },
        { 6, 3, 6, 1, 6 },
        { 7, 3, 6, 2, 4 },
        { 8, 3, 6, 2, 4 },
        { 9, 3, 6, 3, 3 },
        { 10, 3, 6, 2, 5 },
        { 11, 3, 6, 2, 6 },
        { 12, 3, 6, 2, 6 },
        { 13, 3, 6, 3, 5 },
        { 15, 3, 6, 3, 5 },
        { 16, 3, 6, 3, 6 },
        { 18, 3, 6, 3, 6 },
        { 0, 3, 6, 1, 0 },
        { 5, 8, 4, 5, 1 },
        { 3, 3, 1, 3, 1 },
        { 0, 0, 6, 1, 0 },
    };
    for (const auto& c : cases)
    {
        int rows = 0, columns = 0;
        Orvo::chooseGrid (c.n, rows, columns, c.maxRows, c.maxColumns);
        EXPECT_EQ (rows, c.rows) << c.n << " knobs in " << c.maxRows << " x " << c.maxColumns;
        EXPECT_EQ (columns, c.columns) << c.n << " knobs in " << c.maxRows << " x " << c.maxColumns;
    }
}

TEST (ChooseGrid, WarningText)
{
    EXPECT_EQ (Orvo::gridWarningText (18), juce::String ("Too many parameters. Max is 18."));
}

TEST (ChooseGrid, TooManyKnobsWarnsAndLeavesTheOutputs)
{
    if (! UiTest::haveDisplay())
        GTEST_SKIP() << "the warning is a window: needs a display";

    int rows = -7, columns = -9;
    Orvo::chooseGrid (19, rows, columns, 3, 6);
    EXPECT_EQ (rows, -7);
    EXPECT_EQ (columns, -9);

    auto* alert = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), juce::String ("Bad Grid Layout"));
    EXPECT_EQ (alert->getDescription(), juce::String ("Bad Grid Layout. Too many parameters. Max is 18."));
    alert->exitModalState (0);
    pumpMessages (50);
}

//==============================================================================
// Title bar widths

TEST (FitTitleBar, WidthsThatFitStayAndNarrowBarsShortenLabelsFirst)
{
    struct Case
    {
        int available;
        std::array<int, 3> labels, boxes, expectedLabels, expectedBoxes;
    };
    const Case cases[] = {
        // Everything fits, exactly or with room: nothing changes.
        { 300, { 50, 40, 80 }, { 40, 40, 50 }, { 50, 40, 80 }, { 40, 40, 50 } },
        { 500, { 50, 40, 80 }, { 40, 40, 50 }, { 50, 40, 80 }, { 40, 40, 50 } },
        // The labels share what the boxes leave, in proportion: 100 of 200.
        { 250, { 50, 50, 100 }, { 50, 50, 50 }, { 25, 25, 50 }, { 50, 50, 50 } },
        // Boxes exactly fill: no label.
        { 150, { 50, 50, 100 }, { 50, 50, 50 }, { 0, 0, 0 }, { 50, 50, 50 } },
        // Too narrow even for the boxes: they share the width in proportion.
        { 100, { 50, 50, 100 }, { 50, 50, 100 }, { 0, 0, 0 }, { 25, 25, 50 } },
        { -5, { 10, 10, 10 }, { 10, 10, 10 }, { 0, 0, 0 }, { 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        auto labels = c.labels;
        auto boxes = c.boxes;
        Orvo::fitTitleBar (c.available, labels, boxes);
        EXPECT_EQ (labels, c.expectedLabels) << "available " << c.available;
        EXPECT_EQ (boxes, c.expectedBoxes) << "available " << c.available;
    }
}

//==============================================================================
// Window size

// Each scale index i is 0.5 + 0.25 i; sizes truncate after multiplying.
template <typename P>
void expectSizesAtEveryScale (int baseWidth, int baseHeight)
{
    for (int index = 0; index < 7; ++index)
    {
        Opened<P> o;
        o.set ("UI_Scale", static_cast<float> (index));
        o.open();
        const float s = 0.5f + 0.25f * static_cast<float> (index);
        EXPECT_EQ (o.editor->baseWidth, baseWidth);
        EXPECT_EQ (o.editor->baseHeight, baseHeight);
        EXPECT_FLOAT_EQ (o.editor->uiScale, s);
        EXPECT_EQ (o.editor->getWidth(), static_cast<int> (static_cast<float> (baseWidth) * s)) << P::pluginName << " scale " << s;
        EXPECT_EQ (o.editor->getHeight(), static_cast<int> (static_cast<float> (baseHeight) * s)) << P::pluginName << " scale " << s;
    }
}

TEST (EditorSize, Amplet)
{
    // One knob: 1 x 1 grid, 150 wide; meters (2 x 2 + 1 scale) x 35 = 175: 325, narrower
    // than the title bar's labels, boxes and title at their natural widths, which decide.
    // Height: 22 + 200 = 222 below the meter column's 2 x 20 + (8 + 2) x 25 + 10 = 300.
    expectSizesAtEveryScale<Amplet> (titleBarNeed ("Amplet 0.2.0"), 300);
}

TEST (EditorSize, Holdrin)
{
    // Five grid knobs: 1 x 5, 750 wide; four meters with two scales, (2 x 4 + 2) x 35 = 350;
    // the radio set's column 125. Height 22 + 200 + 115 (knob row) + 45 (toggles) = 382,
    // below the meter column's 2 x 20 + 14 x 25 + 10 = 400.
    expectSizesAtEveryScale<Holdrin> (1225, 400);
}

TEST (EditorSize, Squamer)
{
    // Five grid knobs, 750 wide (the eight row knobs want 8 x 75 + 20 = 620); three meters
    // with two scales, (2 x 3 + 2) x 35 = 280; the radio sets' column 125. Height as the
    // gate's: 382 below the meter column's 400.
    expectSizesAtEveryScale<Squamer> (1155, 400);
}

TEST (EditorSize, FourKnobsWithTheBaseMeters)
{
    // 1 x 4 grid: 600 + 175; height 222 below the meter column's 2 x 20 + 14 x 25 + 10 = 400.
    expectSizesAtEveryScale<FourKnobs> (775, 400);

    Opened<FourKnobs> o;
    o.open();
    EXPECT_EQ (o.editor->getBounds(), Rect (0, 0, 775, 400));
    choose (titleBox (*o.editor, 0), 5); // 150%
    EXPECT_EQ (o.editor->getWidth(), 1162);
    EXPECT_EQ (o.editor->getHeight(), 600);
    EXPECT_FLOAT_EQ (o.get ("UI_Scale"), 4.0f);
    choose (titleBox (*o.editor, 0), 2); // 75%
    EXPECT_EQ (o.editor->getWidth(), 581);
    EXPECT_EQ (o.editor->getHeight(), 300);
    choose (titleBox (*o.editor, 0), 3); // 100%
    EXPECT_EQ (o.editor->getWidth(), 775);
    EXPECT_EQ (o.editor->getHeight(), 400);

    // Host automation of the scale takes the same path, at the next tick: the parameter's
    // notification itself neither resizes nor lays out.
    const int layouts = o.editor->layoutCount;
    o.set ("UI_Scale", 6.0f);
    EXPECT_EQ (o.editor->getWidth(), 775);
    EXPECT_EQ (o.editor->layoutCount, layouts);
    o.editor->timerCallback();
    EXPECT_EQ (o.editor->layoutCount, layouts + 1);
    EXPECT_EQ (o.editor->getWidth(), 1550);
    EXPECT_EQ (o.editor->getHeight(), 800);
}

TEST (EditorSize, EveryKindOfDeclaration)
{
    // 7 knobs: 2 x 4 grid, 600 wide, 400 high; the set column adds 125; the knob row 115
    // and the option row 45: 22 + 400 + 115 + 45 = 582.
    expectSizesAtEveryScale<Everything> (900, 582);
}

TEST (EditorSize, KnobGroupsWithoutGridKnobsStillReserveOneKnobHeight)
{
    // No grid knobs: 1 row of 0 columns. Groups: 2 x 200 + 2 x 10 = 420, plus 175.
    // Height: 22 + 200 + 20, then the split column of 3 knobs, 20 + 3 x 140 + 20 = 460,
    // exceeds the grid's 200 by 260: 502.
    expectSizesAtEveryScale<Grouped> (595, 502);
}

TEST (EditorSize, NothingDeclared)
{
    // Width max (0, 20, 20) + 175 = 195, below the title bar's need; height the meter
    // column's 400.
    expectSizesAtEveryScale<Empty> (titleBarNeed ("Empty 0.2.0"), 400);
}

//==============================================================================
// Construction and layout

TEST (EditorConstruction, NothingDeclaredGivesTitleBarAndMetersOnly)
{
    Opened<Empty> o;
    o.open();
    auto& e = *o.editor;
    ASSERT_EQ (e.titleBar.size(), 3u);
    const char* names[] = { "UI Scale", "Theme", "Oversampling" };
    for (size_t k = 0; k < 3; ++k)
    {
        EXPECT_EQ (e.titleBar.box (k).getName(), juce::String (names[k]));
        EXPECT_EQ (e.titleBar.label (k).getText(), juce::String (names[k]));
        EXPECT_TRUE (hasChild (e.titleBar, e.titleBar.box (k)));
        EXPECT_TRUE (hasChild (e.titleBar, e.titleBar.label (k)));
    }
    EXPECT_TRUE (hasChild (e, e.titleBar));
    EXPECT_TRUE (hasChild (e.titleBar, e.titleBar.title));
    EXPECT_EQ (e.getNumChildComponents(), 2); // the title bar, the meters
    EXPECT_EQ (e.titleBar.getNumChildComponents(), 7); // 3 boxes, 3 labels, the title
    EXPECT_TRUE (hasChild (e, e.meterGroup));
    EXPECT_EQ (e.titleBar.title.getText(), juce::String ("Empty 0.2.0"));
    EXPECT_EQ (e.titleBar.title.getJustificationType().getFlags(), juce::Justification::right);
    EXPECT_EQ (e.getTimerInterval(), 20);
    ASSERT_EQ (e.layout.frames.size(), 1u);
    EXPECT_EQ (e.layout.frames[0], Rect (10, 32, 175, 358)); // the meter column only
    EXPECT_EQ (e.meterGroup.getBounds(), e.layout.frames[0]);

    // Items are numbered from 1 and every box first shows its third item, until its
    // attachment selects the parameter's choice.
    EXPECT_EQ (e.titleBar.box (0).getNumItems(), 7);
    EXPECT_EQ (e.titleBar.box (0).getSelectedId(), 3);
    EXPECT_EQ (e.titleBar.box (1).getSelectedId(), 1);
    EXPECT_EQ (e.titleBar.box (2).getItemText (3), juce::String ("FIR 8X HQ"));
    EXPECT_EQ (e.titleBar.box (2).getSelectedId(), 1);
}

TEST (EditorLayout, EveryKindOfDeclarationAt100Percent)
{
    Opened<Everything> o;
    o.open();
    auto& e = *o.editor;

    auto slider = [&o] (const char* name)
    { return o.child<juce::Slider> (name); };

    struct Case
    {
        const char* name;
        Rect bounds;
    };
    const Case sliders[] = {
        { "Threshold", { 195, 62, 125, 150 } }, // row 0, column 0
        { "Attack", { 340, 62, 125, 150 } },
        { "Release_Time", { 630, 62, 125, 150 } }, // row 0, column 3
        { "Ratio", { 195, 252, 125, 150 } }, // row 1
        { "Knee", { 340, 252, 125, 150 } },
        { "Mix", { 485, 252, 125, 150 } },
        { "Low_Cut", { 195, 442, 75, 75 } }, // the knob row
        { "High_Cut", { 270, 442, 75, 75 } },
    };
    for (const auto& c : sliders)
    {
        auto* s = slider (c.name);
        ASSERT_NE (s, nullptr) << c.name;
        EXPECT_EQ (s->getBounds(), c.bounds) << c.name;
        EXPECT_TRUE (s->isVisible()) << c.name;
        EXPECT_EQ (s->getTextBoxPosition(), juce::Slider::TextBoxBelow) << c.name;
        EXPECT_EQ (s->getSliderStyle(), juce::Slider::Rotary) << c.name;
        EXPECT_EQ (&s->getLookAndFeel(), &e.knobLookAndFeel) << c.name;
    }
    EXPECT_EQ (slider ("Threshold")->getTextBoxWidth(), 150);
    EXPECT_EQ (slider ("Threshold")->getTextBoxHeight(), 20);
    EXPECT_EQ (slider ("Low_Cut")->getTextBoxWidth(), 80);
    EXPECT_EQ (slider ("Low_Cut")->getTextBoxHeight(), 20);

    // Name labels above each cell, the grid's over the whole cell width.
    EXPECT_EQ (e.gridKnobs[0]->label.getBounds(), Rect (185, 42, 145, 20));
    EXPECT_EQ (e.gridKnobs[3]->label.getBounds(), Rect (620, 42, 145, 20));
    EXPECT_EQ (e.gridKnobs[3]->label.getText(), juce::String ("Release Time"));
    EXPECT_EQ (e.gridKnobs[3]->label.getName(), juce::String ("Release_Time"));
    EXPECT_EQ (e.gridKnobs[6]->label.getBounds(), Rect (475, 232, 145, 20));
    EXPECT_EQ (e.rowKnobs[1]->label.getBounds(), Rect (270, 422, 75, 20));
    EXPECT_FLOAT_EQ (e.gridKnobs[0]->label.getFont().getHeight(), 16.0f);

    // The option row: the list's label in the first half of its cell, the box in the rest,
    // both inset by the margin; then the toggle.
    auto* detector = o.child<juce::ComboBox> ("Detector");
    ASSERT_NE (detector, nullptr);
    EXPECT_EQ (detector->getBounds(), Rect (340, 537, 125, 25));
    EXPECT_EQ (e.optionLists[0]->label.getBounds(), Rect (195, 537, 125, 25));
    EXPECT_EQ (&detector->getLookAndFeel(), &e.titleBarLookAndFeel);
    auto* sideChain = o.child<Orvo::Toggle> ("Side_Chain");
    ASSERT_NE (sideChain, nullptr);
    EXPECT_EQ (sideChain->getBounds(), Rect (485, 537, 270, 25));
    EXPECT_EQ (sideChain->getButtonText(), juce::String ("Side Chain"));
    EXPECT_FLOAT_EQ (sideChain->fontHeight, 16.0f);

    // The set column at the right, after a 7-pixel strip: radio sets, then toggle sets.
    EXPECT_EQ (e.radioSets[0].label->getBounds(), Rect (772, 42, 118, 20));
    EXPECT_EQ (e.radioSets[0].set->getBounds(), Rect (772, 62, 118, 75));
    EXPECT_EQ (e.toggleSets[0].label->getBounds(), Rect (772, 147, 118, 20));
    EXPECT_EQ (e.toggleSets[0].set->getBounds(), Rect (772, 167, 118, 50));

    EXPECT_EQ (e.meterGroup.getBounds(), Rect (10, 32, 175, 540));

    const std::vector<Rect> frames = {
        { 10, 32, 175, 540 }, // meters
        { 765, 32, 125, 540 }, // sets
        { 185, 527, 580, 45 }, // option row
        { 185, 412, 580, 115 }, // knob row
        { 185, 32, 580, 380 }, // grid
    };
    EXPECT_EQ (e.layout.frames, frames);
    ASSERT_TRUE (e.layout.titleBar.shown);
    EXPECT_EQ (e.layout.titleBar.bar, Rect (0, 0, 900, 22));
    EXPECT_EQ (e.titleBar.getBounds(), Rect (0, 0, 900, 22));
}

TEST (EditorLayout, EveryKindOfDeclarationAt150Percent)
{
    Opened<Everything> o;
    o.set ("UI_Scale", 4.0f);
    o.open();
    auto& e = *o.editor;
    ASSERT_EQ (e.getBounds(), Rect (0, 0, 1350, 873));

    // Title 33; body inset 15; meters 262; sets 187; option row 67; knob row 172.
    // Grid: 871 / 4 = 217 wide cells, min (300, 571 / 2) = 285 high rows, rows inset 15,
    // sliders inset by the margin scaled twice, trunc (1.5 x 15) = 22.
    EXPECT_EQ (o.child<juce::Slider> ("Threshold")->getBounds(), Rect (299, 93, 173, 225));
    EXPECT_EQ (o.child<juce::Slider> ("Mix")->getBounds(), Rect (733, 378, 173, 225));
    EXPECT_EQ (e.gridKnobs[0]->label.getBounds(), Rect (277, 63, 217, 30));
    EXPECT_EQ (o.child<juce::Slider> ("Threshold")->getTextBoxWidth(), 225);
    EXPECT_EQ (o.child<juce::Slider> ("Threshold")->getTextBoxHeight(), 30);
    EXPECT_FLOAT_EQ (e.gridKnobs[0]->label.getFont().getHeight(), 24.0f);
    EXPECT_EQ (e.meterGroup.getBounds(), Rect (15, 48, 262, 810));
    EXPECT_FLOAT_EQ (e.layout.scaledMargin, 15.0f);
    EXPECT_FLOAT_EQ (e.knobLookAndFeel.fontHeight, 24.0f);
    EXPECT_FLOAT_EQ (e.knobLookAndFeel.lineWidth, 1.5f);
    EXPECT_FLOAT_EQ (e.titleBarLookAndFeel.fontHeight, 16.0f * 1.5f * 0.7f);
}

TEST (EditorLayout, SplitKnobGroups)
{
    for (const int index : { 2, 4 })
    {
        Opened<Grouped> o;
        o.set ("UI_Scale", static_cast<float> (index));
        o.open();
        auto& e = *o.editor;
        ASSERT_EQ (e.knobGroups.size(), 2u);
        ASSERT_EQ (e.knobGroups[0]->knobs.size(), 5u);

        auto* knob2 = o.child<juce::Slider> ("kg:Low_Mid:Knob_2");
        ASSERT_NE (knob2, nullptr);
        EXPECT_EQ (knob2, &e.knobGroups[0]->knobs[2]->slider);
        EXPECT_EQ (e.knobGroups[0]->knobs[2]->label.getText(), juce::String ("Knob 2"));
        EXPECT_EQ (e.knobGroups[0]->label.getText(), juce::String ("Low Mid"));

        if (index == 2)
        {
            // Column (185, 32, 200, 460) less 10 left, right, bottom and 5 at the top;
            // the title band 20; the left column 90 - 5 wide, the right one 5 further and
            // 40 lower. Each knob: a 10 gap, then a 130 cell with a 20 label.
            EXPECT_EQ (e.knobGroups[0]->label.getBounds(), Rect (195, 37, 180, 20));
            EXPECT_EQ (e.knobGroups[0]->knobs[0]->label.getBounds(), Rect (195, 67, 85, 20));
            EXPECT_EQ (e.knobGroups[0]->knobs[0]->slider.getBounds(), Rect (195, 87, 85, 110));
            EXPECT_EQ (e.knobGroups[0]->knobs[2]->slider.getBounds(), Rect (195, 227, 85, 110));
            EXPECT_EQ (e.knobGroups[0]->knobs[4]->slider.getBounds(), Rect (195, 367, 85, 110));
            EXPECT_EQ (e.knobGroups[0]->knobs[1]->label.getBounds(), Rect (290, 107, 85, 20));
            EXPECT_EQ (e.knobGroups[0]->knobs[1]->slider.getBounds(), Rect (290, 127, 85, 110));
            EXPECT_EQ (e.knobGroups[0]->knobs[3]->slider.getBounds(), Rect (290, 267, 85, 110));
            EXPECT_EQ (e.knobGroups[1]->label.getBounds(), Rect (395, 37, 180, 20));
            EXPECT_EQ (e.knobGroups[1]->knobs[0]->slider.getBounds(), Rect (395, 87, 85, 110));
            EXPECT_EQ (e.knobGroups[1]->knobs[1]->slider.getBounds(), Rect (490, 127, 85, 110));
            EXPECT_EQ (e.knobGroups[0]->knobs[0]->slider.getTextBoxWidth(), 85);
            const std::vector<Rect> frames = { { 10, 32, 175, 460 }, { 185, 32, 200, 460 }, { 385, 32, 200, 460 } };
            EXPECT_EQ (e.layout.frames, frames);
        }
        else
        {
            // At 150 % the group title band is 30 high in a 24-pixel font, as the knobs'
            // labels; the margins are 15 and 7.
            EXPECT_EQ (e.getBounds(), Rect (0, 0, 892, 753));
            EXPECT_EQ (e.knobGroups[0]->label.getBounds(), Rect (292, 55, 270, 30));
            EXPECT_FLOAT_EQ (e.knobGroups[0]->label.getFont().getHeight(), 24.0f);
            EXPECT_EQ (e.knobGroups[0]->knobs[0]->label.getBounds(), Rect (292, 100, 128, 30));
            EXPECT_EQ (e.knobGroups[0]->knobs[0]->slider.getBounds(), Rect (292, 130, 128, 165));
            EXPECT_EQ (e.knobGroups[0]->knobs[1]->slider.getBounds(), Rect (434, 190, 128, 165));
        }
    }
}

TEST (EditorLayout, TitleBarWhereEverythingFitsUsesNaturalWidths)
{
    Opened<Everything> o;
    o.open();
    auto& e = *o.editor;
    const auto& options = o.processor->frameworkOptions;

    int x = 4;
    for (size_t k = 0; k < 3; ++k)
    {
        float widest = 0.0f;
        for (const auto& text : options[k].options)
            widest = std::max (widest, naturalWidth (text));
        const int labelWidth = static_cast<int> (naturalWidth (options[k].name));
        const int boxWidth = static_cast<int> (widest + 50.0f);
        EXPECT_EQ (e.titleBar.label (k).getBounds(), Rect (x, 4, labelWidth, 14)) << options[k].name;
        EXPECT_EQ (e.titleBar.box (k).getBounds(), Rect (x + labelWidth, 4, boxWidth, 14)) << options[k].name;
        EXPECT_FLOAT_EQ (e.titleBar.label (k).getFont().getHeight(), 16.0f * 0.7f);
        x += labelWidth + boxWidth;
    }
    EXPECT_EQ (e.titleBar.title.getBounds(), Rect (x, 4, 900 - 4 - x, 14));
    EXPECT_TRUE (e.titleBar.title.getFont().isItalic());
    EXPECT_FLOAT_EQ (e.titleBar.title.getFont().getHeight(), 16.0f);
}

TEST (EditorLayout, NarrowTitleBarKeepsEveryBoxUsable)
{
    // The gain plug-in's window is too narrow for the labels and boxes side by side: at
    // every scale each box keeps the width its texts need, inside the window.
    for (int index = 0; index < 7; ++index)
    {
        Opened<Amplet> o;
        o.set ("UI_Scale", static_cast<float> (index));
        o.open();
        auto& e = *o.editor;
        const float s = e.uiScale;
        const int inset = static_cast<int> (s * 4.0f);
        const auto& options = o.processor->frameworkOptions;

        int boxesWidth = 0;
        for (size_t k = 0; k < 3; ++k)
        {
            float widest = 0.0f;
            for (const auto& text : options[k].options)
                widest = std::max (widest, naturalWidth (text));
            const int wanted = static_cast<int> (s * (widest + 50.0f));
            const auto box = e.titleBar.box (k).getBounds();
            EXPECT_EQ (box.getWidth(), wanted) << options[k].name << " at " << s;
            EXPECT_LE (box.getRight(), e.getWidth() - inset) << options[k].name << " at " << s;
            EXPECT_LE (e.titleBar.label (k).getWidth(), static_cast<int> (s * naturalWidth (options[k].name)));
            boxesWidth += wanted;
        }
        // The labels give way first: they share what the boxes leave.
        int labelsWidth = 0;
        for (size_t k = 0; k < e.titleBar.size(); ++k)
            labelsWidth += e.titleBar.label (k).getWidth();
        EXPECT_LE (labelsWidth + boxesWidth, e.getWidth() - 2 * inset);
        EXPECT_GT (labelsWidth, 0);
        EXPECT_GE (e.titleBar.title.getWidth(), 0);
    }
}

TEST (EditorLayout, AmpletKnobAt100Percent)
{
    Opened<Amplet> o;
    o.open();
    auto& e = *o.editor;
    auto* gain = o.child<juce::Slider> ("Gain");
    ASSERT_NE (gain, nullptr);
    // Body (185, 32, 368, 258), as wide as the title bar makes the window: one 368 x 200
    // cell, rows inset 10, sliders 10.
    EXPECT_EQ (gain->getBounds(), Rect (195, 62, 348, 160));
    EXPECT_EQ (e.gridKnobs[0]->label.getBounds(), Rect (185, 42, 368, 20));
    EXPECT_EQ (e.meterGroup.getBounds(), Rect (10, 32, 175, 258));
    EXPECT_EQ (gain->getTextFromValue (-6.0), juce::String ("-6.00 dB"));
}

TEST (EditorLayout, FrameOutlinesAndTitleBarArePainted)
{
    Opened<FourKnobs> o;
    o.open();
    auto& e = *o.editor;
    // Light theme: black on white.
    const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (400, 10).getARGB(), 0xff555555u); // title bar
    EXPECT_EQ (image.getPixelAt (400, 37).getARGB(), 0xffffffffu); // inside the grid, above the labels
    // The grid frame's top edge: a 1-pixel line on y = 32, away from the rounded corners.
    const auto top = e.layout.frames.back().getY();
    ASSERT_EQ (top, 32);
    EXPECT_LT (std::min (image.getPixelAt (400, top - 1).getBrightness(), image.getPixelAt (400, top).getBrightness()), 0.8f);
    EXPECT_EQ (image.getPixelAt (400, top - 3).getARGB(), 0xffffffffu);
}

//==============================================================================
// Knobs

TEST (EditorKnobs, MovingAKnobWritesItsTargetAndRunsUpdate)
{
    Opened<Everything> o;
    o.open();
    auto& p = o.plugin();
    const int updates = p.updates;

    auto* threshold = o.child<juce::Slider> ("Threshold");
    threshold->setValue (-12.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (p.grid[0], -12.5f);
    EXPECT_EQ (p.updates, updates + 1);
    EXPECT_FLOAT_EQ (o.get ("Threshold"), -12.5f);

    // The knob itself is continuous, but its attachment moves it back to the value the
    // parameter took on its 0.01 step, and the target follows.
    EXPECT_EQ (threshold->getInterval(), 0.0);
    threshold->setValue (-12.3456, juce::sendNotificationSync);
    EXPECT_NEAR (o.get ("Threshold"), -12.35f, 1e-4f);
    EXPECT_FLOAT_EQ (p.grid[0], o.get ("Threshold"));
    EXPECT_DOUBLE_EQ (threshold->getValue(), static_cast<double> (o.get ("Threshold")));
    EXPECT_EQ (threshold->getMinimum(), -60.0);
    EXPECT_EQ (threshold->getMaximum(), 0.0);
    EXPECT_EQ (threshold->getTextFromValue (-12.5), juce::String ("-12.50 dB"));

    o.child<juce::Slider> ("Low_Cut")->setValue (440.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (p.row[0], 440.0f);

    // Host automation with the editor open moves the knob and writes the target.
    o.set ("Attack", 42.0f);
    EXPECT_DOUBLE_EQ (o.child<juce::Slider> ("Attack")->getValue(), 42.0);
    EXPECT_FLOAT_EQ (p.grid[1], 42.0f);
}

// A knob that moves the plug-in's latency reports it to the host: at once with no audio
// running, by the next block while audio runs.
TEST (EditorKnobs, KnobThatMovesTheLatencyReportsIt)
{
    Opened<Holdrin> o;
    o.processor->prepareToPlay (48000.0, 512);
    o.processor->releaseResources();
    o.open();
    EXPECT_EQ (o.processor->getLatencySamples(), -1);
    o.child<juce::Slider> ("Lookahead")->setValue (2.0, juce::sendNotificationSync);
    EXPECT_EQ (o.processor->getLatencySamples(), 95); // 96 samples of line, one frame fewer of delay

    o.processor->prepareToPlay (48000.0, 512);
    o.child<juce::Slider> ("Lookahead")->setValue (1.0, juce::sendNotificationSync);
    juce::AudioBuffer<float> buffer (o.processor->getTotalNumInputChannels(), 64);
    buffer.clear();
    juce::MidiBuffer midi;
    o.processor->processBlock (buffer, midi);
    EXPECT_EQ (o.processor->getLatencySamples(), 47);
}

TEST (EditorKnobs, GroupedKnobsAreBoundByTheirGroupIdentifier)
{
    Opened<Grouped> o;
    o.open();
    auto& p = o.plugin();
    o.child<juce::Slider> ("kg:Low_Mid:Knob_2")->setValue (7.25, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (p.low[2], 7.25f);
    EXPECT_FLOAT_EQ (o.get ("kg:Low_Mid:Knob_2"), 7.25f);
    o.set ("kg:High:Knob_1", 3.5f);
    EXPECT_FLOAT_EQ (p.high[1], 3.5f);
    EXPECT_FLOAT_EQ (p.low[1], 2.0f); // the other group's knob of the same name
}

TEST (EditorKnobs, LogScaleKnobHasItsMidPointAtHalfTravel)
{
    Opened<Everything> o;
    o.open();
    auto* release = o.child<juce::Slider> ("Release_Time");
    EXPECT_NEAR (release->proportionOfLengthToValue (0.5), std::sqrt (1000.0), 1e-3);
    auto* attack = o.child<juce::Slider> ("Attack");
    EXPECT_NEAR (attack->proportionOfLengthToValue (0.5), 50.0, 1e-9);
}

TEST (EditorKnobs, KnobWithoutTargetShowsOnlyItsLabel)
{
    Opened<Everything> o;
    o.open();
    auto& e = *o.editor;
    auto& slider = e.gridKnobs[2]->slider;
    auto& label = e.gridKnobs[2]->label;
    EXPECT_EQ (slider.getName(), juce::String ("Unbound"));
    EXPECT_FALSE (hasChild (e, slider));
    EXPECT_FALSE (slider.isShowing());
    EXPECT_TRUE (hasChild (e, label));
    EXPECT_TRUE (label.isVisible());
    EXPECT_EQ (label.getBounds(), Rect (475, 42, 145, 20));

    // Nothing listens to it: moving it or its parameter writes nothing.
    const int updates = o.plugin().updates;
    slider.setValue (0.5, juce::sendNotificationSync);
    o.set ("Unbound", 0.75f);
    EXPECT_EQ (o.plugin().updates, updates);
}

TEST (EditorKnobs, UpdateThatMovesAnotherTargetMovesItsKnob)
{
    Opened<Linked> o;
    o.set ("Source", 3.0f);
    o.set ("Derived", 11.0f);
    o.open(); // every knob's attachment notifies while the knobs are still being built
    auto& p = o.plugin();
    EXPECT_FLOAT_EQ (p.source, 3.0f);
    EXPECT_FLOAT_EQ (p.derived, 6.0f);
    EXPECT_DOUBLE_EQ (o.child<juce::Slider> ("Derived")->getValue(), 6.0);

    const int updates = p.updates;
    o.child<juce::Slider> ("Source")->setValue (4.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (p.derived, 8.0f);
    EXPECT_EQ (p.updates, updates + 1);
    o.editor->timerCallback(); // the knob shows the target the update set
    EXPECT_DOUBLE_EQ (o.child<juce::Slider> ("Derived")->getValue(), 8.0);
    EXPECT_FLOAT_EQ (o.get ("Derived"), 11.0f) << "its parameter stays the host's";
    EXPECT_EQ (p.updates, updates + 1);
}

TEST (EditorKnobs, HiddenKnobLosesItsSliderAndItsLabelAtTheNextTick)
{
    Opened<Linked> o;
    o.open();
    auto& e = *o.editor;
    auto& p = o.plugin();
    p.hideOther = true;
    o.child<juce::Slider> ("Other")->setValue (0.5, juce::sendNotificationSync);
    EXPECT_TRUE (p.uiDirty);
    EXPECT_FALSE (p.gridKnobs[2].visible);
    const auto labelBounds = e.gridKnobs[2]->label.getBounds();
    EXPECT_TRUE (e.gridKnobs[2]->slider.isVisible());

    e.timerCallback();
    EXPECT_FALSE (e.gridKnobs[2]->slider.isVisible());
    EXPECT_FALSE (e.gridKnobs[2]->label.isVisible());
    EXPECT_EQ (e.gridKnobs[2]->label.getBounds(), labelBounds);
    EXPECT_FALSE (p.uiDirty);

    // Shown again, both come back.
    p.hideOther = false;
    p.showKnob ("Other");
    p.uiDirty = true;
    e.timerCallback();
    EXPECT_TRUE (e.gridKnobs[2]->slider.isVisible());
    EXPECT_TRUE (e.gridKnobs[2]->label.isVisible());
}

//==============================================================================
// Toggles, option lists and sets

TEST (EditorSwitches, PlainToggleOptionListAndSetsWriteTheirTargets)
{
    Opened<Everything> o;
    o.open();
    auto& e = *o.editor;
    auto& p = o.plugin();
    e.stopTimer(); // its ticks are called by hand below

    int updates = p.updates;
    o.child<Orvo::Toggle> ("Side_Chain")->setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (p.toggle);
    EXPECT_EQ (p.updates, ++updates);
    EXPECT_GE (o.get ("Side_Chain"), 0.5f);

    // Option lists write the 0-based index of the chosen item.
    choose (*o.child<juce::ComboBox> ("Detector"), 3);
    EXPECT_EQ (p.option, 2);
    EXPECT_EQ (p.updates, ++updates);
    EXPECT_FLOAT_EQ (o.get ("Detector"), 2.0f);

    // A toggle set's toggles reach their targets through their parameters.
    auto& listen = *e.toggleSets[0].set;
    listen.toggles[1]->setToggleState (true, juce::sendNotificationSync);
    pumpMessages (30);
    EXPECT_TRUE (p.setB);
    EXPECT_EQ (p.updates, ++updates);
    EXPECT_TRUE (p.uiDirty);
    EXPECT_GE (o.get ("tg:Listen:Right"), 0.5f);
    e.timerCallback();
    EXPECT_FALSE (p.uiDirty);

    // A radio set sets its switches; the processor chooses, runs update, the editor relays out.
    auto& band = *e.radioSets[0].set;
    band.toggles[2]->setToggleState (true, juce::sendNotificationSync);
    for (int i = 0; i < 5; ++i)
    {
        pumpMessages (20);
        e.timerCallback();
    }
    EXPECT_EQ (p.radio, 2);
    EXPECT_GT (p.updates, updates);
    EXPECT_FALSE (band.toggles[0]->getToggleState());
    EXPECT_FALSE (band.toggles[1]->getToggleState());
    EXPECT_TRUE (band.toggles[2]->getToggleState());
    EXPECT_GE (o.get ("rb:Band:High"), 0.5f);
    EXPECT_LT (o.get ("rb:Band:Low"), 0.5f);
}

TEST (EditorSwitches, EditorWritesAndUpdatesNeverOverlapProcessing)
{
    using Action = std::function<void (Opened<Probe>&)>;
    const std::pair<const char*, Action> actions[] = {
        { "knob", [] (Opened<Probe>& o)
          { o.child<juce::Slider> ("Knob")->setValue (5.0, juce::sendNotificationSync); } },
        { "toggle", [] (Opened<Probe>& o)
          { o.child<Orvo::Toggle> ("Toggle")->setToggleState (true, juce::sendNotificationSync); } },
        { "option", [] (Opened<Probe>& o)
          { choose (*o.child<juce::ComboBox> ("Option"), 2); } },
        { "toggle set", [] (Opened<Probe>& o)
          { o.editor->toggleSets[0].set->toggles[0]->setToggleState (true, juce::sendNotificationSync); } },
        { "radio set", [] (Opened<Probe>& o)
          { o.editor->radioSets[0].set->toggles[1]->setToggleState (true, juce::sendNotificationSync); } },
    };

    for (const auto& [name, action] : actions)
    {
        Opened<Probe> o;
        o.open();
        auto& p = o.plugin();
        const int updates = p.updates;

        std::thread audio ([&]
                           {
            const juce::ScopedLock lock (o.processor->getCallbackLock());
            p.processing = true;
            std::this_thread::sleep_for (std::chrono::milliseconds (60));
            p.processing = false; });
        while (! p.processing)
            std::this_thread::yield();
        action (o);
        audio.join();

        EXPECT_GT (p.updates, updates) << name;
        EXPECT_FALSE (p.overlapped) << name;
    }
}

//==============================================================================
// Opening the editor

// Host settings made with no audio running reach the targets at once; opening the editor
// then writes no target, runs no update and edits no host parameter.
TEST (EditorOpening, OpeningWritesNothing)
{
    Opened<Everything> o;
    auto& p = o.plugin();
    o.set ("Threshold", -30.0f);
    o.set ("Side_Chain", 1.0f);
    o.set ("Detector", 2.0f);
    o.set ("rb:Band:Mid", 1.0f);
    EXPECT_FLOAT_EQ (p.grid[0], -30.0f);
    EXPECT_TRUE (p.toggle);
    EXPECT_EQ (p.option, 2);
    EXPECT_EQ (p.radio, 1);

    struct Edits final : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++count; }
        void parameterGestureChanged (int, bool) override { ++count; }
        int count = 0;
    } edits;
    for (auto* param : o.processor->getParameters())
        param->addListener (&edits);
    const int prepares = p.prepares, updates = p.updates;
    o.open();
    o.editor->timerCallback();
    EXPECT_EQ (edits.count, 0);
    EXPECT_EQ (p.updates, updates);
    EXPECT_EQ (p.prepares, prepares);
    EXPECT_EQ (o.child<juce::ComboBox> ("Detector")->getSelectedId(), 3);
    EXPECT_FLOAT_EQ (static_cast<float> (o.child<juce::Slider> ("Threshold")->getValue()), -30.0f);
    EXPECT_TRUE (o.editor->radioSets[0].set->toggles[1]->getToggleState());
    o.close();
    for (auto* param : o.processor->getParameters())
        param->removeListener (&edits);
    EXPECT_EQ (edits.count, 0);

    // The lists themselves are as the plug-in declared them.
    EXPECT_EQ (p.gridKnobs.size(), 7u);
    EXPECT_EQ (p.options[0].options.size(), 3u);
    EXPECT_EQ (o.processor->frameworkOptions.size(), 3u);
}

TEST (EditorOpening, FrameworkChoicesAreAppliedAtTheEnd)
{
    Opened<FourKnobs> o;
    const int prepares = o.plugin().prepares;
    o.set ("UI_Scale", 0.0f);
    o.set ("Oversampling", 2.0f); // with no audio running, at once
    o.set ("Theme", 1.0f);
    o.open();
    EXPECT_EQ (o.editor->getWidth(), 387);
    EXPECT_EQ (o.editor->getHeight(), 200);
    EXPECT_EQ (o.processor->getOversamplingMode(), 3);
    EXPECT_EQ (o.plugin().prepares, prepares + 1);
    EXPECT_EQ (o.plugin().uiSpec.foregroundColour, 0xffffffffu);
    EXPECT_EQ (o.plugin().uiSpec.backgroundColour, 0xff000000u);

    // A second editor starts from the declarations again and changes nothing more.
    o.close();
    o.open();
    EXPECT_EQ (o.processor->getOversamplingMode(), 3);
    EXPECT_EQ (o.plugin().prepares, prepares + 1);
    EXPECT_EQ (o.editor->getWidth(), 387);
}

//==============================================================================
// Theme and oversampling

TEST (EditorTheme, LightAndDarkSwapBlackAndWhite)
{
    Opened<Amplet> o; // declares black on white
    o.open();
    auto& e = *o.editor;
    auto& ui = o.plugin().uiSpec;
    EXPECT_EQ (ui.foregroundColour, 0xff000000u);
    EXPECT_EQ (ui.backgroundColour, 0xffffffffu);

    choose (titleBox (e, 1), 2); // Dark
    EXPECT_EQ (ui.foregroundColour, 0xffffffffu);
    EXPECT_EQ (ui.backgroundColour, 0xff000000u);
    EXPECT_EQ (e.knobLookAndFeel.fillColour, juce::Colour (0xff000000));
    EXPECT_EQ (e.knobLookAndFeel.lineColour, juce::Colour (0xffffffff));
    EXPECT_EQ (e.knobLookAndFeel.findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xffffffff));
    EXPECT_EQ (e.getLookAndFeel().findColour (juce::Label::textColourId), juce::Colour (0xffffffff));
    EXPECT_FLOAT_EQ (o.get ("Theme"), 1.0f);

    choose (titleBox (e, 1), 1); // Light
    EXPECT_EQ (ui.foregroundColour, 0xff000000u);
    EXPECT_EQ (ui.backgroundColour, 0xffffffffu);
    EXPECT_EQ (e.getLookAndFeel().findColour (juce::Label::textColourId), juce::Colour (0xff000000));

    // The title-bar boxes keep their own colours.
    EXPECT_EQ (titleBox (e, 0).findColour (juce::ComboBox::backgroundColourId), juce::Colour (0xff555555));
    EXPECT_EQ (titleBox (e, 0).findColour (juce::ComboBox::textColourId), juce::Colour (0xffffffff));
}

TEST (EditorTheme, OtherColoursIgnoreTheChoice)
{
    Opened<Empty> o; // dark grey background
    o.open();
    auto& ui = o.plugin().uiSpec;
    EXPECT_EQ (ui.backgroundColour, 0xff202020u);
    choose (titleBox (*o.editor, 1), 2);
    EXPECT_EQ (ui.foregroundColour, 0xffffffffu);
    EXPECT_EQ (ui.backgroundColour, 0xff202020u);
    choose (titleBox (*o.editor, 1), 1);
    EXPECT_EQ (ui.foregroundColour, 0xffffffffu);
    EXPECT_EQ (ui.backgroundColour, 0xff202020u);
}

TEST (EditorTheme, OptionBoxesTakeTheThemeColoursAtEveryLayout)
{
    Opened<Everything> o;
    o.open();
    auto& box = *o.child<juce::ComboBox> ("Detector");
    EXPECT_EQ (box.findColour (juce::ComboBox::backgroundColourId), juce::Colour (0xffffffff));
    choose (titleBox (*o.editor, 1), 2);
    EXPECT_EQ (box.findColour (juce::ComboBox::backgroundColourId), juce::Colour (0xff000000));
    EXPECT_EQ (box.findColour (juce::ComboBox::textColourId), juce::Colour (0xffffffff));
    EXPECT_EQ (box.findColour (juce::ComboBox::arrowColourId), juce::Colour (0xffffffff));
}

TEST (EditorOversampling, ChoiceSetsTheModeOnce)
{
    Opened<FourKnobs> o;
    o.open();
    auto& p = o.plugin();
    const int prepares = p.prepares;
    auto& box = titleBox (*o.editor, 2);

    choose (box, 3); // FIR 4X HQ
    EXPECT_EQ (o.processor->getOversamplingMode(), 3);
    EXPECT_EQ (p.prepares, prepares + 1);
    o.editor->titleBar.comboBoxChanged (&box); // the same choice again
    EXPECT_EQ (p.prepares, prepares + 1);

    o.set ("Oversampling", 0.0f); // host automation: disable
    o.editor->timerCallback();
    EXPECT_EQ (o.processor->getOversamplingMode(), 1);
    EXPECT_EQ (p.prepares, prepares + 2);
}

//==============================================================================
// Meter feed

TEST (EditorMeters, TimerReadsAndResetsTheSlots)
{
    Opened<Metered> o;
    o.processor->prepareToPlay (48000.0, 512);

    // 250 blocks of 1 ms of a constant (0.5, 0.25): RMS readings sqrt (2 x 0.25) and
    // sqrt (2 x 0.0625).
    const int channels = o.processor->getTotalNumInputChannels();
    juce::AudioBuffer<float> buffer (channels, 480);
    juce::MidiBuffer midi;
    for (int block = 0; block < 25; ++block)
    {
        buffer.clear();
        for (int k = 0; k < 480; ++k)
        {
            buffer.setSample (0, k, 0.5f);
            buffer.setSample (1, k, 0.25f);
        }
        o.processor->processBlock (buffer, midi);
    }

    o.open();
    auto& p = o.plugin();
    p.meterValues[0] = { 0.5f, -0.25f };
    p.meterValues[1] = { std::numeric_limits<float>::infinity(), 0.3f };
    p.meterValues[2] = { 0.5f, std::numeric_limits<float>::quiet_NaN() };
    o.editor->timerCallback();

    auto& meters = o.editor->meterGroup.stereoMeters;
    ASSERT_EQ (meters.size(), 3u);
    struct Expect
    {
        float peakLeft, peakRight, rmsLeft, rmsRight;
    };
    const Expect expected[] = {
        { 0.5f, -0.25f, std::sqrt (0.5f), std::sqrt (0.125f) },
        { 0.0f, 0.3f, std::sqrt (0.5f), std::sqrt (0.125f) },
        { 0.5f, 0.0f, 0.0f, 0.0f },
    };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ (meters[i]->getLeft().level, expected[i].peakLeft) << i;
        EXPECT_FLOAT_EQ (meters[i]->getRight().level, expected[i].peakRight) << i;
        EXPECT_NEAR (meters[i]->getLeft().rmsLevel, expected[i].rmsLeft, 1e-6f) << i;
        EXPECT_NEAR (meters[i]->getRight().rmsLevel, expected[i].rmsRight, 1e-6f) << i;
    }

    // Level slots reset to 0, the gain-reduction slot to 1.
    const Orvo::Stereo<float> slots[] = { p.meterValues[0], p.meterValues[1], p.meterValues[2] };
    EXPECT_EQ (slots[0].left, 0.0f);
    EXPECT_EQ (slots[0].right, 0.0f);
    EXPECT_EQ (slots[1].left, 0.0f);
    EXPECT_EQ (slots[2].left, 1.0f);
    EXPECT_EQ (slots[2].right, 1.0f);

    // The RMS sensors keep integrating: a second tick reads them again.
    o.editor->timerCallback();
    EXPECT_NEAR (meters[0]->getLeft().rmsLevel, std::sqrt (0.5f), 1e-6f);
    EXPECT_FLOAT_EQ (meters[2]->getLeft().level, 1.0f);
    EXPECT_FLOAT_EQ (meters[0]->getLeft().level, 0.0f);
}

TEST (EditorMeters, FirstMonoBlockSwitchesToCompactMetersWithoutResizing)
{
    Opened<FourKnobs> o;
    o.open();
    auto& e = *o.editor;
    o.processor->monoInputSeen = true;
    o.plugin().uiDirty = true;
    e.timerCallback();
    EXPECT_EQ (e.meterGroup.unitsPerMeter, 1);
    for (auto& m : e.meterGroup.stereoMeters)
        EXPECT_TRUE (m->compact);
    EXPECT_EQ (e.getBounds(), Rect (0, 0, 775, 400));
    // The column narrows to one unit per meter and one per scale: (1 x 2 + 1) x 35.
    EXPECT_EQ (e.meterGroup.getWidth(), 105);
}
