// Opens every plug-in's editor in a real window, as a host shows it, and writes a PNG of it
// at 100 % into the build folder. Needs a display (CI runs the tests under xvfb-run).
#include "EditorTestSupport.h"

#include "plugins/Amplet/Amplet.h"
#include "plugins/Holdrin/Holdrin.h"
#include "plugins/Cantoro/Cantoro.h"
#include "plugins/Ferrolo/Ferrolo.h"
#include "plugins/Gaugra/Gaugra.h"
#include "plugins/Lispara/Lispara.h"
#include "plugins/Morphiq/Morphiq.h"
#include "plugins/Sibilo/Sibilo.h"
#include "plugins/Sievra/Sievra.h"
#include "plugins/Squamer/Squamer.h"
#include "plugins/Tonalis/Tonalis.h"
#include "plugins/Trisectra/Trisectra.h"
#include "plugins/Voltaro/Voltaro.h"

#include <gtest/gtest.h>

#include <cmath>

#ifndef ORVO_SNAPSHOT_DIR
// Fallback for a build that defines no ORVO_SNAPSHOT_DIR; being relative, it depends on the
// working directory.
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

template <typename P>
void snapshot()
{
    const juce::String name (P::pluginName);
    auto processor = std::make_unique<OvPluginAudioProcessor<P>>();
    // Must match the rate and block size that play uses.
    processor->prepareToPlay (48000.0, 480);
    // Declared after the processor, so an early return from a failed ASSERT still destroys the
    // editor first.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    ASSERT_NE (editor, nullptr);

    juce::DocumentWindow window (name, juce::Colours::black, juce::DocumentWindow::closeButton, true);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (editor.get(), true);
    window.setVisible (true);
    play (*processor, 30);

    ASSERT_NE (window.getPeer(), nullptr) << name;
    EXPECT_TRUE (editor->isShowing()) << name;
    // baseWidth is the unscaled width, so equality also shows that the editor opened at 100 %.
    EXPECT_EQ (editor->getWidth(), dynamic_cast<OvPluginAudioProcessorEditor&> (*editor).baseWidth) << name;

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const auto file = juce::File (ORVO_SNAPSHOT_DIR).getChildFile (name + ".png");
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk()) << file.getFullPathName();
    // FileOutputStream appends to an existing file, so a picture left by an earlier run has to go
    // first.
    file.deleteFile();
    {
        // The scope closes the stream, so the whole PNG is on disk before it is read back.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
        juce::PNGImageFormat png;
        ASSERT_TRUE (png.writeImageToStream (image, out)) << name;
    }

    // An unreadable file gives a null image of width 0, which fails the size checks.
    const auto written = juce::ImageFileFormat::loadFrom (file);
    EXPECT_EQ (written.getWidth(), editor->getWidth()) << name;
    EXPECT_EQ (written.getHeight(), editor->getHeight()) << name;

    // The window does not own the editor: detach it, then destroy it while its processor is still
    // alive.
    window.clearContentComponent();
    editor.reset();
}

// Only this variable is consulted, so the tests skip wherever it is unset or empty, even on a
// desktop that does not use it.
bool haveDisplay() { return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty(); }
} // namespace

template <typename P>
class EditorSnapshot : public testing::Test
{
};

struct PluginName
{
    // Names each typed suite after its plug-in instead of its index in the type list.
    template <typename P>
    static std::string GetName (int) { return P::pluginName; }
};

using Plugins = testing::Types<Amplet, Holdrin, Squamer, Sibilo, Lispara, Trisectra, Morphiq, Tonalis, Sievra, Voltaro, Ferrolo, Cantoro, Gaugra>;
TYPED_TEST_SUITE (EditorSnapshot, Plugins, PluginName);

TYPED_TEST (EditorSnapshot, OpensInAWindowAndWritesItsPicture)
{
    if (! haveDisplay())
        GTEST_SKIP() << "a real window needs a display";
    snapshot<TypeParam>();
}
