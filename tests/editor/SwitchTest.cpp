#include "UiTestSupport.h"
#include "editor/EditorHelpers.h"
#include "editor/Switches.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

using Orvo::OptionsSpec;
using Orvo::RadioButtonSet;
using Orvo::Toggle;
using Orvo::ToggleSet;
using Orvo::ToggleSetSpec;
using Orvo::UiSpec;

// The target is kept as a raw pointer, and a radio set keeps the address of the record and writes
// its group id into it. Callers therefore hold the returned record in a named local that lives
// longer than the set.
OptionsSpec makeOptions (int* target, std::vector<std::string> texts)
{
    OptionsSpec spec;
    spec.target = target;
    spec.name = "Mode";
    spec.options = std::move (texts);
    return spec;
}

// A ToggleSet copies this record, so passing the returned temporary straight to its constructor is
// fine, unlike with makeOptions.
ToggleSetSpec makeToggleSet (bool* a, bool* b, bool* c)
{
    ToggleSetSpec spec;
    spec.name = "Bands";
    spec.toggles = { { a, "Low", false }, { b, "Mid", false }, { c, "High", false } };
    return spec;
}

// Stands in for the editor: counts the sets' change messages and remembers that a layout
// is due, as the editor's uiDirty does.
struct EditorStandIn : juce::Component
    , juce::ChangeListener
{
    // JUCE merges change messages that are still pending from one broadcaster, so this counts
    // deliveries and not sends. Tests that need an exact count pump the queue after every click.
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        ++messages;
        layoutDue = true;
    }

    int messages = 0;
    // Set on delivery and cleared by settle just before it runs the layout.
    bool layoutDue = false;
};

// A snapshot in toggle order, so that one comparison covers the whole set and a failure prints
// every state.
std::vector<bool> states (const Orvo::ToggleSetBase& set)
{
    std::vector<bool> s;
    for (const auto& t : set.toggles)
        s.push_back (t->getToggleState());
    return s;
}

// Delivers messages and runs the layouts they ask for (each restacks the set, refreshing
// every toggle) until nothing more happens. Records the target seen at each layout.
std::vector<int> settle (EditorStandIn& editor, Orvo::ToggleSetBase& set, const int* target = nullptr)
{
    // Stays empty when no layout was asked for or no target was passed.
    std::vector<int> seen;
    // Refreshing runs handlers, which can send messages that ask for another refresh. The limit of
    // 20 rounds turns a loop that never ends into a test failure instead of a hang.
    for (int round = 0; round < 20; ++round)
    {
        UiTest::pumpMessages();
        if (! editor.layoutDue)
            return seen;
        // Clearing the flag ahead of the layout keeps a request raised by that layout for the next
        // round.
        editor.layoutDue = false;
        // Read before the layout, because the refreshes inside it may rewrite the target.
        if (target != nullptr)
            seen.push_back (*target);
        // Called directly because JUCE skips resized() when setSize is given the size a component
        // already has.
        set.resized();
    }
    ADD_FAILURE() << "the set never settled";
    return seen;
}

void click (Toggle& toggle)
{
    toggle.triggerClick();
    UiTest::pumpMessages();
}

// A radio set of the given options, a toggle's height each, laid out and settled.
struct SettledRadioSet
{
    explicit SettledRadioSet (std::vector<std::string> options)
        : spec (makeOptions (&target, std::move (options))),
          set (spec, ui)
    {
        set.addChangeListener (&editor);
        set.setSize (125, 25 * static_cast<int> (spec.options.size()));
        settle (editor, set);
    }

    UiSpec ui;
    EditorStandIn editor;
    int target = 0;
    OptionsSpec spec;
    RadioButtonSet set;
};

} // namespace

// ---- the toggle ----

// At a height of 200 every size is whole: a 190-pixel square at 5 with a 4-pixel line, a
// 114-pixel inner square at 43 with a 2-pixel line, the text from x (190 + 200) / 2 + 40 = 235.
TEST (Toggle, PaintsSquareMarkAndText)
{
    for (bool on : { false, true })
    {
        SCOPED_TRACE (on);
        Toggle toggle ("A", 0);
        toggle.setSize (400, 200);
        toggle.fontHeight = 40.0f;
        toggle.setToggleState (on, juce::dontSendNotification);

        juce::Image image (juce::Image::ARGB, 400, 200, true);
        {
            juce::Graphics g (image);
            toggle.paintButton (g, false, false);
        }

        EXPECT_EQ (image.getPixelAt (100, 3).getAlpha(), 0);
        for (int y : { 5, 8, 191, 194 })
            EXPECT_EQ (image.getPixelAt (100, y).getARGB(), 0xffffffffu) << y;
        EXPECT_EQ (image.getPixelAt (6, 100).getARGB(), 0xffffffffu);
        EXPECT_EQ (image.getPixelAt (100, 10).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (100, 42).getAlpha(), 0);

        // Inner outline rows 43 and 44, whether on or off.
        EXPECT_EQ (image.getPixelAt (100, 43).getARGB(), 0xffffffffu);
        EXPECT_EQ (image.getPixelAt (100, 44).getARGB(), 0xffffffffu);

        // The mark: filled at opacity 0.7 when on.
        const int markAlpha = image.getPixelAt (100, 100).getAlpha();
        if (on)
            EXPECT_NEAR (markAlpha, 0.7 * 255, 1.0);
        else
            EXPECT_EQ (markAlpha, 0);

        // The text, left-justified and vertically centred in (235, 0, 165, 200): from the
        // square to the right edge.
        juce::Image expected (juce::Image::ARGB, 400, 200, true);
        {
            juce::Graphics g (expected);
            g.setColour (juce::Colours::white);
            g.setFont (juce::Font (40.0f, juce::Font::plain));
            g.drawText ("A", juce::Rectangle<float> (235.0f, 0.0f, 165.0f, 200.0f), juce::Justification::centredLeft, true);
        }
        int textPixels = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 196; x < 400; ++x)
            {
                ASSERT_EQ (image.getPixelAt (x, y).getARGB(), expected.getPixelAt (x, y).getARGB()) << x << ", " << y;
                textPixels += image.getPixelAt (x, y).getAlpha() != 0 ? 1 : 0;
            }
        EXPECT_GT (textPixels, 0);
    }
}

// The font height of 10 matters beyond this test: EmptySizeOrNoTogglesLaysOutNothing uses it to
// tell that a layout never touched a toggle.
TEST (Toggle, DefaultsAndName)
{
    Toggle toggle ("Side Chain", 3);
    EXPECT_EQ (toggle.getName(), "Side Chain");
    EXPECT_EQ (toggle.getButtonText(), "Side Chain");
    EXPECT_EQ (toggle.index, 3);
    EXPECT_EQ (toggle.fontHeight, 10.0f);
    EXPECT_EQ (toggle.colour.getARGB(), 0xffffffffu);
}

// ---- stacks of toggles ----

TEST (ToggleSetBase, CreateToggleMakesAVisibleSelfFlippingChild)
{
    UiSpec ui;
    // An empty record gives a set without toggles, so the one made by hand is the only child
    // involved.
    ToggleSet set (ToggleSetSpec {}, ui);
    auto toggle = set.createToggle ("Low", 2);
    EXPECT_EQ (toggle->getParentComponent(), &set);
    EXPECT_TRUE (toggle->isVisible());
    EXPECT_EQ (toggle->getName(), "Low");
    EXPECT_EQ (toggle->getButtonText(), "Low");
    EXPECT_EQ (toggle->index, 2);
    EXPECT_TRUE (toggle->isToggleable());
    EXPECT_TRUE (toggle->getClickingTogglesState());

    // The flip comes from the button's own clicking-toggles setting; the test attaches no handler.
    click (*toggle);
    EXPECT_TRUE (toggle->getToggleState());
}

TEST (ToggleSetBase, StacksTogglesInCellsOfTheScaledToggleHeight)
{
    struct Case
    {
        const char* what;
        int width, height;
        float scale;
        std::vector<juce::Rectangle<int>> bounds;
    };
    // At scale 1 a cell is 25 high with an inset of 3, so toggle i sits at y = 25 * i + 3 with
    // height 25 - 6 = 19. At 1.5 both values are truncated: 37.5 to 37 and 4.5 to 4, which gives y
    // = 4, 41, 78 and height 29. A height of 60 leaves 10 for the third cell and 4 for its toggle;
    // a height of 52 leaves 2, and the size stops at 0 instead of going negative.
    const Case cases[] = {
        { "scale 1", 125, 75, 1.0f, { { 3, 3, 119, 19 }, { 3, 28, 119, 19 }, { 3, 53, 119, 19 } } },
        { "scale 1.5: inset 4, cells 37", 125, 111, 1.5f, { { 4, 4, 117, 29 }, { 4, 41, 117, 29 }, { 4, 78, 117, 29 } } },
        { "last cell cut short", 125, 60, 1.0f, { { 3, 3, 119, 19 }, { 3, 28, 119, 19 }, { 3, 53, 119, 4 } } },
        { "last cell thinner than the insets", 125, 52, 1.0f, { { 3, 3, 119, 19 }, { 3, 28, 119, 19 }, { 3, 53, 119, 0 } } },
        { "narrower than the insets", 4, 75, 1.0f, { { 3, 3, 0, 19 }, { 3, 28, 0, 19 }, { 3, 53, 0, 19 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        UiSpec ui;
        // Differs from the default white, so the check below proves that the layout copied the
        // colour to the toggles.
        ui.foregroundColour = 0xff123456;
        bool a = false, b = false, d = false;
        ToggleSet set (makeToggleSet (&a, &b, &d), ui);
        // The scale has to be in place before setSize, which runs the layout that reads it.
        set.scale = c.scale;
        set.setSize (c.width, c.height);

        ASSERT_EQ (set.toggles.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ (set.toggles[i]->getBounds(), c.bounds[i]) << i;
            EXPECT_EQ (set.toggles[i]->colour.getARGB(), 0xff123456u);
            // 16 is the font height of a default UiSpec, so scale 1.5 gives 24.
            EXPECT_FLOAT_EQ (set.toggles[i]->fontHeight, 16.0f * c.scale);
        }
    }
}

TEST (ToggleSetBase, EmptySizeOrNoTogglesLaysOutNothing)
{
    UiSpec ui;
    bool a = false, b = false, d = false;
    for (auto [w, h] : { std::pair { 0, 75 }, std::pair { 125, 0 } })
    {
        // Going from 0 x 0 to a size with one zero side still counts as a resize in JUCE, so
        // resized() runs and has to return without touching the toggles.
        ToggleSet set (makeToggleSet (&a, &b, &d), ui);
        set.setSize (w, h);
        for (const auto& t : set.toggles)
        {
            EXPECT_TRUE (t->getBounds().isEmpty());
            EXPECT_EQ (t->fontHeight, 10.0f); // untouched
        }
    }

    ToggleSet empty (ToggleSetSpec {}, ui);
    // The opposite case: the size is usable but there is nothing to stack.
    empty.setSize (125, 75);
    EXPECT_EQ (empty.getNumChildComponents(), 0);
}

TEST (ToggleSet, BuildsOneToggleperSpecAndReportsEveryClick)
{
    UiSpec ui;
    EditorStandIn editor;
    bool a = false, b = false, d = false;
    auto spec = makeToggleSet (&a, &b, &d);
    ToggleSet set (spec, ui);
    set.addChangeListener (&editor);
    set.setSize (125, 75);

    ASSERT_EQ (set.toggles.size(), 3u);
    EXPECT_EQ (set.toggles[2]->getName(), "High");
    EXPECT_EQ (set.toggles[2]->index, 2);
    EXPECT_EQ (set.spec.name, "Bands");
    EXPECT_EQ (set.spec.toggles[1].target, &b);

    // Every click is pumped on its own, so no two change messages merge and the count matches the
    // clicks exactly.
    click (*set.toggles[1]);
    EXPECT_EQ (editor.messages, 1);
    EXPECT_EQ (states (set), (std::vector<bool> { false, true, false }));

    click (*set.toggles[2]);
    // The second click on toggle 1 turns it off again and leaves toggle 2 alone, as the toggles of
    // this kind of set do not exclude each other.
    click (*set.toggles[1]);
    EXPECT_EQ (editor.messages, 3);
    EXPECT_EQ (states (set), (std::vector<bool> { false, false, true }));

    // A layout leaves the independent states alone.
    set.resized();
    EXPECT_EQ (states (set), (std::vector<bool> { false, false, true }));
}

// ---- radio sets ----

TEST (RadioButtonSet, ClickingAnOptionLeavesItAloneOn)
{
    struct Case
    {
        const char* what;
        int initialTarget;
        int clicked;
        bool expectMessage;
    };
    // The already-on case runs for index 1 and for index 0, whose toggle is the one that carries
    // the radio group id. With a target of 5 no toggle is on at the start, and a click still has
    // to bring the set to a valid option.
    const Case cases[] = {
        { "a later option", 0, 2, true },
        { "an earlier option", 2, 0, true },
        { "the neighbour", 1, 2, true },
        { "the option already on", 1, 1, false },
        { "the first option, already on", 0, 0, false },
        { "after a target outside the options", 5, 1, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        UiSpec ui;
        EditorStandIn editor;
        int target = c.initialTarget;
        auto spec = makeOptions (&target, { "Peak", "RMS", "Both" });
        RadioButtonSet set (spec, ui);
        set.addChangeListener (&editor);
        set.setSize (125, 75);
        // Delivers whatever building and sizing caused, so that the click starts from a quiet set.
        // The assertions after it confirm that building did not alter the target.
        settle (editor, set);
        ASSERT_EQ (target, c.initialTarget);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ (set.toggles[static_cast<size_t> (i)]->getToggleState(), i == c.initialTarget) << i;
        editor.messages = 0;

        click (*set.toggles[static_cast<size_t> (c.clicked)]);
        // Right after a click several toggles can be on, so the states are compared only once the
        // layouts have settled.
        settle (editor, set, &target);

        EXPECT_EQ (target, c.clicked);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (set.toggles[static_cast<size_t> (i)]->getToggleState(), i == c.clicked) << i;
        // Only the presence of messages is checked, because refreshes during the layouts may send
        // more than the click did.
        EXPECT_EQ (editor.messages > 0, c.expectMessage);
    }
}

// A click chooses its option and switches the others off before any layout, so a host
// parameter or an audio block never sees the set with no switch or two switches on; the
// layouts that follow change nothing.
TEST (RadioButtonSet, ClickSwitchesTheOthersOffAtOnce)
{
    SettledRadioSet f ({ "A", "B", "C" });
    auto& set = f.set;
    auto& target = f.target;
    auto& editor = f.editor;

    click (*set.toggles[1]);
    EXPECT_EQ (target, 1);
    EXPECT_EQ (states (set), (std::vector<bool> { false, true, false }));

    for (int layout = 0; layout < 2; ++layout)
    {
        set.resized();
        EXPECT_EQ (states (set), (std::vector<bool> { false, true, false }));
        EXPECT_EQ (target, 1);
    }
    UiTest::pumpMessages();
    EXPECT_EQ (editor.messages, 1);
}

// A toggle switched on from outside (its attachment, for host automation) chooses like a
// click; one switched off chooses nothing, and the chosen one switched off comes back on.
TEST (RadioButtonSet, StateChangesFromTheAttachmentChooseOnlyWhenOn)
{
    SettledRadioSet f ({ "A", "B", "C" });
    auto& set = f.set;
    auto& target = f.target;

    set.toggles[2]->setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (target, 2);
    EXPECT_EQ (states (set), (std::vector<bool> { false, false, true }));

    set.toggles[1]->setToggleState (false, juce::sendNotificationSync); // already off
    set.toggles[2]->setToggleState (false, juce::sendNotificationSync); // the chosen one
    EXPECT_EQ (target, 2);
    EXPECT_EQ (states (set), (std::vector<bool> { false, false, true }));
}

// refreshToggle shows the target without notifying anyone: it runs inside the notification of
// the switch turned on, and the other switches' host parameters follow the target through the
// processor, not through their attachments.
TEST (RadioButtonSet, RefreshShowsTheTargetWithoutNotifying)
{
    struct Recorder : juce::Button::Listener
    {
        void buttonClicked (juce::Button*) override { ++clicks; }
        void buttonStateChanged (juce::Button*) override { ++stateChanges; }
        int clicks = 0;
        int stateChanges = 0;
    };

    SettledRadioSet f ({ "A", "B" });
    auto& set = f.set;
    auto& target = f.target;

    Recorder recorder;
    set.toggles[0]->addListener (&recorder);
    target = 1;
    set.refreshToggle (0);
    EXPECT_EQ (recorder.clicks, 0);
    EXPECT_EQ (recorder.stateChanges, 0);
    EXPECT_FALSE (set.toggles[0]->getToggleState());
    EXPECT_EQ (target, 1);
    set.toggles[0]->removeListener (&recorder);
}

// With no matching index every toggle is already off, so a refresh switches nothing and no handler
// runs that could overwrite the target. The value 3 is the first one past the last option.
TEST (RadioButtonSet, TargetOutsideTheOptionsShowsEveryToggleOff)
{
    UiSpec ui;
    for (int target : { -1, 3, 100 })
    {
        SCOPED_TRACE (target);
        EditorStandIn editor;
        // The set points at this copy, so the loop variable stays intact as the expected value.
        int value = target;
        auto spec = makeOptions (&value, { "A", "B", "C" });
        RadioButtonSet set (spec, ui);
        set.addChangeListener (&editor);
        set.setSize (125, 75);
        settle (editor, set);
        EXPECT_EQ (states (set), (std::vector<bool> { false, false, false }));
        EXPECT_EQ (value, target);
        EXPECT_EQ (editor.messages, 0);
    }
}

// Identifiers 1, 2, 3 ... in the order radio sets are first built in the process; only the
// first toggle of the first set built from a record gets one.
TEST (RadioButtonSet, GroupIdsAreHandedOutOncePerSpec)
{
    UiSpec ui;
    int t1 = 0, t2 = 0, t3 = 0;
    auto first = makeOptions (&t1, { "A", "B", "C" }); // one plug-in instance
    auto second = makeOptions (&t2, { "A", "B", "C" }); // another instance of the same plug-in

    auto setA = std::make_unique<RadioButtonSet> (first, ui);
    auto setB = std::make_unique<RadioButtonSet> (second, ui);
    ASSERT_GT (first.radioGroupId, 0);
    EXPECT_EQ (second.radioGroupId, first.radioGroupId + 1);
    EXPECT_EQ (setA->toggles[0]->getRadioGroupId(), first.radioGroupId);
    EXPECT_EQ (setA->toggles[1]->getRadioGroupId(), 0);
    EXPECT_EQ (setA->toggles[2]->getRadioGroupId(), 0);
    EXPECT_EQ (setB->toggles[0]->getRadioGroupId(), second.radioGroupId);

    // Reopening the editor builds the set again from the same record: no new identifier.
    const int firstId = first.radioGroupId;
    setA.reset();
    RadioButtonSet again (first, ui);
    EXPECT_EQ (first.radioGroupId, firstId);
    for (const auto& t : again.toggles)
        EXPECT_EQ (t->getRadioGroupId(), 0);

    auto third = makeOptions (&t3, { "X" });
    RadioButtonSet setC (third, ui);
    EXPECT_EQ (third.radioGroupId, second.radioGroupId + 1);
}

// ---- the editor's helpers ----

TEST (EditorHelpers, CreateSliderIsNamedAfterItsParameter)
{
    auto slider = Orvo::createSlider ("kg:Low_Mid:Gain");
    EXPECT_EQ (slider->getName(), "kg:Low_Mid:Gain");
}

TEST (EditorHelpers, CreatedSetsAreWiredToTheEditor)
{
    UiSpec ui;
    EditorStandIn editor;
    bool a = false, b = false, d = false;
    int target = 0;
    auto toggleSpec = makeToggleSet (&a, &b, &d);
    auto radioSpec = makeOptions (&target, { "A", "B" });

    auto toggleSet = Orvo::createToggleSet (editor, editor, toggleSpec, ui);
    auto radioSet = Orvo::createRadioButtonSet (editor, editor, radioSpec, ui);

    toggleSpec.name = "changed";
    EXPECT_EQ (toggleSet->spec.name, "Bands"); // its own copy
    EXPECT_EQ (radioSet->spec, &radioSpec); // the record itself

    for (Orvo::ToggleSetBase* set : { static_cast<Orvo::ToggleSetBase*> (toggleSet.get()), static_cast<Orvo::ToggleSetBase*> (radioSet.get()) })
    {
        EXPECT_EQ (set->getParentComponent(), &editor);
        EXPECT_TRUE (set->isVisible());
        EXPECT_EQ (set->findColour (juce::Label::textColourId).getARGB(), 0xffffffffu);
    }
    EXPECT_EQ (toggleSet->getName(), "Bands");
    EXPECT_EQ (toggleSet->getTitle(), "Bands");
    EXPECT_EQ (radioSet->getName(), "Mode");
    EXPECT_EQ (radioSet->getTitle(), "Mode");

    toggleSet->setSize (125, 75);
    radioSet->setSize (125, 50);
    click (*toggleSet->toggles[0]);
    click (*radioSet->toggles[1]);
    EXPECT_EQ (editor.messages, 2);
    EXPECT_EQ (target, 1);
}

// Each set: a gap of trunc (scaled margin), a label band of trunc (labelHeight x s), then
// trunc (toggles x toggleHeight x s) for the set; radio sets first, then toggle sets, on one area.
TEST (EditorHelpers, LayoutSetsStacksLabelsAndSetsFromTheTop)
{
    struct Case
    {
        const char* what;
        juce::Rectangle<int> area;
        float scale;
        float scaledMargin;
        juce::Rectangle<int> radioLabel, radioSet, toggleLabel, toggleSet, areaLeft;
    };
    const Case cases[] = {
        { "scale 1", { 0, 0, 125, 400 }, 1.0f, 10.0f, { 0, 10, 125, 20 }, { 0, 30, 125, 50 }, { 0, 90, 125, 20 }, { 0, 110, 125, 75 }, { 0, 185, 125, 215 } },
        { "scale 1.5", { 5, 0, 125, 400 }, 1.5f, 15.0f, { 5, 15, 125, 30 }, { 5, 45, 125, 75 }, { 5, 135, 125, 30 }, { 5, 165, 125, 112 }, { 5, 277, 125, 123 } },
        { "area too short", { 0, 0, 125, 50 }, 1.0f, 10.0f, { 0, 10, 125, 20 }, { 0, 30, 125, 20 }, { 0, 50, 125, 0 }, { 0, 50, 125, 0 }, { 0, 50, 125, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        UiSpec ui;
        EditorStandIn editor;
        bool a = false, b = false, d = false;
        int target = 0;
        auto toggleSpec = makeToggleSet (&a, &b, &d);
        auto radioSpec = makeOptions (&target, { "A", "B" });

        std::vector<std::unique_ptr<RadioButtonSet>> radioSets;
        std::vector<std::unique_ptr<ToggleSet>> toggleSets;
        std::vector<std::unique_ptr<juce::Label>> radioLabels, toggleLabels;
        radioSets.push_back (Orvo::createRadioButtonSet (editor, editor, radioSpec, ui));
        toggleSets.push_back (Orvo::createToggleSet (editor, editor, toggleSpec, ui));
        radioLabels.push_back (std::make_unique<juce::Label>());
        toggleLabels.push_back (std::make_unique<juce::Label>());

        auto area = c.area;
        Orvo::layoutSets (area, 1, radioLabels, radioSets, ui, c.scale, c.scaledMargin);
        Orvo::layoutSets (area, 1, toggleLabels, toggleSets, ui, c.scale, c.scaledMargin);

        EXPECT_EQ (radioLabels[0]->getBounds(), c.radioLabel);
        EXPECT_EQ (radioSets[0]->getBounds(), c.radioSet);
        EXPECT_EQ (toggleLabels[0]->getBounds(), c.toggleLabel);
        EXPECT_EQ (toggleSets[0]->getBounds(), c.toggleSet);
        EXPECT_EQ (area, c.areaLeft);
        EXPECT_FLOAT_EQ (radioLabels[0]->getFont().getHeight(), 16.0f * c.scale);
        EXPECT_FLOAT_EQ (toggleLabels[0]->getFont().getHeight(), 16.0f * c.scale);
        EXPECT_EQ (radioSets[0]->scale, c.scale);
        EXPECT_EQ (toggleSets[0]->scale, c.scale);
    }
}

// A layout that leaves a set's size as it was still restacks it: colours and fonts follow.
TEST (EditorHelpers, LayoutSetsRefreshesSetsOfUnchangedSize)
{
    UiSpec ui;
    EditorStandIn editor;
    bool a = false, b = false, d = false;
    auto spec = makeToggleSet (&a, &b, &d);
    std::vector<std::unique_ptr<ToggleSet>> sets;
    std::vector<std::unique_ptr<juce::Label>> labels;
    sets.push_back (Orvo::createToggleSet (editor, editor, spec, ui));
    labels.push_back (std::make_unique<juce::Label>());

    auto area = juce::Rectangle<int> (0, 0, 125, 400);
    Orvo::layoutSets (area, 1, labels, sets, ui, 1.0f, 10.0f);
    ASSERT_EQ (sets[0]->toggles[0]->colour.getARGB(), 0xffffffffu);

    // Changed after the set was built, so the new values can reach the toggles only through the
    // next layout.
    ui.foregroundColour = 0xff000000;
    ui.fontHeight = 12.0f;
    // The first call consumed the area. Restoring it gives the set the same bounds as before, for
    // which JUCE does not call resized() on its own.
    area = juce::Rectangle<int> (0, 0, 125, 400);
    Orvo::layoutSets (area, 1, labels, sets, ui, 1.0f, 10.0f);
    for (const auto& t : sets[0]->toggles)
    {
        EXPECT_EQ (t->colour.getARGB(), 0xff000000u);
        EXPECT_FLOAT_EQ (t->fontHeight, 12.0f);
    }
    EXPECT_FLOAT_EQ (labels[0]->getFont().getHeight(), 12.0f);
}
