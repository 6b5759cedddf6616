// The strip at the top of every editor: the framework's three choices, each a label and a
// box bound to its host parameter, and the plug-in's title.
#pragma once

#include "editor/Layout.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace Orvo
{

class TitleBar final : public juce::Component
    , public juce::ComboBox::Listener
{
public:
    // The choices in the order of the framework's options.
    enum Role : size_t
    {
        scale,
        theme,
        oversampling,
        roles
    };

    static constexpr juce::uint32 colour = 0xff555555;

    // One choice per framework option, up to three; boxes drawn by boxLook.
    TitleBar (juce::AudioProcessorValueTreeState& state, const std::vector<OptionsSpec>& options, juce::LookAndFeel& boxLook,
              const juce::String& titleText);
    ~TitleBar() override;

    bool has (size_t role) const { return role < choices.size(); }
    size_t size() const { return choices.size(); }
    juce::ComboBox& box (size_t role) { return choices.at (role)->box; }
    juce::Label& label (size_t role) { return choices.at (role)->label; }

    // Each box to its parameter's choice, without notification. An attachment built off the
    // message thread moves its box only later, and the editor's construction applies the
    // boxes' choices at once.
    void showParameterChoices();

    // The choices that arrived through the boxes since the last call. A box may change inside
    // a host parameter's notification, which must not wait for a resize or a layout: the
    // editor serves them on its next tick.
    std::array<bool, roles> takeChoices() { return std::exchange (pending, {}); }

    // The bar's bounds and its children's from a layout.
    void place (const TitleBarPlaces& places);

    void paint (juce::Graphics& g) override;
    void comboBoxChanged (juce::ComboBox* box) override;

    juce::Label title;

private:
    struct Choice
    {
        juce::ComboBox box;
        juce::Label label;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;
    };

    juce::AudioProcessorValueTreeState& state;
    const std::vector<OptionsSpec>& options;
    std::vector<std::unique_ptr<Choice>> choices;
    std::array<bool, roles> pending {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TitleBar)
};

} // namespace Orvo
