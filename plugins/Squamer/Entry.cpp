/*
 * Creates one Squamer processor per call; JUCE's plugin wrapper owns and deletes it.
 */
#include "Squamer.h"
#include "plugins/Processor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OvPluginAudioProcessor<Squamer>();
}
