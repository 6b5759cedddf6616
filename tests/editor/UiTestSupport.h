// Helpers for tests of editor components.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <ostream>

namespace juce
{
// Declared by the JUCE message manager; dispatches what is pending on the message queue.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);

template <typename T>
void PrintTo (const Rectangle<T>& r, std::ostream* os)
{
    *os << r.toString();
}
} // namespace juce

namespace UiTest
{
// Whether there is a display for windows that go on screen.
inline bool haveDisplay() { return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty(); }

// Delivers every pending message (posted clicks, change messages), as the message loop would.
inline void pumpMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

// Delivers messages for about ms milliseconds, timers included, as the message loop would.
inline void pumpMessagesFor (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (ms);
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
}
} // namespace UiTest
