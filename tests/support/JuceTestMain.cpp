// GoogleTest main for tests that create JUCE components, processors or hosted plug-ins.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace
{
juce::JUCEApplicationBase* noApplication() { return nullptr; }
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    // JUCE installs its X error handlers only for applications; real windows under Xvfb need them.
    juce::JUCEApplicationBase::createInstance = &noApplication;
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
