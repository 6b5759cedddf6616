/*
 * Computes the editor's geometry by cutting one rectangle into pieces. EditorLayout::compute sets
 * the scaled fonts and margin, then a Placer takes the title bar off the top and hands the
 * remaining body by reference from part to part, so each step sees only what the earlier ones left
 * and their order decides the arrangement. EditorLayout::baseSize works the other way: it adds up
 * the parts' declared sizes at scale 1 to get a window size. The two share gridShape and the text
 * and meter width helpers, so a size changed in one has to be checked against the other.
 */
#include "Layout.h"

#include "framework/Parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

namespace Orvo
{

// Tries every row count and keeps the shape with the fewest cells. The result's x holds the rows
// and y the columns. For 7 knobs within 3 x 4, one row would need 7 columns and is rejected, 2 x 4
// has 8 cells and 3 x 3 has 9, so 2 x 4 wins. Without knobs the result is 1 x 0.
juce::Point<int> gridShape (int n, int maxRows, int maxColumns)
{
    if (n > maxRows * maxColumns)
        return {};

    const auto count = static_cast<unsigned> (n);
    unsigned bestRows = 1;
    unsigned bestColumns = count;
    unsigned bestProduct = std::numeric_limits<unsigned>::max();
    for (unsigned r = 1; r <= static_cast<unsigned> (std::max (maxRows, 0)); ++r)
    {
        // Division rounding up: 7 knobs in 2 rows give (7 - 1 + 2) / 2 = 4 columns.
        const unsigned c = (count - 1 + r) / r;
        // The strict comparison keeps the earlier shape on a tie, so 4 knobs stay 1 x 4 rather
        // than becoming 2 x 2 when four columns are allowed.
        if (c <= static_cast<unsigned> (maxColumns) && r * c < bestProduct)
        {
            bestRows = r;
            bestColumns = c;
            bestProduct = r * c;
        }
    }
    return { static_cast<int> (bestRows), static_cast<int> (bestColumns) };
}

void warnOfBadGrid (int n, int maxRows, int maxColumns)
{
    // The box is asynchronous, so the caller goes on at once and does not wait for the user to
    // close it.
    if (n > maxRows * maxColumns)
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Bad Grid Layout",
                                                gridWarningText (maxRows * maxColumns));
}

void chooseGrid (int n, int& rows, int& columns, int maxRows, int maxColumns)
{
    if (n > maxRows * maxColumns)
    {
        warnOfBadGrid (n, maxRows, maxColumns);
        return;
    }
    const auto shape = gridShape (n, maxRows, maxColumns);
    rows = shape.x;
    columns = shape.y;
}

juce::String gridWarningText (int maxKnobs)
{
    return "Too many parameters. Max is " + juce::String (maxKnobs) + ".";
}

void fitTitleBar (int available, std::array<int, 3>& labelWidths, std::array<int, 3>& boxWidths)
{
    // A negative width counts as no room, so the shares below cannot turn negative. With 100
    // pixels of labels and 200 of boxes, 250 available leaves the labels 50, half of each; 100
    // available removes the labels and halves each box.
    available = std::max (available, 0);
    const auto labels = std::accumulate (labelWidths.begin(), labelWidths.end(), std::int64_t { 0 });
    const auto boxes = std::accumulate (boxWidths.begin(), boxWidths.end(), std::int64_t { 0 });
    if (labels + boxes <= available)
        return;

    // Shares `room` among the widths in proportion, rounding down.
    auto share = [] (std::array<int, 3>& widths, std::int64_t total, std::int64_t room)
    {
        // The product is formed in 64 bits because width times room can exceed an int. Rounding
        // down keeps the sum of the shares within the room, at the cost of a pixel or two left
        // over.
        for (auto& w : widths)
            w = total > 0 ? static_cast<int> (static_cast<std::int64_t> (w) * room / total) : 0;
    };

    if (boxes <= available)
    {
        share (labelWidths, labels, available - boxes);
        return;
    }
    labelWidths.fill (0);
    share (boxWidths, boxes, available);
}

float naturalTextWidth (const juce::String& text)
{
    juce::AttributedString s;
    s.setText (text);
    juce::TextLayout layout;
    // An unlimited line width keeps the text from wrapping, so the layout's width is that of the
    // whole text.
    layout.createLayout (s, std::numeric_limits<float>::max());
    return layout.getWidth();
}

SetPlace placeSet (juce::Rectangle<int>& area, size_t toggleCount, const UiSpec& ui, float scale, float scaledMargin)
{
    SetPlace place;
    area.removeFromTop (static_cast<int> (scaledMargin));
    place.label = area.removeFromTop (static_cast<int> (ui.labelHeight * scale));
    // The whole stack is scaled before it is cut to an integer, so rounding does not add up per
    // toggle: 3 toggles of 25 at scale 0.75 get 56 pixels, where three separately rounded bands
    // would get 54. In a column that is too short, removeFromTop gives only what is left.
    place.set = area.removeFromTop (static_cast<int> (static_cast<float> (toggleCount) * ui.toggleHeight * scale));
    return place;
}

juce::String nameLabelText (std::string name)
{
    std::replace (name.begin(), name.end(), '_', ' ');
    return name;
}

namespace
{
    int maxKnobsPerGroup (const Plugin& p)
    {
        // Stays 0 when there are no groups, which also keeps knobGroups from splitting.
        size_t m = 0;
        for (const auto& g : p.knobGroups)
            m = std::max (m, g.knobs.size());
        return static_cast<int> (m);
    }

    // The widest text of an option list and the list's name, at their natural widths.
    float widestOption (const OptionsSpec& options)
    {
        // Only the option texts are measured here, and an empty list gives 0. Callers add the
        // width of the list's name themselves.
        float widest = 0.0f;
        for (const auto& text : options.options)
            widest = std::max (widest, naturalTextWidth (text));
        return widest;
    }

    // Width the title bar needs at scale 1 to show every label, box and the title whole:
    // as the layout places them at scale 1, with a pixel per rounding to spare.
    float titleBarWidth (const UiSpec& u, const std::vector<OptionsSpec>& options, const LayoutFlags& flags)
    {
        if (! u.showTitleBar)
            return 0.0f;

        const size_t count = std::min (options.size(), size_t { 3 });
        // The two fours are the inset on either side of the bar, the same inset that
        // Placer::titleBar applies.
        float width = 2.0f * 4.0f;
        // The 50 is the extra box width that titleBar adds to the widest text. The 2 covers its
        // two roundings: a name of 40.6 and a widest text of 60.3 become 40 and 110 there, so
        // 150.9 + 2 is enough.
        for (size_t k = 0; k < count; ++k)
            width += naturalTextWidth (options[k].name) + widestOption (options[k]) + 50.0f + 2.0f;
        const juce::Font titleFont (u.fontHeight, juce::Font::italic);
        return width + titleFont.getStringWidthFloat (flags.title) + static_cast<float> (flags.labelBorder) + 2.0f;
    }

    // Places the parts of a layout one after the other, each taking its share of the body.
    class Placer
    {
    public:
        // Holds references to all its arguments, so they must outlive it. The steps below also
        // read result.scaledMargin, which has to be set before the first of them runs.
        Placer (const Plugin& plugin, const std::vector<OptionsSpec>& titleBarOptions, const LayoutFlags& layoutFlags, EditorLayout& result)
            : p (plugin),
              u (plugin.uiSpec),
              options (titleBarOptions),
              flags (layoutFlags),
              s (layoutFlags.scale),
              out (result)
        {
        }

        juce::Rectangle<int> titleBar (int width, int height)
        {
            if (! u.showTitleBar)
                return { 0, 0, width, height };

            auto& t = out.titleBar;
            // In a window shorter than the bar, the bar takes the full height and the returned
            // body has height 0.
            const int barHeight = std::min (height, scaled (u.titleBarHeight));
            t.shown = true;
            t.bar = { 0, 0, width, barHeight };
            auto inner = t.bar.reduced (static_cast<int> (s * 4.0f));

            // The place arrays have three slots, so further options are left out.
            t.count = std::min (options.size(), size_t { 3 });
            t.labelFontHeight = u.fontHeight * s * EditorLayout::titleBarFontRatio;
            std::array<int, 3> labelWidths {};
            std::array<int, 3> boxWidths {};
            for (size_t k = 0; k < t.count; ++k)
            {
                labelWidths[k] = static_cast<int> (s * naturalTextWidth (options[k].name));
                boxWidths[k] = static_cast<int> (s * (widestOption (options[k]) + 50.0f));
            }
            // The widths must be final before the bar is cut up. Labels and boxes then alternate
            // from the left, and the title gets whatever remains, possibly nothing.
            fitTitleBar (inner.getWidth(), labelWidths, boxWidths);
            for (size_t k = 0; k < t.count; ++k)
            {
                t.labels[k] = inner.removeFromLeft (labelWidths[k]);
                t.boxes[k] = inner.removeFromLeft (boxWidths[k]);
            }
            t.title = inner;
            t.titleFontHeight = u.fontHeight * s;
            return { 0, barHeight, width, height - barHeight };
        }

        void meterColumn (juce::Rectangle<int>& body)
        {
            if (! u.showMeters || p.meters.empty())
                return;

            // baseSize ignores the mono flag, so at an unchanged window size the width freed by
            // narrower meters goes to the parts placed afterwards.
            const int units = flags.mono ? 1 : 2;
            out.metersShown = true;
            out.meters = body.removeFromLeft (static_cast<int> (EditorLayout::meterColumnWidth (p, units) * s));
            out.meterFontHeight = s * u.fontHeight * 0.9f;
            out.frames.push_back (out.meters);
        }

        void setColumn (juce::Rectangle<int>& body)
        {
            if (p.radioSets.empty() && p.toggleSets.empty())
                return;

            auto column = body.removeFromRight (scaled (u.setColumnWidth));
            // The frame is recorded before the left inset is cut, so it encloses the gap as well
            // as the sets.
            out.frames.push_back (column);
            column.removeFromLeft (static_cast<int> (s * 7.0f));

            out.setFontHeight = u.fontHeight * s;
            // Both loops cut from the same column, which stacks the toggle sets below the radio
            // sets.
            for (const auto& set : p.radioSets)
                out.radioSets.push_back (placeSet (column, set.options.size(), u, s, out.scaledMargin));
            for (const auto& set : p.toggleSets)
                out.toggleSets.push_back (placeSet (column, set.toggles.size(), u, s, out.scaledMargin));
        }

        void optionRow (juce::Rectangle<int>& body)
        {
            // Options and toggles share one row of equal cells, options first. The check for zero
            // also protects the division below.
            const auto cells = p.options.size() + p.toggles.size();
            if (cells == 0)
                return;

            auto row = body.removeFromBottom (scaled (u.optionRowHeight));
            out.frames.push_back (row);
            // Integer division leaves the remainder unused at the right end: 400 pixels for 3
            // cells give 133 each and 1 left over.
            const int cellWidth = row.getWidth() / static_cast<int> (cells);
            const int mi = static_cast<int> (out.scaledMargin);
            for (const auto& option : p.options)
            {
                OptionPlace place;
                auto cell = row.removeFromLeft (cellWidth);
                place.fontHeight = u.fontHeight * 0.8f * s;
                if (option.flag)
                {
                    // No label beside the box: the name goes above it, so the list can be told apart.
                    place.label = cell.removeFromTop (static_cast<int> (u.labelHeight * 0.8f * s));
                    place.box = cell;
                }
                else
                {
                    place.label = cell.removeFromLeft (cellWidth / 2).reduced (mi);
                    place.box = cell.reduced (mi);
                }
                out.options.push_back (place);
            }
            out.toggleFontHeight = u.fontHeight * s;
            for (size_t i = 0; i < p.toggles.size(); ++i)
                out.toggles.push_back (row.removeFromLeft (cellWidth).reduced (mi));
        }

        void knobRow (juce::Rectangle<int>& body)
        {
            if (! u.showKnobRow || p.rowKnobs.empty())
                return;

            auto row = body.removeFromBottom (scaled (u.knobRowHeight));
            out.frames.push_back (row);
            auto inner = row.reduced (static_cast<int> (out.scaledMargin));
            // Widths are settled for the whole row before any cell is cut, since widening one cell
            // uses up room the others might have taken.
            const auto widths = rowCellWidths (inner.getWidth());
            for (size_t i = 0; i < p.rowKnobs.size(); ++i)
            {
                auto cell = inner.removeFromLeft (widths[i]);
                KnobPlace place;
                place.label = cell.removeFromTop (static_cast<int> (s * u.labelHeight));
                place.slider = cell;
                place.fontHeight = u.fontHeight * s;
                place.textBoxWidth = static_cast<int> (s * 80.0f);
                place.textBoxHeight = static_cast<int> (s * u.labelHeight);
                // A hidden knob still takes up its cell, so hiding it does not move its
                // neighbours.
                place.visible = p.rowKnobs[i].visible;
                out.rowKnobs.push_back (place);
            }
        }

        void knobGroups (juce::Rectangle<int>& body)
        {
            // The fullest group decides for all of them, so every group is laid out in the same
            // number of columns.
            const bool split = maxKnobsPerGroup (p) > u.groupSplitCount;
            for (const auto& group : p.knobGroups)
            {
                auto column = body.removeFromLeft (scaled (u.groupWidth));
                out.frames.push_back (column);

                const int gm = static_cast<int> (u.groupMargin * s);
                const int hm = static_cast<int> (u.groupMargin * 0.5f * s);
                column.removeFromLeft (gm);
                column.removeFromRight (gm);
                column.removeFromBottom (gm);
                column.removeFromTop (hm);

                GroupPlace place;
                place.label = column.removeFromTop (static_cast<int> (u.labelHeight * s));
                place.fontHeight = u.fontHeight * s;
                // groupColumn writes by knob index, so all the slots must exist before it is
                // called.
                place.knobs.resize (group.knobs.size());
                if (split)
                {
                    auto left = column.removeFromLeft (static_cast<int> ((u.groupColumnWidth - u.groupMargin) * s));
                    left.removeFromRight (hm);
                    auto right = column;
                    right.removeFromLeft (hm);
                    right.removeFromTop (static_cast<int> (u.groupSecondColumnOffset * s));
                    // The knobs alternate between the columns: 0, 2, 4 on the left and 1, 3, 5 on
                    // the right, with the right column starting lower by the declared offset.
                    groupColumn (left, group, place, 2, 0);
                    groupColumn (right, group, place, 2, 1);
                }
                else
                {
                    groupColumn (column, group, place, 1, 0);
                }
                out.groups.push_back (std::move (place));
            }
        }

        void knobGrid (juce::Rectangle<int>& body)
        {
            if (p.gridKnobs.empty())
                return;

            const auto shape = gridShape (static_cast<int> (p.gridKnobs.size()), u.gridMaxRows, u.gridMaxColumns);
            const int rows = shape.x;
            const int columns = shape.y;
            // The frame is recorded even when there are more knobs than the grid allows. gridShape
            // then returns 0 x 0, and the check below leaves the frame empty and avoids dividing
            // by zero.
            out.frames.push_back (body);
            if (rows < 1 || columns < 1)
                return;

            const int cellWidth = body.getWidth() / columns;
            // Rows shrink to fit a short body but do not stretch in a tall one, where the space
            // below the grid stays free.
            const int cellHeight = std::min (static_cast<int> (u.knobHeight * s), body.getHeight() / rows);
            const int rowInset = static_cast<int> (s * 10.0f);
            const int sliderInset = static_cast<int> (s * out.scaledMargin);
            const int labelHeight = static_cast<int> (s * u.labelHeight);

            size_t index = 0;
            for (int r = 0; r < rows && index < p.gridKnobs.size(); ++r)
            {
                auto row = body.removeFromTop (cellHeight);
                row.removeFromTop (rowInset);
                row.removeFromBottom (rowInset);
                // The index runs on across rows, so the grid fills left to right and top to
                // bottom, and only the last knobs' row can be short.
                for (int c = 0; c < columns && index < p.gridKnobs.size(); ++c, ++index)
                {
                    auto cell = row.removeFromLeft (cellWidth);
                    KnobPlace place;
                    place.label = cell.removeFromTop (labelHeight);
                    cell.removeFromLeft (sliderInset);
                    cell.removeFromRight (sliderInset);
                    place.slider = cell;
                    place.fontHeight = u.fontHeight * s;
                    place.textBoxWidth = static_cast<int> (s * u.knobWidth);
                    place.textBoxHeight = labelHeight;
                    place.visible = p.gridKnobs[index].visible;
                    out.gridKnobs.push_back (place);
                }
            }
        }

    private:
        int scaled (float size) const { return static_cast<int> (size * s); }

        // Each row knob's cell width in a row of `available` pixels.
        std::vector<int> rowCellWidths (int available) const
        {
            const int cell = static_cast<int> (s * u.rowKnobWidth);
            std::vector<int> widths (p.rowKnobs.size(), cell);
            // Goes negative when the cells already overfill the row. No cell can grow then,
            // because grow is capped by this value.
            int spare = available - cell * static_cast<int> (widths.size());

            // A label squeezes its text to 70 % at most and cuts what is still too wide; such a
            // name at scale 1 widens its cell to the name's full width, at every scale alike, as
            // far as the row has room to spare.
            const juce::Font font (u.fontHeight, juce::Font::plain);
            const float border = static_cast<float> (flags.labelBorder);
            for (size_t i = 0; i < widths.size(); ++i)
            {
                const float text = font.getStringWidthFloat (nameLabelText (replaceBlanks (p.rowKnobs[i].name)));
                // Compared at scale 1 so that the same names are widened at every scale. With a
                // cell of 80, a border of 10 and a minimum factor of 0.7, a text of 120 still
                // needs 84, more than the 70 available, and asks for 131.
                if (text * juce::Font::getDefaultMinimumHorizontalScaleFactor() < u.rowKnobWidth - border)
                    continue;
                const int wanted = static_cast<int> (s * (std::ceil (text) + border + 1.0f));
                // Spare room goes out from left to right: if 30 pixels remain and a cell wants 51
                // more, it gets 30 and later cells get none.
                const int grow = std::min (spare, wanted - cell);
                if (grow > 0)
                {
                    widths[i] += grow;
                    spare -= grow;
                }
            }
            return widths;
        }

        void groupColumn (juce::Rectangle<int> column, const KnobGroupSpec& group, GroupPlace& place, size_t stride, size_t first) const
        {
            // The column is a copy, so the caller's rectangle is untouched. Stride and first
            // select which knobs belong here, and results go into the slots of their original
            // index, which lets two calls fill one group.
            for (size_t k = first; k < group.knobs.size(); k += stride)
            {
                column.removeFromTop (static_cast<int> (u.groupMargin * s));
                auto cell = column.removeFromTop (static_cast<int> (u.groupKnobHeight * s));
                auto& knob = place.knobs[k];
                knob.label = cell.removeFromTop (static_cast<int> (u.labelHeight * s));
                knob.slider = cell;
                knob.fontHeight = u.fontHeight * s;
                knob.textBoxWidth = column.getWidth();
                knob.textBoxHeight = static_cast<int> (u.labelHeight * s);
                knob.visible = group.knobs[k].visible;
            }
        }

        const Plugin& p;
        const UiSpec& u;
        const std::vector<OptionsSpec>& options;
        const LayoutFlags& flags;
        const float s;
        EditorLayout& out;
    };
} // namespace

float meterColumnWidth (size_t meters, size_t scales, int unitsPerMeter, float meterWidth)
{
    if (meters == 0)
        return 0.0f;

    // Each scale adds one unit regardless of the units per meter: 2 meters with 1 scale take 5
    // units in stereo and 3 in mono.
    const int units = unitsPerMeter * static_cast<int> (meters) + static_cast<int> (scales);
    return static_cast<float> (units) * meterWidth;
}

float EditorLayout::meterColumnWidth (const Plugin& plugin, int unitsPerMeter)
{
    const auto scales = std::count_if (plugin.meters.begin(), plugin.meters.end(), [] (const MeterSpec& m)
                                       { return m.hasScale; });
    // The qualification is needed because the member of the same name hides the free function
    // inside this class.
    return Orvo::meterColumnWidth (plugin.meters.size(), static_cast<size_t> (scales), unitsPerMeter, plugin.uiSpec.meterWidth);
}

namespace
{
    // The window is sized for stereo meters, as they show before any input is seen.
    constexpr int stereoUnits = 2;

    // The widest of the grid, the knob row and the groups, beside the meters and the sets;
    // at least the title bar's width.
    int baseWidth (const Plugin& p, const std::vector<OptionsSpec>& titleBarOptions, const LayoutFlags& flags, int columns)
    {
        const auto& u = p.uiSpec;
        const float meterPart = u.showMeters ? EditorLayout::meterColumnWidth (p, stereoUnits) : 0.0f;
        const float setPart = (! p.radioSets.empty() || ! p.toggleSets.empty()) ? u.setColumnWidth : 0.0f;
        const float grid = static_cast<float> (columns) * u.knobWidth;
        // The knob row's margins count 10 each, not the declared margin (the same by default).
        const float row = static_cast<float> (p.rowKnobs.size()) * u.rowKnobWidth + 2.0f * 10.0f;
        const float groups = static_cast<float> (p.knobGroups.size()) * u.groupWidth + 2.0f * u.groupMargin;
        // The title bar spans the whole window, so its width is compared with the total including
        // meters and sets, not with the middle part alone.
        return static_cast<int> (std::max (std::max ({ grid, row, groups }) + meterPart + setPart,
                                           titleBarWidth (u, titleBarOptions, flags)));
    }

    // The title bar, the grid's rows and the rows below it; at least a group's column and the
    // meter column.
    int baseHeight (const Plugin& p, int rows)
    {
        const auto& u = p.uiSpec;
        const float grid = static_cast<float> (rows) * u.knobHeight;
        float h = (u.showTitleBar ? u.titleBarHeight : 0.0f) + grid;
        if (! p.rowKnobs.empty())
            h += u.knobRowHeight;
        if (! p.options.empty() || ! p.toggles.empty())
            h += u.optionRowHeight;
        if (! p.knobGroups.empty())
        {
            h += u.labelHeight;
            const int m = maxKnobsPerGroup (p);
            // Rounds up because the left column takes the odd knob: 7 knobs in a split group need
            // 4 rows.
            const int k = m > u.groupSplitCount ? (m + 1) / 2 : m;
            const float column = u.labelHeight + static_cast<float> (k) * (u.groupMargin + u.groupKnobHeight) + 2.0f * u.groupMargin;
            // The groups stand beside the grid, so only the height they need beyond it is added: a
            // column of 260 next to a grid of 200 adds 60.
            if (grid < column)
                h += column - grid;
        }
        if (u.showMeters && ! p.meters.empty())
        {
            // A meter's margin and segment pitch at its preferred width, as it draws them.
            const float w = u.meterWidth;
            // The meter width cancels out here, giving a margin of 10 and a pitch of 25. With 20
            // segments and a label height of 20, the column is 2 x 20 + 22 x 25 + 10 = 600.
            const float margin = w * 10.0f / u.meterWidth;
            const float segmentPitch = w * 15.0f / u.meterWidth + margin;
            const float column = static_cast<float> (stereoUnits) * u.labelHeight
                                 + static_cast<float> (u.meterSegments + 2) * segmentPitch + margin;
            h = std::max (h, column);
        }
        return static_cast<int> (h);
    }
} // namespace

juce::Point<int> EditorLayout::baseSize (const Plugin& p, const std::vector<OptionsSpec>& titleBarOptions, const LayoutFlags& flags)
{
    const auto& u = p.uiSpec;
    // The scale in the flags is not applied, since the result is for scale 1. The shape's columns
    // feed the width and its rows the height.
    const auto shape = gridShape (static_cast<int> (p.gridKnobs.size()), u.gridMaxRows, u.gridMaxColumns);
    return { baseWidth (p, titleBarOptions, flags, shape.y), baseHeight (p, shape.x) };
}

EditorLayout EditorLayout::compute (const Plugin& plugin, const std::vector<OptionsSpec>& titleBarOptions,
                                    const LayoutFlags& flags, int width, int height)
{
    const auto& u = plugin.uiSpec;
    const float s = flags.scale;
    EditorLayout out;
    out.scale = s;
    out.knobFontHeight = u.fontHeight * s;
    out.knobLineWidth = s;
    out.titleBarFontHeight = u.fontHeight * s * titleBarFontRatio;
    out.titleBarLineWidth = titleBarFontRatio * s;
    // Must be set before the Placer's steps run, because they read it from the result.
    out.scaledMargin = u.margin * s;

    Placer place (plugin, titleBarOptions, flags, out);
    auto body = place.titleBar (width, height).reduced (static_cast<int> (out.scaledMargin));
    // Meters and sets are cut first and so run the full height of the body, with the rows spanning
    // only the width between them. The option row is cut from the bottom before the knob row,
    // which puts it lowest. The grid comes last and takes what is left.
    place.meterColumn (body);
    place.setColumn (body);
    place.optionRow (body);
    place.knobRow (body);
    place.knobGroups (body);
    place.knobGrid (body);
    return out;
}

} // namespace Orvo
