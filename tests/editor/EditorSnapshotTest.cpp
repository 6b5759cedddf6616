// Opens every plug-in's editor in a real window, as a host shows it, and writes a PNG of it
// into the build folder at 100, 150 and 200 % in the light and the dark theme. Needs a
// display (CI runs the tests under xvfb-run).
#include "EditorTestSupport.h"
#include "support/AllPlugins.h"

#include <gtest/gtest.h>

#include <cmath>

#ifndef ORVO_SNAPSHOT_DIR
    #define ORVO_SNAPSHOT_DIR "snapshots"
#endif

using namespace EditorTest;

namespace
{
// Runs a -6 dB 1 kHz sine through the processor in 10 ms blocks, letting the editor's timer
// tick between them, so that the meters show what a playing host would.
template <typename P>
void play (OvPluginAudioProcessor<P>& processor, int blocks)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;
    // The sine goes to channels 0 and 1, so the processor must have at least two inputs; further
    // ones stay silent.
    const int channels = processor.getTotalNumInputChannels();
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        for (int k = 0; k < blockSize; ++k)
        {
            // Time runs on across blocks, so the sine has no phase jump: block 1 starts at 480 /
            // 48000 = 0.01 s, after ten whole cycles.
            const auto t = static_cast<double> (b * blockSize + k) / rate;
            const auto x = static_cast<float> (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t));
            buffer.setSample (0, k, x);
            buffer.setSample (1, k, x);
        }
        {
            // The inner scope releases the lock before messages are pumped, so editor callbacks
            // run between blocks, not under the processing lock.
            const juce::ScopedLock lock (processor.getCallbackLock());
            processor.processBlock (buffer, midi);
        }
        pumpMessages (10);
    }
}

// At scale index 2 (100 %) in the light theme the picture is <name>.png; otherwise
// <name>-<percent>[-dark].png.
template <typename P>
void snapshot (int scaleIndex, bool dark)
{
    const juce::String name (P::pluginName);
    auto processor = std::make_unique<OvPluginAudioProcessor<P>>();
    auto choose = [&] (const char* id, float value)
    {
        auto& parameter = *processor->valueTreeState.getParameter (id);
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    };
    choose ("UI_Scale", static_cast<float> (scaleIndex));
    choose ("Theme", dark ? 1.0f : 0.0f);
    const float scale = 0.5f + 0.25f * static_cast<float> (scaleIndex);
    const juce::String fileName = scaleIndex == 2 && ! dark ? name : name + "-" + juce::String (juce::roundToInt (scale * 100.0f)) + (dark ? "-dark" : "");
    processor->prepareToPlay (48000.0, 480);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    ASSERT_NE (editor, nullptr);

    juce::DocumentWindow window (name, juce::Colours::black, juce::DocumentWindow::closeButton, true);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (editor.get(), true);
    window.setVisible (true);
    play (*processor, 30);

    ASSERT_NE (window.getPeer(), nullptr) << name;
    EXPECT_TRUE (editor->isShowing()) << name;
    EXPECT_EQ (editor->getWidth(), static_cast<int> (static_cast<float> (dynamic_cast<OvPluginAudioProcessorEditor&> (*editor).baseWidth) * scale)) << name;

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const auto file = juce::File (ORVO_SNAPSHOT_DIR).getChildFile (fileName + ".png");
    // Tests in other processes may create the folder at the same moment.
    const auto folder = file.getParentDirectory();
    ASSERT_TRUE (folder.createDirectory().wasOk() || folder.isDirectory()) << file.getFullPathName();
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
        juce::PNGImageFormat png;
        ASSERT_TRUE (png.writeImageToStream (image, out)) << name;
    }

    const auto written = juce::ImageFileFormat::loadFrom (file);
    EXPECT_EQ (written.getWidth(), editor->getWidth()) << name;
    EXPECT_EQ (written.getHeight(), editor->getHeight()) << name;

    window.clearContentComponent();
    editor.reset();
}
} // namespace

template <typename P>
class EditorSnapshot : public testing::Test
{
};

TYPED_TEST_SUITE (EditorSnapshot, OrvoTest::AllPlugins, OrvoTest::PluginTypeName);

TYPED_TEST (EditorSnapshot, OpensInAWindowAndWritesItsPicture)
{
    if (! UiTest::haveDisplay())
        GTEST_SKIP() << "a real window needs a display";
    for (const bool dark : { false, true })
        for (const int scaleIndex : { 2, 4, 6 }) // 100, 150, 200 %
            snapshot<TypeParam> (scaleIndex, dark);
}
