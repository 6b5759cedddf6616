/*
 * Hands JUCE's plug-in wrapper, which takes ownership, a new processor running Gaugra.
 */
#include "Gaugra.h"
#include "plugins/Processor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OvPluginAudioProcessor<Gaugra>();
}
